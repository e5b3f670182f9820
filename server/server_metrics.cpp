/*
 * Counts handled commits and pulls, times commits and event deliveries, and writes the figures out
 * as a Prometheus text page. Callers feed the atomic counters through requestHandled and the
 * histograms through LatencyHistogram::record. ServerMetrics::render reads them back one at a time
 * without a lock and adds the gauges its caller measured, so figures on one page can be a few
 * requests apart.
 */
#include "server_metrics.h"

#include <cstdio>

namespace quorvel::server {

namespace {

// Nine significant digits with no trailing zeros, so the bounds come out as 0.0025 and 10.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

void metric(std::string& out, const char* name, const char* type, const char* help,
            const std::string& value) {
    out += std::string("# HELP ") + name + ' ' + help + '\n';
    out += std::string("# TYPE ") + name + ' ' + type + '\n';
    out += std::string(name) + ' ' + value + '\n';
}

// Without a '?' find gives npos and substr keeps the whole target; "/v1/pull?x=1" becomes
// "/v1/pull".
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

void LatencyHistogram::record(std::chrono::steady_clock::duration duration) {
    const double seconds = std::chrono::duration<double>(duration).count();
    // Bounds are inclusive, as the le label says: 3 ms passes 0.001 and 0.0025 and stops at 0.005,
    // index 2. Beyond 10 s the index ends at 13, the extra slot of counts_.
    std::size_t bucket = 0;
    while (bucket < kBounds.size() && seconds > kBounds[bucket]) ++bucket;
    ++counts_[bucket];
    sumNanoseconds_ +=
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
}

void LatencyHistogram::render(std::string& out, const char* name, const char* help) const {
    out += std::string("# HELP ") + name + ' ' + help + '\n';
    out += std::string("# TYPE ") + name + " histogram\n";
    // A duration is stored in one bucket alone, but the format wants each bucket to include the
    // smaller ones, so the sums are built here: stored counts 2, 0, 1 are written as 2, 2, 3.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kBounds.size(); ++i) {
        cumulative += counts_[i].load();
        out += std::string(name) + "_bucket{le=\"" + number(kBounds[i]) + "\"} " +
               std::to_string(cumulative) + '\n';
    }
    // This total serves both the +Inf bucket and _count, so the two agree even while another
    // thread records.
    cumulative += counts_[kBounds.size()].load();
    out += std::string(name) + "_bucket{le=\"+Inf\"} " + std::to_string(cumulative) + '\n';
    out += std::string(name) + "_sum " + number(static_cast<double>(sumNanoseconds_.load()) / 1e9) + '\n';
    out += std::string(name) + "_count " + std::to_string(cumulative) + '\n';
}

void ServerMetrics::requestHandled(const HttpRequest& request, const HttpReply& reply,
                                   std::chrono::steady_clock::duration took) {
    const std::string path = pathOf(request.target);
    const bool accepted = reply.status >= 200 && reply.status < 300;
    if (request.method == "POST" && path == "/v1/commit") {
        ++(accepted ? commits_ : commitsRefused_);
        // Refused commits are timed too, so the histogram's count covers both commit counters.
        commitLatency_.record(took);
    } else if (request.method == "GET" && path == "/v1/pull") {
        ++(accepted ? pulls_ : pullsRefused_);
    }
}

std::string ServerMetrics::render(const Gauges& gauges) const {
    std::string out;
    metric(out, "quorvel_commits_total", "counter", "Commits the server accepted.",
           std::to_string(commits_.load()));
    metric(out, "quorvel_commits_refused_total", "counter", "Commits the server refused or failed.",
           std::to_string(commitsRefused_.load()));
    metric(out, "quorvel_pulls_total", "counter", "Pulls the server answered.",
           std::to_string(pulls_.load()));
    metric(out, "quorvel_pulls_refused_total", "counter", "Pulls the server refused or failed.",
           std::to_string(pullsRefused_.load()));
    metric(out, "quorvel_open_streams", "gauge", "Event streams open now.",
           std::to_string(gauges.openStreams));
    metric(out, "quorvel_open_connections", "gauge", "Connections open now, streams included.",
           std::to_string(gauges.connections));
    metric(out, "quorvel_requests_waiting", "gauge", "Requests waiting for a worker thread.",
           std::to_string(gauges.waitingRequests));
    metric(out, "quorvel_stream_events_waiting", "gauge", "Stream events waiting to be written.",
           std::to_string(gauges.waitingEvents));
    commitLatency_.render(out, "quorvel_commit_duration_seconds", "Time to handle a commit request.");
    delivery_.render(out, "quorvel_delivery_duration_seconds",
                     "Time from a commit's notice to its event written to a member's stream.");
    return out;
}

}  // namespace quorvel::server
