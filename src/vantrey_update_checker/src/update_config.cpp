/*
 * Reads where releases are published from the settings and derives the version document's address
 * and the package's file name from it. A base address or bucket of only whitespace counts as not
 * configured.
 */
#include "vantrey_update_checker/src/update_config.h"

#include "shared/platform/app_config.h"

#include <QUrl>

namespace quorvel {

UpdateConfig UpdateConfig::fromSettings() {
    UpdateConfig config;
    config.applicationId = AppConfig::updateApplicationId();
    config.storageBucket = AppConfig::updateStorageBucket();
    config.storageBaseUrl = AppConfig::updateStorageBaseUrl();
    return config;
}

bool UpdateConfig::checksEnabled() const {
    return !storageBaseUrl.trimmed().isEmpty() && !storageBucket.trimmed().isEmpty();
}

QString UpdateConfig::versionJsonUrl() const {
    // The path added below brings its own leading slash, so "host//" is cut to "host" first.
    QString base = storageBaseUrl.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // With the slug "quorvel" this ends up as releases%2Fquorvel%2Fversion.json.
    const QString object = QStringLiteral("releases/") + releaseSlug + QStringLiteral("/version.json");
    return base + QStringLiteral("/v0/b/") +
           QString::fromLatin1(QUrl::toPercentEncoding(storageBucket.trimmed())) + QStringLiteral("/o/") +
           QString::fromLatin1(QUrl::toPercentEncoding(object)) + QStringLiteral("?alt=media");
}

QString UpdateConfig::packageFileName() const { return releaseSlug + QStringLiteral(".deb"); }

}  // namespace quorvel
