/*
 * Builds the account settings from the program's configuration. Each value is looked up with a
 * fallback, mostly the struct's own initialiser, so a missing entry leaves the header's default in
 * force. The database path serves only to derive the fallback place of the key file.
 */
#include "shared/auth/local_auth_settings.h"

#include "shared/platform/app_config.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

// Appends to the full file name, extension included: "/data/app.db" gives
// "/data/app.db.device-key". A relative path is resolved against the working directory.
QString LocalAuthSettings::defaultDeviceKeyPath(const QString& databasePath) {
    return QFileInfo(databasePath)
        .absoluteDir()
        .filePath(QFileInfo(databasePath).fileName() + QStringLiteral(".device-key"));
}

LocalAuthSettings LocalAuthSettings::fromAppConfig(const QString& databasePath) {
    LocalAuthSettings s;
    s.passwordCost.opsLimit = AppConfig::value(QStringLiteral("auth/pwhashOpsLimit"),
                                               static_cast<qulonglong>(s.passwordCost.opsLimit))
                                  .toULongLong();
    s.passwordCost.memLimit =
        static_cast<std::size_t>(AppConfig::value(QStringLiteral("auth/pwhashMemLimit"),
                                                  static_cast<qulonglong>(s.passwordCost.memLimit))
                                     .toULongLong());
    s.deviceKeyPath =
        AppConfig::string(QStringLiteral("auth/deviceKeyPath"), defaultDeviceKeyPath(databasePath));
    s.actionLinkBaseUrl = AppConfig::string(QStringLiteral("mail/linkBaseUrl"), s.actionLinkBaseUrl);
    s.totpIssuer = AppConfig::string(QStringLiteral("auth/totpIssuer"), s.totpIssuer);
    GoogleSignInSettings& g = s.google;
    // An empty fallback keeps Google sign-in off until a client id is configured.
    g.clientId = AppConfig::string(QStringLiteral("google/clientId"), {});
    g.clientSecret = AppConfig::string(QStringLiteral("google/clientSecret"), {});
    g.authEndpoint = AppConfig::string(QStringLiteral("google/authEndpoint"), g.authEndpoint);
    g.tokenEndpoint = AppConfig::string(QStringLiteral("google/tokenEndpoint"), g.tokenEndpoint);
    g.scopes = AppConfig::string(QStringLiteral("google/scopes"), g.scopes);
    g.issuers = AppConfig::string(QStringLiteral("google/issuers"), g.issuers);
    // Configured in seconds but held in milliseconds: the default 300000 is offered as 300 and
    // multiplied back, and an entry of 120 becomes 120000.
    g.timeoutMs =
        AppConfig::value(QStringLiteral("google/timeoutSeconds"), g.timeoutMs / 1000).toInt() * 1000;
    return s;
}

}  // namespace quorvel
