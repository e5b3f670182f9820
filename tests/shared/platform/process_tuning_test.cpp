/*
 * Checks that the tuning names the system zone file in TZ when no zone is set, without moving
 * local times, and leaves a zone already chosen alone. The tests change TZ for the whole running
 * process and call tzset so that the C library reads it again. The fixture saves the variable
 * before each test and puts it back afterwards.
 */
#include "shared/platform/process_tuning.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>

namespace quorvel {
namespace {

// Puts TZ back as it was, so that the other tests of the program see the zone they started with.
class ProcessTuningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept apart from the value because an unset TZ and an empty one mean different things to
        // the C library.
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        savedTz_ = qgetenv("TZ");
    }
    void TearDown() override {
        if (hadTz_) {
            qputenv("TZ", savedTz_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

    bool hadTz_ = false;
    QByteArray savedTz_;
};

TEST_F(ProcessTuningTest, AnUnsetZoneBecomesTheSystemZoneFileAndTimesStayTheSame) {
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime"))) GTEST_SKIP() << "no system zone file";
    qunsetenv("TZ");
    tzset();
    const qint64 summer = QDateTime(QDate(2025, 7, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 winter = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    // Both instants are read as local time before apply(). One in July and one in January cover
    // both offsets of a zone with daylight saving.
    const QDateTime summerBefore = QDateTime::fromMSecsSinceEpoch(summer);
    const QDateTime winterBefore = QDateTime::fromMSecsSinceEpoch(winter);

    ProcessTuning::apply();

    EXPECT_EQ(qgetenv("TZ"), QByteArrayLiteral(":/etc/localtime"));
    const QDateTime summerAfter = QDateTime::fromMSecsSinceEpoch(summer);
    const QDateTime winterAfter = QDateTime::fromMSecsSinceEpoch(winter);
    EXPECT_EQ(summerAfter.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(summerAfter.time(), summerBefore.time());
    EXPECT_EQ(summerAfter.offsetFromUtc(), summerBefore.offsetFromUtc());
    EXPECT_EQ(winterAfter.time(), winterBefore.time());
    EXPECT_EQ(winterAfter.offsetFromUtc(), winterBefore.offsetFromUtc());
}

TEST_F(ProcessTuningTest, AZoneTheUserSetIsKept) {
    qputenv("TZ", QByteArrayLiteral("Pacific/Auckland"));
    tzset();
    ProcessTuning::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArrayLiteral("Pacific/Auckland"));
    // Auckland has daylight time in January, so its offset is 13 hours, or 46800 seconds.
    EXPECT_EQ(QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC).toLocalTime().offsetFromUtc(), 13 * 3600);
}

}  // namespace
}  // namespace quorvel
