#pragma once

#include <QString>

namespace vantrey {

// What the package-information look-up knows of the installed application.
struct VantreyPackageInfo {
    QString version;      // "1.4.0"; empty when unknown
    QString buildNumber;  // "42"; empty when unknown

    // The version and build number compiled into this build of the application.
    static VantreyPackageInfo fromPlatform();

    bool operator==(const VantreyPackageInfo&) const = default;
};

}  // namespace vantrey
