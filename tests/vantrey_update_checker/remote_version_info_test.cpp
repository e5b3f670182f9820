/*
 * Checks how a published version document is read and how an installed build is judged against it.
 * RemoteVersionInfo::fromBody turns the JSON bytes into numbers and addresses or throws;
 * UpdateService::compare then takes the result and the installed build as text and answers whether
 * an update is available and whether it is forced. The comparison cases pass through the real
 * parser, so the cutting of decimals is part of what they cover.
 */
#include "vantrey_update_checker/src/remote_version_info.h"
#include "support/case_text.h"
#include "vantrey_update_checker/src/update_service.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

// Decimals are cut, not rounded: 42.9 gives 42, where rounding would give 43.
TEST(RemoteVersionInfoTest, ReadsTheLinuxMembersAndTruncatesDecimals) {
    const RemoteVersionInfo info = RemoteVersionInfo::fromBody(
        R"({"linuxBuildNumber": 42.9, "minLinuxBuild": 40.2, "linuxPackageUrl": "https://x/q.deb",
            "apkUrl": "https://x/q.apk", "windowsBuildNumber": 77, "releaseNotes": "Faster"})");
    EXPECT_EQ(info.linuxBuildNumber, 42);
    EXPECT_EQ(info.minLinuxBuild, 40);
    EXPECT_EQ(info.linuxPackageUrl, QStringLiteral("https://x/q.deb"));
    EXPECT_EQ(info.apkUrl, QStringLiteral("https://x/q.apk"));
}

// A null counts as absent. A value of the wrong type does not: it makes fromBody throw, as the
// next test shows.
TEST(RemoteVersionInfoTest, AbsentAndNullMembersTakeTheirDefaults) {
    const RemoteVersionInfo info = RemoteVersionInfo::fromBody(R"({"linuxPackageUrl": null})");
    EXPECT_EQ(info.linuxBuildNumber, 0);
    EXPECT_EQ(info.minLinuxBuild, 0);
    EXPECT_TRUE(info.linuxPackageUrl.isEmpty());
    EXPECT_TRUE(info.apkUrl.isEmpty());
}

TEST(RemoteVersionInfoTest, RefusesBadDocumentsWhole) {
    const char* const bad[] = {
        R"({"linuxBuildNumber": "42"})",  // number as text
        R"({"minLinuxBuild": true})",
        R"({"linuxPackageUrl": 5})",
        R"({"windowsBuildNumber": "7"})",  // another platform's member of the wrong type
        R"({"releaseNotes": ["a"]})",
        R"([1, 2])",                  // not an object
        R"(<html>not found</html>)",  // not JSON
        "",
    };
    for (const char* body : bad) {
        EXPECT_THROW(RemoteVersionInfo::fromBody(body), std::runtime_error) << body;
    }
}

// 1e300 is far outside the range of a 64-bit integer, and C++ leaves a plain conversion of it
// undefined. Just a lower bound is checked, so a wrapped negative number or 0 would fail.
TEST(RemoteVersionInfoTest, AHugeBuildNumberDoesNotWrapAround) {
    const RemoteVersionInfo info = RemoteVersionInfo::fromBody(R"({"linuxBuildNumber": 1e300})");
    EXPECT_GT(info.linuxBuildNumber, 1'000'000'000'000LL);
}

// The installed build is text because it need not be a number; the published ones are doubles so
// that cases can carry fractions.
struct CompareCase {
    const char* installed;
    double latest;
    double minimum;
    bool available;
    bool forced;
};

// GoogleTest finds this function through the namespace of CompareCase, so the two must stay
// together.
void PrintTo(const CompareCase& c, std::ostream* out) {
    *out << "installed " << testing::caseText(c.installed) << " latest " << c.latest << " minimum "
         << c.minimum;
}

class UpdateServiceCompareTest : public ::testing::TestWithParam<CompareCase> {};

// Forced needs both a newer build and an installed one below the minimum. Installed 41 with latest
// 42 and minimum 42 is forced; installed 43 with latest 42 and minimum 50 is not, although 43 is
// below 50.
TEST_P(UpdateServiceCompareTest, DecidesAvailableAndForced) {
    const CompareCase c = GetParam();
    // QString::arg writes 42 as 42 and 42.9 as 42.9, so the fraction reaches the parser.
    RemoteVersionInfo info =
        RemoteVersionInfo::fromBody(QStringLiteral(R"({"linuxBuildNumber": %1, "minLinuxBuild": %2})")
                                        .arg(c.latest)
                                        .arg(c.minimum)
                                        .toUtf8());
    const UpdateComparison result = UpdateService::compare(QString::fromLatin1(c.installed), info);
    EXPECT_EQ(result.available, c.available);
    EXPECT_EQ(result.forced, c.forced);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, UpdateServiceCompareTest,
    ::testing::Values(CompareCase{"41", 42, 40, true, false},    // a newer build, still supported
                      CompareCase{"41", 42, 42, true, true},     // below the minimum
                      CompareCase{"42", 42, 50, false, false},   // never forced without a newer build
                      CompareCase{"42", 42.9, 0, false, false},  // 42.9 is build 42
                      CompareCase{"41", 42.9, 0, true, false},
                      // An installed build that is no integer (a build of one's own): nothing says the
                      // published one is newer, so nothing is offered, let alone forced.
                      CompareCase{"42.9", 1, 0, false, false}, CompareCase{"dev", 42, 50, false, false},
                      CompareCase{"", 0, 0, false, false},  // nothing published
                      CompareCase{"43", 42, 50, false, false}));

}  // namespace
}  // namespace quorvel
