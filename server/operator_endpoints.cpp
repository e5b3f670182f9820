/*
 * Answers two operator paths, /healthz and /metrics, and returns nullopt for other paths so the
 * caller can go on. The path and method choose the page: health runs the injected probe and turns
 * a throw into a 503, while metricsPage checks the optional token before it renders. sqliteProbe
 * builds one such probe, which opens and closes a connection of its own at each call.
 */
#include "operator_endpoints.h"

#include <QDebug>
#include <QFile>

#include <sodium.h>
#include <sqlite3.h>

#include <stdexcept>

namespace quorvel::server {

namespace {

HttpReply jsonReply(int status, const std::string& body) {
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

bool sameSecret(const std::string& given, const std::string& expected) {
    // Sizes are compared first because sodium_memcmp reads the same number of bytes from both
    // buffers.
    return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

OperatorEndpoints::OperatorEndpoints(Settings settings, StoreProbe probe, Gauges gauges,
                                     const ServerMetrics& metrics)
    : settings_(std::move(settings)),
      probe_(std::move(probe)),
      gauges_(std::move(gauges)),
      metrics_(metrics) {}

std::optional<HttpReply> OperatorEndpoints::handle(const HttpRequest& request) const {
    // Without a '?' find gives npos and substr keeps the whole target; "/healthz?x=1" becomes
    // "/healthz".
    const std::string path = request.target.substr(0, request.target.find('?'));
    const bool isHealth = path == "/healthz";
    // With metrics off the path counts as unknown, so the caller gets nullopt and not a refusal.
    const bool isMetrics = settings_.metrics && path == "/metrics";
    if (!isHealth && !isMetrics) return std::nullopt;
    if (request.method != "GET" && request.method != "HEAD")
        return jsonReply(405, R"({"error":{"code":"method-not-allowed","message":"Method not allowed"}})");
    return isHealth ? health() : metricsPage(request);
}

HttpReply OperatorEndpoints::health() const {
    try {
        probe_();
        return jsonReply(200, R"({"status":"ok","store":"ok"})");
    } catch (const std::exception& e) {
        // The reason goes to the log; the unauthenticated caller only learns that the store is down.
        qWarning().noquote() << "Health check: the store does not answer:" << e.what();
        return jsonReply(503, R"({"status":"unavailable","store":"not answering"})");
    }
}

HttpReply OperatorEndpoints::metricsPage(const HttpRequest& request) const {
    // The whole header value must match: with the token "abc" only "Bearer abc" passes.
    if (!settings_.metricsToken.empty() &&
        !sameSecret(request.authorization, "Bearer " + settings_.metricsToken)) {
        HttpReply reply =
            jsonReply(401, R"({"error":{"code":"unauthenticated","message":"Metrics need the token"}})");
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        return reply;
    }
    HttpReply reply;
    reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
    reply.body = metrics_.render(gauges_());
    return reply;
}

OperatorEndpoints::StoreProbe OperatorEndpoints::sqliteProbe(const QString& databasePath) {
    return [path = QFile::encodeName(databasePath)] {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database that
        // would pass the probe.
        int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            // Opening alone may not read the file; querying the schema does.
            rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        }
        // The message belongs to the handle, so it is copied before the close. SQLite leaves db
        // null only when it cannot allocate the handle.
        const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        if (rc != SQLITE_OK) throw std::runtime_error(reason);
    };
}

}  // namespace quorvel::server
