#pragma once

#include "http_exchange.h"
#include "server_metrics.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace quorvel::server {

// The operator's pages beside the members' protocol: GET /healthz, which answers without sign-in whether
// the store answers, and GET /metrics in Prometheus' text format, served only when the operator turns it on
// (and then, with a token set, only to a caller bearing it).
class OperatorEndpoints {
  public:
    // Throws when the store does not answer.
    using StoreProbe = std::function<void()>;
    using Gauges = std::function<ServerMetrics::Gauges()>;
    struct Settings {
        bool metrics = false;
        std::string metricsToken;  // empty: no token asked for
    };

    OperatorEndpoints(Settings settings, StoreProbe probe, Gauges gauges, const ServerMetrics& metrics);

    // The reply for one of its pages; nullopt for any other request.
    std::optional<HttpReply> handle(const HttpRequest& request) const;

    // A probe of the embedded store: a connection of its own reads the schema.
    static StoreProbe sqliteProbe(const QString& databasePath);

  private:
    HttpReply health() const;
    HttpReply metricsPage(const HttpRequest& request) const;

    Settings settings_;
    StoreProbe probe_;
    Gauges gauges_;
    const ServerMetrics& metrics_;
};

}  // namespace quorvel::server
