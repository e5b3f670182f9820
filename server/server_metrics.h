#pragma once

#include "http_exchange.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace quorvel::server {

// Durations counted into fixed buckets, as a Prometheus histogram. Safe from any thread.
class LatencyHistogram {
  public:
    // Upper bounds in seconds; the last bucket (+Inf) takes the rest.
    static constexpr std::array<double, 13> kBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                    0.25,  0.5,    1.0,   2.5,  5.0,   10.0};

    void record(std::chrono::steady_clock::duration duration);
    // The histogram's lines under `name`, with its HELP and TYPE lines.
    void render(std::string& out, const char* name, const char* help) const;

  private:
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> counts_{};
    std::atomic<std::uint64_t> sumNanoseconds_{0};
};

// What the server has done since it started, for its metrics page.
class ServerMetrics {
  public:
    // What the server holds at the moment the page is asked for.
    struct Gauges {
        std::size_t openStreams = 0;
        std::size_t connections = 0;
        std::size_t waitingRequests = 0;
        std::size_t waitingEvents = 0;
    };

    // Counts commits and pulls, and times the commits.
    void requestHandled(const HttpRequest& request, const HttpReply& reply,
                        std::chrono::steady_clock::duration took);
    // A change's event written to a member's stream, timed from its commit's poke.
    void eventDelivered(std::chrono::steady_clock::duration took) { delivery_.record(took); }

    // The page in Prometheus' text format.
    std::string render(const Gauges& gauges) const;

  private:
    std::atomic<std::uint64_t> commits_{0};
    std::atomic<std::uint64_t> commitsRefused_{0};
    std::atomic<std::uint64_t> pulls_{0};
    std::atomic<std::uint64_t> pullsRefused_{0};
    LatencyHistogram commitLatency_;
    LatencyHistogram delivery_;
};

}  // namespace quorvel::server
