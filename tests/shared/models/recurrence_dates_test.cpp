/*
 * Checks how the next due date of a recurring expense is worked out. A weekly step adds a fixed
 * length of time, so the local hour can shift when the clocks change. Monthly and yearly steps
 * work on the local calendar date, drop the time of day and let a day that does not exist run over
 * into the next month. The expected values hold only in London time, which the first test
 * confirms.
 */
#include "shared/models/recurrence_dates.h"
#include "support/london_time.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QDateTime local(int year, int month, int day, int hour = 0, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

}  // namespace

TEST(RecurrenceDatesTest, RunsInLondonTime) {
    ASSERT_TRUE(quorvel::testing::kLondonTime);
    // One winter and one summer date are needed: an offset of 0 alone would also fit a zone that
    // stays on UTC all year.
    EXPECT_EQ(local(2025, 1, 15, 12).offsetFromUtc(), 0);
    EXPECT_EQ(local(2025, 7, 15, 12).offsetFromUtc(), 3600);
}

TEST(RecurrenceDatesTest, WeeklyAddsExactlySevenTimesTwentyFourHours) {
    struct Case {
        QDateTime from;
        QDateTime expected;
    } cases[] = {
        {local(2025, 3, 3, 9), local(2025, 3, 10, 9)},     // no change in between
        {local(2025, 3, 24, 9), local(2025, 3, 31, 10)},   // clocks go forward on 30 March
        {local(2025, 10, 20, 9), local(2025, 10, 27, 8)},  // clocks go back on 26 October
        {local(2025, 12, 29, 23, 45), local(2026, 1, 5, 23, 45)},
    };
    // Seven days of 24 hours are 604,800 seconds. From 24 March at 09:00 that ends at 10:00 on 31
    // March, because the night of the change is an hour short.
    for (const Case& c : cases) {
        const QDateTime next = RecurrenceDates::weeklyAfter(c.from);
        EXPECT_EQ(c.from.secsTo(next), 604'800) << c.from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(next, c.expected) << next.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(next.toLocalTime().time(), c.expected.time());
    }
}

TEST(RecurrenceDatesTest, MonthlyRollsOverToLocalMidnight) {
    struct Case {
        QDateTime from;
        QDate expected;
    } cases[] = {
        {local(2025, 1, 31, 9), QDate(2025, 3, 3)},
        {local(2024, 1, 31, 9), QDate(2024, 3, 2)},  // leap year
        {local(2025, 1, 30), QDate(2025, 3, 2)},
        {local(2025, 1, 28, 23, 59), QDate(2025, 2, 28)},
        {local(2025, 3, 31, 14, 30), QDate(2025, 5, 1)},
        {local(2025, 3, 15, 10), QDate(2025, 4, 15)},  // into summer time: still local midnight
        {local(2025, 12, 15, 8), QDate(2026, 1, 15)},
        {local(2025, 12, 31, 8), QDate(2026, 1, 31)},
        {local(2025, 11, 30, 8), QDate(2025, 12, 30)},
    };
    // The day number is kept and any excess carries over. 31 January 2025 becomes 31 February,
    // three days past the 28th, hence 3 March; in 2024 it is two days past the 29th, hence 2
    // March.
    for (const Case& c : cases) {
        const QDateTime next = RecurrenceDates::monthlyAfter(c.from);
        EXPECT_EQ(next, QDateTime(c.expected, QTime(0, 0), Qt::LocalTime))
            << c.from.toString(Qt::ISODate).toStdString() << " -> "
            << next.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(next.toLocalTime().time(), QTime(0, 0));
    }
}

TEST(RecurrenceDatesTest, YearlyRollsTheLeapDayOverToFirstOfMarch) {
    struct Case {
        QDateTime from;
        QDate expected;
    } cases[] = {
        {local(2024, 2, 29, 18), QDate(2025, 3, 1)}, {local(2024, 2, 28, 18), QDate(2025, 2, 28)},
        {local(2027, 2, 28), QDate(2028, 2, 28)},    {local(2025, 12, 31, 23, 59), QDate(2026, 12, 31)},
        {local(2025, 7, 4, 12), QDate(2026, 7, 4)},
    };
    // Only 29 February can run over: 2025 has no such day, so it becomes 1 March. 28 February
    // stays put even when the target is a leap year.
    for (const Case& c : cases) {
        EXPECT_EQ(RecurrenceDates::yearlyAfter(c.from), QDateTime(c.expected, QTime(0, 0), Qt::LocalTime))
            << c.from.toString(Qt::ISODate).toStdString();
    }
}

TEST(RecurrenceDatesTest, CalendarStepsUseTheLocalDateOfAUtcInstant) {
    // 23:30 UTC on 30 June is already 1 July in London.
    const QDateTime utc(QDate(2025, 6, 30), QTime(23, 30), Qt::UTC);
    // The start counts as 1 July at 00:30 local time. The monthly and yearly steps go from that
    // date to midnight, while the weekly step keeps the 00:30. Using the UTC date would give 30
    // July instead of 1 August.
    EXPECT_EQ(RecurrenceDates::monthlyAfter(utc), local(2025, 8, 1));
    EXPECT_EQ(RecurrenceDates::yearlyAfter(utc), local(2026, 7, 1));
    EXPECT_EQ(RecurrenceDates::weeklyAfter(utc), local(2025, 7, 8, 0, 30));
}
