/*
 * Accepts TLS connections and serves HTTP requests and event streams on them. Each accepted socket
 * becomes a Connection with its own strand, which does the handshake, reads a request, posts it to
 * the worker pool and writes the reply posted back, then reads the next or closes. A stream
 * request instead leaves the handler a StreamSink, whose events return to the strand and are
 * queued and written one at a time. Connections live through the shared_from_this() captured in
 * their pending operations, so one with nothing pending is destroyed. Shared holds the options,
 * handlers, pool and counters.
 */
#include "https_listener.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <cstdio>
#include <deque>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quorvel::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// startStream() spells this name out again in its raw header, so a change here must be made there
// too.
constexpr const char* kServerName = "quorvel-server";

struct Shared {
    HttpsListener::Options options;
    HttpHandlers handlers;
    net::thread_pool workers;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    // Requests handed to the workers and not yet taken up; stream events not yet written.
    std::atomic<std::size_t> waitingRequests{0};
    std::atomic<std::size_t> waitingEvents{0};

    // options must stay declared before workers, whose size is read from the member already filled
    // from `o`; a workerThreads of 0 or less gives one thread.
    Shared(HttpsListener::Options o, HttpHandlers h)
        : options(std::move(o)),
          handlers(std::move(h)),
          workers(static_cast<std::size_t>(std::max(1, options.workerThreads))) {}
};

// Both texts go into the JSON unescaped, so pass only literals without quotes, backslashes or
// control characters.
HttpReply errorReply(int status, const char* code, const char* message) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::string("{\"error\":{\"code\":\"") + code + "\",\"message\":\"" + message + "\"}}";
    return reply;
}

class Connection;

// The sink a stream handler keeps; it reaches the connection only while the connection lives.
class StreamSink : public EventSink {
  public:
    explicit StreamSink(std::weak_ptr<Connection> connection) : connection_(std::move(connection)) {}
    void send(std::string event) override;
    bool open() const override { return open_.load(); }
    void close() override;
    void markClosed() { open_.store(false); }

  private:
    // Weak because the connection owns this sink through sink_; a strong pointer back would keep
    // both alive for good.
    std::weak_ptr<Connection> connection_;
    std::atomic<bool> open_{true};
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, ssl::context& context, std::shared_ptr<Shared> shared)
        : stream_(std::move(socket), context), timer_(stream_.get_executor()), shared_(std::move(shared)) {
        ++shared_->connections;
        beast::error_code ec;
        const tcp::endpoint peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
        if (!ec) peer_ = peer.address().to_string();
    }
    ~Connection() {
        --shared_->connections;
        // Events never written still count as waiting; without this the total would keep them
        // after the connection is gone.
        shared_->waitingEvents -= outgoing_.size();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->handshake(); });
    }

    // From any thread: hands the event to the connection's strand.
    void post(std::string event) {
        net::post(stream_.get_executor(), [self = shared_from_this(), event = std::move(event),
                                           sent = std::chrono::steady_clock::now()]() mutable {
            self->queueEvent(std::move(event), sent);
        });
    }

    // From any thread: ends the stream.
    void end() {
        net::post(stream_.get_executor(), [self = shared_from_this()] { self->closeStream(); });
    }

    // On the connection's strand.
    // `sent`: when a handler sent the event; empty for the listener's own keep-alive comments.
    void queueEvent(std::string event, std::optional<std::chrono::steady_clock::time_point> sent = {}) {
        // An event that arrives before startStream() would go out ahead of the response header,
        // and one after closing has nowhere to go; both are dropped.
        if (!streaming_ || closed_) return;
        outgoing_.push_back(Outgoing{std::move(event), sent});
        ++shared_->waitingEvents;
        // Size 1 means that no write is in flight. With two events in a row the first starts a
        // write and the second waits at size 2 until that write's completion pops the first and
        // writes the next.
        if (outgoing_.size() == 1) writeNextEvent();
    }

  private:
    void handshake() {
        beast::get_lowest_layer(stream_).expires_after(shared_->options.handshakeTimeout);
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->readRequest();
        });
    }

    void readRequest() {
        // A parser serves one message only, hence a new one each time. buffer_ is kept, as it may
        // already hold the start of a request sent right behind the last.
        parser_.emplace();
        parser_->body_limit(shared_->options.bodyLimit);
        parser_->header_limit(static_cast<std::uint32_t>(shared_->options.headerLimit));
        // The first request gets the request time-out; a kept-alive connection the idle one.
        beast::get_lowest_layer(stream_).expires_after(served_ == 0 ? shared_->options.requestTimeout
                                                                    : shared_->options.idleTimeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
            ec == net::error::operation_aborted) {
            return shutdown();
        }
        // The rest of the body is still unread and would be taken for the next request, so this
        // reply closes the connection.
        if (ec == http::error::body_limit) {
            return write(errorReply(413, "payload-too-large", "The request body is too long"), true);
        }
        if (ec == http::error::header_limit) {
            return write(errorReply(431, "invalid-argument", "The request headers are too long"), true);
        }
        if (ec) {
            // Only the category is compared, so bad_target stands for every error of Beast's HTTP
            // parser: those get a 400, while a TLS or socket error just ends the connection.
            if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
                return write(errorReply(400, "invalid-argument", "Malformed HTTP request"), true);
            }
            return shutdown();
        }
        ++served_;
        http::request<http::string_body> message = parser_->release();
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        // Nothing arrives while the handler works; its own time-out starts with the write.
        beast::get_lowest_layer(stream_).expires_never();
        // The fields are copied because Beast returns views into `message`, which ends with this
        // function while the worker still needs them. A header the client did not send reads as an
        // empty string.
        auto request = std::make_shared<HttpRequest>();
        request->method = std::string(message.method_string());
        request->target = std::string(message.target());
        request->authorization = std::string(message[http::field::authorization]);
        request->contentType = std::string(message[http::field::content_type]);
        request->body = std::move(message.body());
        request->remoteAddress = peer_;

        auto self = shared_from_this();
        // isStream runs here on a network thread, so it must decide without waiting; openStream
        // and handle may block on a worker.
        if (shared_->handlers.isStream && shared_->handlers.isStream(*request)) {
            sink_ = std::make_shared<StreamSink>(weak_from_this());
            ++shared_->waitingRequests;
            net::post(shared_->workers, [self, request] {
                --self->shared_->waitingRequests;
                std::unique_ptr<HttpReply> refusal;
                try {
                    refusal = self->shared_->handlers.openStream(*request, self->sink_);
                } catch (const std::exception&) {
                    refusal = std::make_unique<HttpReply>(errorReply(500, "internal", "Internal error"));
                }
                std::shared_ptr<HttpReply> reply(std::move(refusal));
                // Back to the strand: reads, writes and the event queue are handled only there and
                // so need no lock.
                net::post(self->stream_.get_executor(), [self, reply] {
                    if (reply) {
                        // The handler may have kept the sink despite refusing; marking it closed
                        // drops its later sends. The connection itself can go on to another
                        // request, which gets a sink of its own if it is a stream.
                        self->sink_->markClosed();
                        self->sink_.reset();
                        self->write(std::move(*reply), false);
                    } else {
                        self->startStream();
                    }
                });
            });
            return;
        }
        ++shared_->waitingRequests;
        net::post(shared_->workers, [self, request] {
            --self->shared_->waitingRequests;
            HttpReply reply;
            try {
                reply = self->shared_->handlers.handle(*request);
            } catch (const std::exception&) {
                reply = errorReply(500, "internal", "Internal error");
            }
            net::post(self->stream_.get_executor(),
                      [self, reply = std::move(reply)]() mutable { self->write(std::move(reply), false); });
        });
    }

    // Kept open only if the client asked for it, the caller did not pass `close` and the server is
    // not stopping. response_ is a member because async_write needs the message to live until its
    // handler runs.
    void write(HttpReply reply, bool close) {
        response_ = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(reply.status), version_);
        response_->set(http::field::server, kServerName);
        response_->set(http::field::content_type, reply.contentType);
        response_->set(http::field::cache_control, "no-store");
        // Set after the defaults, so a handler's header replaces one of the same name, for
        // instance Cache-Control.
        for (const auto& [name, value] : reply.headers) response_->set(name, value);
        response_->body() = std::move(reply.body);
        response_->keep_alive(keepAlive_ && !close && !shared_->stopping.load());
        response_->prepare_payload();
        beast::get_lowest_layer(stream_).expires_after(shared_->options.writeTimeout);
        http::async_write(stream_, *response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return;
                              if (!self->response_->keep_alive()) return self->shutdown();
                              self->response_.reset();
                              self->readRequest();
                          });
    }

    // Turns the connection over to streaming once the handler has accepted. The header is queued
    // as the first entry, so events sent from now on follow it; it gives no length, and the end of
    // the connection ends the stream.
    void startStream() {
        streaming_ = true;
        // A stream lasts until one side ends it: only its writes have a time-out, never the read that watches
        // for the client's going, so that read starts before the first write sets one.
        beast::get_lowest_layer(stream_).expires_never();
        watchForClose();
        ++shared_->waitingEvents;
        outgoing_.push_back(
            Outgoing{"HTTP/1.1 200 OK\r\n"
                     "Server: quorvel-server\r\n"
                     "Content-Type: text/event-stream\r\n"
                     "Cache-Control: no-store\r\n"
                     "Connection: close\r\n"
                     "\r\n"
                     ": connected\n\n",
                     {}});
        writeNextEvent();
        scheduleKeepAlive();
    }

    // Expects a non-empty queue. The entry stays at the front until its write is done, because the
    // buffer points into its text; push_back on a deque leaves that reference valid.
    void writeNextEvent() {
        beast::get_lowest_layer(stream_).expires_after(shared_->options.writeTimeout);
        net::async_write(stream_, net::buffer(outgoing_.front().text),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->closeStream();
                             self->eventWritten(self->outgoing_.front());
                             self->outgoing_.pop_front();
                             --self->shared_->waitingEvents;
                             if (self->outgoing_.empty()) {
                                 beast::get_lowest_layer(self->stream_).expires_never();
                             } else {
                                 self->writeNextEvent();
                             }
                         });
    }

    // Besides keeping an idle stream in use, these writes let a client that vanished without
    // closing be noticed, by a write that fails or times out. The timer re-arms itself until
    // closeStream() cancels it.
    void scheduleKeepAlive() {
        timer_.expires_after(shared_->options.streamKeepAlive);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            self->queueEvent(": keep-alive\n\n");
            self->scheduleKeepAlive();
        });
    }

    // A stream's client sends nothing more; a read ending tells that it has gone.
    void watchForClose() {
        // Clears the read's expiry only; a pending write keeps its own.
        beast::get_lowest_layer(stream_).expires_never();
        stream_.async_read_some(net::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) return self->closeStream();
                                    self->watchForClose();
                                });
    }

    // Reached from the read, a write or the sink, so closed_ lets only the first call act. The
    // cancelled timer and the closed socket end the pending operations, whose handlers then let go
    // of the connection.
    void closeStream() {
        if (closed_) return;
        closed_ = true;
        if (sink_) sink_->markClosed();
        timer_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).close();
    }

    // Ends a request connection with a TLS close notice, waiting at most five seconds for a client
    // that does not answer. The handler's reference keeps the stream alive until then.
    void shutdown() {
        if (closed_) return;
        closed_ = true;
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
        stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
    }

    beast::ssl_stream<beast::tcp_stream> stream_;
    net::steady_timer timer_;
    std::shared_ptr<Shared> shared_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http::response<http::string_body>> response_;
    std::shared_ptr<StreamSink> sink_;
    struct Outgoing {
        std::string text;
        std::optional<std::chrono::steady_clock::time_point> sent;
    };
    // Events a handler sent (not the listener's own header and comments) are timed from the send to the end
    // of their write.
    void eventWritten(const Outgoing& event) const {
        if (shared_->options.eventWritten && event.sent)
            shared_->options.eventWritten(std::chrono::steady_clock::now() - *event.sent);
    }
    std::deque<Outgoing> outgoing_;
    char discard_[256];
    std::string peer_;
    unsigned version_ = 11;
    bool keepAlive_ = false;
    bool streaming_ = false;
    bool closed_ = false;
    std::uint64_t served_ = 0;
};

// open_ is only an early way out: the binding check is queueEvent()'s, on the strand. A connection
// already destroyed is found by the failed lock and closes the sink for good.
void StreamSink::send(std::string event) {
    if (!open_.load()) return;
    if (std::shared_ptr<Connection> connection = connection_.lock()) {
        connection->post(std::move(event));
    } else {
        open_.store(false);
    }
}

void StreamSink::close() {
    open_.store(false);
    if (std::shared_ptr<Connection> connection = connection_.lock()) connection->end();
}

}  // namespace

struct HttpsListener::Impl {
    std::shared_ptr<Shared> shared;
    net::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    net::signal_set signals{io, SIGINT, SIGTERM};
    net::steady_timer acceptPause{io};
    net::steady_timer ticker{io};
    std::chrono::milliseconds acceptBackOff{0};

    void accept() {
        acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
            if (ec) {
                // Out of file descriptors or memory: accepting again at once fails again at once. Wait a
                // little longer each time; connections that end meanwhile free what the next one needs.
                acceptBackOff = std::min(std::chrono::milliseconds(1000),
                                         std::max(std::chrono::milliseconds(10), acceptBackOff * 2));
                // The waits run 10, 20, 40 and so on to 640, then stay at 1000 ms; a successful
                // accept sets them back to 0.
                std::fprintf(stderr, "quorvel-server: accept failed (%s); retrying in %lld ms\n",
                             ec.message().c_str(), static_cast<long long>(acceptBackOff.count()));
                acceptPause.expires_after(acceptBackOff);
                acceptPause.async_wait([this](beast::error_code waited) {
                    if (!waited) accept();
                });
                return;
            }
            acceptBackOff = std::chrono::milliseconds(0);
            // Beyond the cap a connection is closed at once: it costs no handshake and holds no descriptor.
            if (shared->connections.load() < shared->options.maxConnections) {
                // Answers are small and written whole: waiting for an acknowledgement first only adds delay.
                beast::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                // Counted on construction, and the next accept starts only below, so no second
                // accept can pass the cap check in between.
                std::make_shared<Connection>(std::move(socket), tls, shared)->start();
            }
            accept();
        });
    }

    // The timer runs on whether or not the last call has ended: a tick longer than tickInterval
    // can overlap the next on another worker, so the handler must allow for that. Without a tick
    // handler no timer is started.
    void scheduleTick() {
        if (!shared->handlers.tick) return;
        ticker.expires_after(shared->options.tickInterval);
        ticker.async_wait([this](beast::error_code ec) {
            if (ec) return;
            net::post(shared->workers, [shared = shared] {
                try {
                    shared->handlers.tick();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "quorvel-server: %s\n", e.what());
                }
            });
            scheduleTick();
        });
    }
};

HttpsListener::HttpsListener(Options options, HttpHandlers handlers) : impl_(std::make_unique<Impl>()) {
    impl_->shared = std::make_shared<Shared>(std::move(options), std::move(handlers));
    const Options& o = impl_->shared->options;
    impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                           ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                           ssl::context::single_dh_use | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // TLS 1.2 offers forward-secret AEAD suites only (TLS 1.3 has nothing else).
    if (SSL_CTX_set_cipher_list(impl_->tls.native_handle(),
                                "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1) {
        throw std::runtime_error("Cannot set the TLS 1.2 cipher suites");
    }
    try {
        impl_->tls.use_certificate_chain_file(o.certificatePath);
        impl_->tls.use_private_key_file(o.privateKeyPath, ssl::context::pem);
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot load the TLS certificate or key: " + std::string(e.what()));
    }
    beast::error_code ec;
    const auto address = net::ip::make_address(o.host, ec);
    if (ec) throw std::runtime_error("Not an IP address: " + o.host);
    const tcp::endpoint endpoint(address, o.port);
    // Each step runs only if the one before it succeeded, so ec holds the first failure for the
    // single throw below. Listening starts here already: clients that connect before run() wait in
    // the backlog.
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("Cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " +
                                 ec.message());
}

HttpsListener::~HttpsListener() {
    stop();
    // Worker tasks post to executors of io, so the pool must finish before impl_ is destroyed.
    // This waits for handlers still running.
    impl_->shared->workers.join();
}

unsigned short HttpsListener::port() const { return impl_->acceptor.local_endpoint().port(); }

HttpsListener::Load HttpsListener::load() const {
    return Load{impl_->shared->connections.load(), impl_->shared->waitingRequests.load(),
                impl_->shared->waitingEvents.load()};
}

// The calling thread is one of the network threads: networkThreads of 2 starts one more, and 0
// still leaves the caller. Returns after io is stopped and the others are joined; nothing restarts
// io, so it serves once per listener.
void HttpsListener::run() {
    impl_->signals.async_wait([this](beast::error_code ec, int) {
        if (!ec) stop();
    });
    impl_->accept();
    impl_->scheduleTick();
    std::vector<std::thread> threads;
    for (int i = 1; i < std::max(1, impl_->shared->options.networkThreads); ++i)
        threads.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (std::thread& thread : threads) thread.join();
}

// May be called from any thread, and is by the signal wait; the flag makes replies written
// meanwhile end their connections. io.stop() makes every io.run() return without waiting for open
// exchanges.
void HttpsListener::stop() {
    impl_->shared->stopping.store(true);
    net::post(impl_->io, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->signals.cancel(ignored);
        impl_->io.stop();
    });
}

}  // namespace quorvel::server
