/*
 * Checks the addresses and file name that UpdateConfig derives from its base address, bucket and
 * slug, using plain values and no network.
 */
#include "vantrey_update_checker/src/update_config.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The slashes inside the object path must become %2F; left as they are, they would split the
// object's name into several path segments.
TEST(UpdateConfigTest, VersionJsonUrlEncodesTheObjectPathAsOneComponent) {
    UpdateConfig config;
    config.storageBaseUrl = QStringLiteral("https://firebasestorage.googleapis.com");
    config.storageBucket = QStringLiteral("quorvel-releases.appspot.com");
    EXPECT_EQ(config.versionJsonUrl(),
              QStringLiteral("https://firebasestorage.googleapis.com/v0/b/quorvel-releases.appspot.com/o/"
                             "releases%2Fquorvel%2Fversion.json?alt=media"));
}

TEST(UpdateConfigTest, VersionJsonUrlIgnoresATrailingSlashOnTheBaseAddress) {
    UpdateConfig config;
    // The slash must not be doubled before v0.
    config.storageBaseUrl = QStringLiteral("http://127.0.0.1:8080/");
    config.storageBucket = QStringLiteral("b");
    config.releaseSlug = QStringLiteral("other");
    EXPECT_EQ(config.versionJsonUrl(),
              QStringLiteral("http://127.0.0.1:8080/v0/b/b/o/releases%2Fother%2Fversion.json?alt=media"));
}

TEST(UpdateConfigTest, ThePackageIsSavedUnderTheSlug) {
    // A default config already carries the slug quorvel.
    EXPECT_EQ(UpdateConfig().packageFileName(), QStringLiteral("quorvel.deb"));
}

}  // namespace
}  // namespace quorvel
