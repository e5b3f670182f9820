#pragma once

#include "shared/platform/http_client.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace quorvel {

// Where the user is, as an IP-geolocation service tells it.
struct LocationData {
    QString countryName;
    QString currencyCode;  // empty when the service named none

    bool operator==(const LocationData&) const = default;
};

// Asks the IP-geolocation service for the user's country once per run: the first fetch starts the look-up,
// every later or concurrent fetch shares it, and a finished look-up is never repeated, also when it found
// nothing. Blocking and thread-safe: call fetch on a worker thread, never on the UI thread.
class LocationService {
  public:
    static constexpr const char* kBaseUrlKey = "location/geolocationBaseUrl";
    static constexpr const char* kDefaultBaseUrl = "https://ipapi.co";
    static constexpr std::chrono::milliseconds kTimeout{std::chrono::seconds(6)};

    struct Options {
        QString baseUrl = QString::fromLatin1(kDefaultBaseUrl);
        std::chrono::milliseconds timeout = kTimeout;
    };

    explicit LocationService(Options options);

    // The program's one service, on the address from the settings.
    static LocationService& shared();

    std::optional<LocationData> fetch();
    // The last known location; none until a look-up has found one.
    std::optional<LocationData> location() const;
    // How many requests have gone out (at most one).
    int requestCount() const;

    // The country and currency of a "/json/" answer; none when a member has the wrong type or a required one
    // is missing.
    static std::optional<LocationData> parse(const QByteArray& body);

  private:
    std::optional<LocationData> doFetch();

    Options options_;
    HttpClient http_;
    std::once_flag lookUp_;
    mutable std::mutex mutex_;
    std::optional<LocationData> location_;
    int requests_ = 0;
};

}  // namespace quorvel
