#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvel::testing {

// What the server saw of one request.
struct FixtureRequest {
    QString path;    // without the query
    QString target;  // path and query as sent ("/v1/2025-01-03?from=GBP")
    QList<std::pair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
};

struct FixtureReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QByteArray location{};  // set for a redirect
};

// A real HTTP server on 127.0.0.1 and a free port, serving fixture bodies by path and recording every
// request. Paths without a fixture answer 404 with a JSON message, as the rate services do.
class FixtureHttpServer {
  public:
    using Handler = std::function<FixtureReply(const FixtureRequest&)>;

    FixtureHttpServer();
    ~FixtureHttpServer();
    FixtureHttpServer(const FixtureHttpServer&) = delete;
    FixtureHttpServer& operator=(const FixtureHttpServer&) = delete;

    int port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>"

    void serve(const QString& path, FixtureReply reply);
    void serve(const QString& path, int status, const QByteArray& body);
    // A handler runs on the server's own thread, one per connection.
    void handle(const QString& path, Handler handler);
    void remove(const QString& path);

    QList<FixtureRequest> requests() const;
    QStringList targets() const;
    int requestCount() const;
    int requestCount(const QString& path) const;
    void clearRequests();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A TCP port that accepts connections into its backlog and never answers: a server that hangs.
class SilentTcpListener {
  public:
    SilentTcpListener();
    ~SilentTcpListener();
    SilentTcpListener(const SilentTcpListener&) = delete;
    SilentTcpListener& operator=(const SilentTcpListener&) = delete;

    int port() const { return port_; }
    QString baseUrl() const;

  private:
    int socket_ = -1;
    int port_ = 0;
};

// A loopback port held bound but not listening, so connections to it are refused.
class RefusingTcpPort {
  public:
    RefusingTcpPort();
    ~RefusingTcpPort();
    RefusingTcpPort(const RefusingTcpPort&) = delete;
    RefusingTcpPort& operator=(const RefusingTcpPort&) = delete;

    int port() const { return port_; }
    QString baseUrl() const;

  private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace quorvel::testing
