#pragma once

#include "vantrey_update_checker/src/update_status.h"

#include <QString>

namespace quorvel {

// Where the releases of one application are published. Only the slug and the bucket (with the storage
// service's base address) are used by the desktop build.
struct UpdateConfig {
    // Names the release folder and the downloaded file.
    QString releaseSlug = QStringLiteral("quorvel");
    QString applicationId;
    QString appStoreId;
    AndroidUpdateChannel androidChannel = AndroidUpdateChannel::apk;
    // The Cloud Storage bucket that holds the releases.
    QString storageBucket;
    // The storage service's base address (for example "https://firebasestorage.googleapis.com"); empty turns
    // the checks off.
    QString storageBaseUrl;

    // This application's configuration, read from the settings.
    static UpdateConfig fromSettings();

    // Whether an address to check is configured; without one no check runs.
    bool checksEnabled() const;

    // The download address of "releases/<slug>/version.json": the object path is one URI component, so
    // its slashes are written %2F.
    QString versionJsonUrl() const;
    // The name the downloaded package is saved under.
    QString packageFileName() const;
};

}  // namespace quorvel
