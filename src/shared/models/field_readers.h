#pragma once

#include "shared/platform/clock.h"
#include "shared/store/value.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::fields {

// Lenient readers of document fields: a missing or mistyped field gives the stated default, never an error.

// The same readers for a field's value already looked up (null when absent).
QString string(const Value& value, const QString& fallback = {});
QString string(Value&& value, const QString& fallback = {});  // moves the text out
std::optional<QString> optionalString(const Value& value);
std::optional<QString> optionalString(Value&& value);
double number(const Value& value, double fallback = 0.0);
std::optional<double> optionalNumber(const Value& value);
bool boolean(const Value& value, bool fallback = false);
std::optional<QDateTime> optionalTimestamp(const Value& value);
QDateTime dateOrNow(const Value& value, const Clock& clock);

// The string under key, or fallback when absent or not a string.
QString string(const ValueMap& data, const QString& key, const QString& fallback = {});
// The string under key, or none when absent or not a string.
std::optional<QString> optionalString(const ValueMap& data, const QString& key);
// The string under key, else under legacyKey; a key whose value is not a string counts as absent.
std::optional<QString> optionalString(const ValueMap& data, const QString& key, const QString& legacyKey);
// Integers and floating-point numbers as double.
double number(const ValueMap& data, const QString& key, double fallback = 0.0);
std::optional<double> optionalNumber(const ValueMap& data, const QString& key);
// Integers, and floating-point numbers without a fraction.
std::optional<qint64> optionalInteger(const ValueMap& data, const QString& key);
bool boolean(const ValueMap& data, const QString& key, bool fallback = false);
std::optional<bool> optionalBoolean(const ValueMap& data, const QString& key, const QString& legacyKey);
// The string elements of a list; empty when not a list.
QStringList stringList(const ValueMap& data, const QString& key);

// A stored timestamp as a local date-time; none for anything else (null, a pending server timestamp, text)
// and for a timestamp outside the years 1 to 9999.
std::optional<QDateTime> optionalTimestamp(const ValueMap& data, const QString& key);
// A timestamp, or an ISO-8601 text; anything else gives the clock's current time.
QDateTime dateOrNow(const ValueMap& data, const QString& key, const Clock& clock);

// ISO-8601 text ("2024-03-05", "2024-03-05T10:00:00.123Z", "2024-03-05 10:00:00+02:00") as a local
// date-time; none when it does not parse.
std::optional<QDateTime> parseIsoDateTime(const QString& text);
// The export form of a date-time: ISO-8601 with milliseconds, "Z" for UTC times, no offset for local ones.
QString isoDateTimeText(const QDateTime& dateTime);

// The e-mail address as matched and searched: trimmed and lower-cased.
inline QString normaliseEmail(const QString& email) { return email.trimmed().toLower(); }

}  // namespace quorvel::fields
