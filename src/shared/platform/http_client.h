#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

struct HttpRequest {
    QString url;
    // Extra request headers, name and value.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Bound on the whole exchange, connecting included.
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    // Bound on establishing the connection alone.
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
};

struct HttpResponse {
    long status = 0;
    QByteArray body;
    // The Content-Type header as sent, empty when absent.
    QByteArray contentType;

    // The body as UTF-8, converted from the character set named in the Content-Type (UTF-8 when none is
    // named or the name is unknown).
    QByteArray bodyAsUtf8() const;
};

// The outcome of one request: a response with any status, or a transport error (no connection, time-out,
// refused scheme...).
struct HttpResult {
    std::optional<HttpResponse> response;
    QString error;

    bool ok() const { return response.has_value(); }
};

// Blocking HTTP GET over libcurl. Thread-safe; every call uses its own handle, so it may run on any worker
// thread, never on the UI thread. Only http and https are spoken, redirects included.
class HttpClient {
  public:
    HttpResult get(const HttpRequest& request) const;
};

}  // namespace quorvel
