#pragma once

#include "http_exchange.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::server {

// The HTTPS front of the server (Boost.Beast over OpenSSL): asynchronous accepts, TLS handshakes, requests
// with keep-alive, and server-sent-event streams, each step under its own time-out. Handlers run on a pool of
// worker threads apart from the network threads, so a slow database call never holds up other connections.
class HttpsListener {
  public:
    struct Options {
        std::string host = "0.0.0.0";
        unsigned short port = 8443;  // 0: any free port
        std::string certificatePath;
        std::string privateKeyPath;
        std::size_t bodyLimit = 4 * 1024 * 1024;
        std::size_t headerLimit = 16 * 1024;
        std::chrono::seconds handshakeTimeout{10};
        std::chrono::seconds requestTimeout{30};  // from the first byte of a request to its last
        std::chrono::seconds idleTimeout{75};     // a kept-alive connection waiting for its next request
        std::chrono::seconds writeTimeout{30};
        std::chrono::seconds streamKeepAlive{15};
        std::chrono::seconds tickInterval{15};  // between calls of the handlers' tick
        std::size_t maxConnections = 1000;      // open at once; more are closed on arrival
        int networkThreads = 2;
        int workerThreads = 4;
        // Told, on a network thread, how long each event a handler sent took to be written to its stream.
        std::function<void(std::chrono::steady_clock::duration)> eventWritten;
    };
    // What the listener holds now.
    struct Load {
        std::size_t connections = 0;
        std::size_t waitingRequests = 0;  // for a worker thread
        std::size_t waitingEvents = 0;    // to be written to their streams
    };

    // Binds the address and loads the certificate; throws std::runtime_error when either fails.
    HttpsListener(Options options, HttpHandlers handlers);
    ~HttpsListener();
    HttpsListener(const HttpsListener&) = delete;
    HttpsListener& operator=(const HttpsListener&) = delete;

    // The bound port (the chosen one when asked for 0).
    unsigned short port() const;
    Load load() const;
    // Serves until stop() or SIGINT / SIGTERM.
    void run();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::server
