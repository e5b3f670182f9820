#pragma once

#include "shared/models/recurrence_rule.h"

#include <QDateTime>

#include <optional>

namespace quorvel::RecurrenceDates {

// Exactly 7 × 24 hours later. Across a daylight-saving change the local wall-clock time moves with it.
QDateTime weeklyAfter(const QDateTime& date);

// Midnight (local) of the same day number in the following month; a day beyond that month's end rolls over
// into the next month (31 January → 3 March, or 2 March in a leap year).
QDateTime monthlyAfter(const QDateTime& date);

// Midnight (local) of the same month and day in the following year; 29 February → 1 March.
QDateTime yearlyAfter(const QDateTime& date);

}  // namespace quorvel::RecurrenceDates

namespace quorvel {

// The next due date after `date` under `rule`; nothing for `none`.
std::optional<QDateTime> recurrenceNextDate(RecurrenceRule rule, const QDateTime& date);

}  // namespace quorvel
