#include "shared/models/recurrence_dates.h"

namespace quorvel::RecurrenceDates {

namespace {

constexpr qint64 kSecondsPerWeek = 7 * 24 * 60 * 60;

// The calendar date of year/month/day where a day past the month's end counts on into the next month, and a
// month past December into the next year.
QDate rolledDate(int year, int month, int day) {
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    return QDate(year, month, 1).addDays(day - 1);
}

QDateTime localMidnight(QDate date) { return QDateTime(date, QTime(0, 0), Qt::LocalTime); }

}  // namespace

QDateTime weeklyAfter(const QDateTime& date) { return date.toLocalTime().addSecs(kSecondsPerWeek); }

QDateTime monthlyAfter(const QDateTime& date) {
    const QDate day = date.toLocalTime().date();
    return localMidnight(rolledDate(day.year(), day.month() + 1, day.day()));
}

QDateTime yearlyAfter(const QDateTime& date) {
    const QDate day = date.toLocalTime().date();
    return localMidnight(rolledDate(day.year() + 1, day.month(), day.day()));
}

}  // namespace quorvel::RecurrenceDates

namespace quorvel {

std::optional<QDateTime> recurrenceNextDate(RecurrenceRule rule, const QDateTime& date) {
    switch (rule) {
        case RecurrenceRule::weekly:
            return RecurrenceDates::weeklyAfter(date);
        case RecurrenceRule::monthly:
            return RecurrenceDates::monthlyAfter(date);
        case RecurrenceRule::yearly:
            return RecurrenceDates::yearlyAfter(date);
        case RecurrenceRule::none:
            break;
    }
    return std::nullopt;
}

}  // namespace quorvel
