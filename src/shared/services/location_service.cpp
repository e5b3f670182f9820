/*
 * Gets a country name and currency code from one HTTP GET and keeps them for the object's
 * lifetime. A fetch() that finds location_ empty goes through the once-flag to doFetch(), which
 * sends the request and passes the body of a 200 answer to parse(). The mutex guards location_ and
 * the request counter but is not held while the request runs, so location() and requestCount()
 * need not wait for the network.
 */
#include "shared/services/location_service.h"

#include "shared/platform/app_config.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {

namespace {

// Absent and null are fine for an optional member; any other type than the expected one is not.
bool optionalMemberIs(const QJsonObject& object, const char* key, QJsonValue::Type type) {
    // For a missing key value() gives Undefined rather than Null, so both have to be let through.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || value.isNull() || value.type() == type;
}

}  // namespace

LocationService::LocationService(Options options) : options_(std::move(options)) {}

LocationService& LocationService::shared() {
    // The lambda runs once, on the first call, even when several threads arrive together; a
    // setting changed later has no effect on this object. A blank setting keeps the default
    // address.
    static LocationService service([] {
        Options options;
        const QString configured = AppConfig::string(QString::fromLatin1(kBaseUrlKey), QString()).trimmed();
        if (!configured.isEmpty()) options.baseUrl = configured;
        return options;
    }());
    return service;
}

std::optional<LocationData> LocationService::fetch() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (location_) return location_;
    }
    // Concurrent callers wait here for the one look-up and then read its outcome.
    std::call_once(lookUp_, [this] {
        // The look-up has to finish before the lock is taken: doFetch() locks the same
        // non-recursive mutex to count its request and would deadlock otherwise.
        std::optional<LocationData> found = doFetch();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (found && !location_) location_ = std::move(found);
    });
    const std::lock_guard<std::mutex> lock(mutex_);
    return location_;
}

std::optional<LocationData> LocationService::location() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return location_;
}

int LocationService::requestCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::optional<LocationData> LocationService::doFetch() {
    // Trailing slashes go first, so "host", "host/" and "host//" all give "host/json/".
    QString base = options_.baseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    HttpRequest request;
    request.url = base + QStringLiteral("/json/");
    request.timeout = options_.timeout;
    request.connectTimeout = options_.timeout;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Counted before sending, so a request that fails or times out counts as well.
        ++requests_;
    }
    const HttpResult result = http_.get(request);
    if (!result.ok()) {
        qDebug().noquote() << "LocationService._doFetch:" << result.error;
        return std::nullopt;
    }
    if (result.response->status != 200) {
        qDebug().noquote() << "LocationService._doFetch: status" << result.response->status;
        return std::nullopt;
    }
    return parse(result.response->bodyAsUtf8());
}

std::optional<LocationData> LocationService::parse(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QLatin1String("country_name"));
    const QJsonValue code = object.value(QLatin1String("country_code"));
    if (!name.isString() || !code.isString()) return std::nullopt;
    // These members are checked even though only "currency" is used: a number in "city" rejects
    // the whole answer.
    for (const char* key : {"city", "region", "timezone", "currency", "currency_name"}) {
        if (!optionalMemberIs(object, key, QJsonValue::String)) return std::nullopt;
    }
    for (const char* key : {"latitude", "longitude"}) {
        if (!optionalMemberIs(object, key, QJsonValue::Double)) return std::nullopt;
    }
    // toString() turns an absent or null currency into an empty string, which LocationData uses
    // for "none named".
    return LocationData{name.toString(), object.value(QLatin1String("currency")).toString()};
}

}  // namespace quorvel
