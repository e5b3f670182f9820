#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace quorvel {

// The release information of "version.json". Every member is optional; a member of the wrong type makes
// the whole document unusable. Numbers may be decimals and are truncated to whole builds (42.9 is build 42).
struct RemoteVersionInfo {
    QString apkUrl;
    qint64 linuxBuildNumber = 0;  // latest published Linux build
    QString linuxPackageUrl;      // where its package is downloaded
    qint64 minLinuxBuild = 0;     // lowest Linux build still supported
    // A page to download the release by hand, offered where this program cannot install it itself.
    QString linuxReleasePageUrl;

    // Throws std::runtime_error naming the offending member.
    static RemoteVersionInfo fromJson(const QJsonObject& json);
    // Decodes a body that must be one JSON object; throws std::runtime_error otherwise.
    static RemoteVersionInfo fromBody(const QByteArray& body);
};

}  // namespace quorvel
