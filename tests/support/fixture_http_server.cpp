/*
 * Provides loopback endpoints for tests: an HTTP server that answers GET requests from a table of
 * handlers and records them, a listener that never replies, and a bound port that refuses
 * connections. The server's constructor returns once its accept loop runs on a separate thread,
 * and the destructor stops and joins that thread. One mutex guards the handlers and the record,
 * which the test and the server's threads share. The system picks the ports, so URLs must be taken
 * from the constructed object.
 */
#include "support/fixture_http_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMap>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {

// Header names compare without case, as HTTP requires. The first match wins, and a missing header
// looks the same as an empty one.
QByteArray FixtureRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Lives on the heap so that the pointer held by the route and the thread stays valid. The mutex
// guards handlers and requests; port is set before the thread starts and only read afterwards.
struct FixtureHttpServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    QMap<QString, Handler> handlers;
    QList<FixtureRequest> requests;
};

namespace {

FixtureRequest describe(const httplib::Request& request) {
    FixtureRequest seen;
    seen.path = QString::fromStdString(request.path);
    seen.target = QString::fromStdString(request.target);
    for (const auto& [name, value] : request.headers)
        seen.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    return seen;
}

// A loopback socket bound to a free port, not yet listening.
int boundLoopbackSocket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    // The caller now owns the descriptor and must close it.
    return fd;
}

}  // namespace

FixtureHttpServer::FixtureHttpServer() : state_(std::make_unique<State>()) {
    State* state = state_.get();
    // One route takes every GET path and looks the handler up per request, so fixtures can be
    // changed while the server runs.
    state->server.Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
        const FixtureRequest seen = describe(request);
        Handler handler;
        {
            std::lock_guard lock(state->mutex);
            state->requests.append(seen);
            // The handler is copied out and run after the lock is released, so it may call back
            // into the server object without deadlock. An unknown path gives an empty handler,
            // hence the 404, but the request is still recorded.
            handler = state->handlers.value(seen.path);
        }
        FixtureReply reply =
            handler ? handler(seen) : FixtureReply{404, R"({"message":"not found"})", "application/json", {}};
        response.status = reply.status;
        if (!reply.location.isEmpty()) response.set_header("Location", reply.location.toStdString());
        response.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    });
    // One request per connection: a kept-alive connection would hold its server thread, and so the stop,
    // for the whole keep-alive time-out.
    state->server.set_keep_alive_max_count(1);
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0) throw std::runtime_error("fixture server could not bind");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // stop() only works once the accept loop runs; the bound socket already queues connections.
    while (!state->server.is_running()) std::this_thread::yield();
}

FixtureHttpServer::~FixtureHttpServer() {
    // The thread sits in listen_after_bind until stop, so joining first would wait forever.
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int FixtureHttpServer::port() const { return state_->port; }

QString FixtureHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(state_->port); }

void FixtureHttpServer::serve(const QString& path, FixtureReply reply) {
    handle(path, [reply](const FixtureRequest&) { return reply; });
}

void FixtureHttpServer::serve(const QString& path, int status, const QByteArray& body) {
    serve(path, FixtureReply{status, body, "application/json", {}});
}

void FixtureHttpServer::handle(const QString& path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    // Replaces an earlier handler for the path. The key has no query: "/rates" also serves
    // "/rates?from=GBP".
    state_->handlers.insert(path, std::move(handler));
}

void FixtureHttpServer::remove(const QString& path) {
    std::lock_guard lock(state_->mutex);
    state_->handlers.remove(path);
}

// Returns a copy taken under the lock. The mutex is not recursive, so targets and requestCount by
// path call this without holding it.
QList<FixtureRequest> FixtureHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

QStringList FixtureHttpServer::targets() const {
    QStringList result;
    for (const FixtureRequest& request : requests()) result.append(request.target);
    return result;
}

int FixtureHttpServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->requests.size());
}

int FixtureHttpServer::requestCount(const QString& path) const {
    int count = 0;
    for (const FixtureRequest& request : requests()) count += request.path == path ? 1 : 0;
    return count;
}

// Clears the record only; the handlers stay in place.
void FixtureHttpServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

SilentTcpListener::SilentTcpListener() {
    socket_ = boundLoopbackSocket(&port_);
    // Nothing calls accept: the system completes connections into the queue, so a client connects
    // and then waits for a reply.
    if (::listen(socket_, 64) != 0) {
        ::close(socket_);
        throw std::runtime_error("listen failed");
    }
}

SilentTcpListener::~SilentTcpListener() {
    if (socket_ >= 0) ::close(socket_);
}

QString SilentTcpListener::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

// The open socket keeps the port from being given to another program while, without listen,
// connections are refused.
RefusingTcpPort::RefusingTcpPort() { socket_ = boundLoopbackSocket(&port_); }

RefusingTcpPort::~RefusingTcpPort() {
    if (socket_ >= 0) ::close(socket_);
}

QString RefusingTcpPort::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

}  // namespace quorvel::testing
