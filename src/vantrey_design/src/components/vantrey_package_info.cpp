/*
 * Builds the package information from build-time macros, trimming surrounding whitespace; a macro
 * the build leaves undefined takes the fallback literal defined here.
 */
#include "vantrey_design/src/components/vantrey_package_info.h"

#ifndef VANTREY_PACKAGE_VERSION
#define VANTREY_PACKAGE_VERSION ""
#endif
#ifndef VANTREY_PACKAGE_BUILD_NUMBER
#define VANTREY_PACKAGE_BUILD_NUMBER ""
#endif

namespace vantrey {

VantreyPackageInfo VantreyPackageInfo::fromPlatform() {
    return VantreyPackageInfo{QStringLiteral(VANTREY_PACKAGE_VERSION).trimmed(),
                              QStringLiteral(VANTREY_PACKAGE_BUILD_NUMBER).trimmed()};
}

}  // namespace vantrey
