#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::server {

// One request as the handlers see it, free of the network library's types.
struct HttpRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string authorization;
    std::string contentType;
    std::string body;
    std::string remoteAddress;  // the peer's IP address, for limits per caller
};

struct HttpReply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The open end of a server-sent-events stream. send() may be called from any thread; once the client has
// gone, open() turns false and sends are dropped.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void send(std::string event) = 0;
    virtual bool open() const = 0;
    // Ends the stream from the server's side (its session ended).
    virtual void close() = 0;
};

struct HttpHandlers {
    // Every request but a stream; runs on a worker thread, so it may wait on the database.
    std::function<HttpReply(const HttpRequest&)> handle;
    // Whether a target opens a stream rather than getting one reply.
    std::function<bool(const HttpRequest&)> isStream;
    // A stream request: nullptr accepts it (the sink is kept by the handler), a reply refuses it.
    std::function<std::unique_ptr<HttpReply>(const HttpRequest&, std::shared_ptr<EventSink>)> openStream;
    // Called now and then on a worker thread while the server runs (open streams are checked again).
    std::function<void()> tick;
};

}  // namespace quorvel::server
