/*
 * Turns loosely typed document values into the members of the models, replacing what is absent or
 * of the wrong type with a fallback or none. The readers that take a map and a key look the value
 * up and mostly hand it to the reader for a single value, so a rule changed there holds for both.
 * Dates pass a range check whether they come from a timestamp or from text.
 */
#include "shared/models/field_readers.h"

#include <cmath>

namespace quorvel::fields {

namespace {

// The database's timestamps run from 0001-01-01 to 9999-12-31 UTC; a stored value outside that range is
// damaged and reads as no date.
constexpr qint64 kEarliestMicros = -62'135'596'800'000'000;
// The last microsecond of the year 9999: 253,402,300,799 whole seconds plus 999,999 microseconds.
// Both bounds are themselves valid.
constexpr qint64 kLatestMicros = 253'402'300'799'999'999;

std::optional<QDateTime> dateTimeOf(const Value& value) {
    auto stamp = value.toTimestamp();
    // The range is checked on the raw microseconds, before a damaged value reaches the date
    // conversion.
    if (!stamp || stamp->micros < kEarliestMicros || stamp->micros > kLatestMicros) return std::nullopt;
    return stamp->toDateTime();
}

}  // namespace

QString string(const Value& value, const QString& fallback) { return value.toString(fallback); }

std::optional<QString> optionalString(const Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QString string(Value&& value, const QString& fallback) { return std::move(value).toString(fallback); }

std::optional<QString> optionalString(Value&& value) {
    if (!value.isString()) return std::nullopt;
    // Moving is fine after the type check, because the value is not looked at again.
    return std::move(value).toString();
}

double number(const Value& value, double fallback) { return value.toDouble(fallback); }

std::optional<double> optionalNumber(const Value& value) {
    if (!value.isNumber()) return std::nullopt;
    return value.toDouble();
}

bool boolean(const Value& value, bool fallback) { return value.toBool(fallback); }

std::optional<QDateTime> optionalTimestamp(const Value& value) { return dateTimeOf(value); }

QDateTime dateOrNow(const Value& value, const Clock& clock) {
    // The timestamp is tried first; one outside the range is not a string either, so it falls
    // through to the clock.
    if (auto date = dateTimeOf(value)) return *date;
    if (value.isString()) {
        if (auto parsed = parseIsoDateTime(value.toString())) return *parsed;
    }
    return clock.nowDateTime();
}

QString string(const ValueMap& data, const QString& key, const QString& fallback) {
    return string(data.value(key), fallback);
}

std::optional<QString> optionalString(const ValueMap& data, const QString& key) {
    return optionalString(data.value(key));
}

// An empty string under key still counts as present and hides the legacy one.
std::optional<QString> optionalString(const ValueMap& data, const QString& key, const QString& legacyKey) {
    if (auto current = optionalString(data, key)) return current;
    return optionalString(data, legacyKey);
}

double number(const ValueMap& data, const QString& key, double fallback) {
    return number(data.value(key), fallback);
}

std::optional<double> optionalNumber(const ValueMap& data, const QString& key) {
    return optionalNumber(data.value(key));
}

std::optional<qint64> optionalInteger(const ValueMap& data, const QString& key) {
    const Value& value = data.value(key);
    if (value.isInteger()) return value.toInt();
    if (value.isDouble()) {
        double d = value.toDouble();
        // 3.0 gives 3 and 3.5 gives none. The finite check is needed because infinity equals its
        // own truncation. Below 9.0e15, just under 2^53, each whole number has an exact double and
        // the cast cannot overflow.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<qint64>(d);
    }
    return std::nullopt;
}

bool boolean(const ValueMap& data, const QString& key, bool fallback) {
    return boolean(data.value(key), fallback);
}

// A stored false under key wins; legacyKey is consulted only when key holds no boolean.
std::optional<bool> optionalBoolean(const ValueMap& data, const QString& key, const QString& legacyKey) {
    if (data.value(key).isBool()) return data.value(key).toBool();
    if (data.value(legacyKey).isBool()) return data.value(legacyKey).toBool();
    return std::nullopt;
}

QStringList stringList(const ValueMap& data, const QString& key) { return data.value(key).toStringList(); }

std::optional<QDateTime> optionalTimestamp(const ValueMap& data, const QString& key) {
    return dateTimeOf(data.value(key));
}

QDateTime dateOrNow(const ValueMap& data, const QString& key, const Clock& clock) {
    return dateOrNow(data.value(key), clock);
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    // Text without an offset is taken as local time, and a date alone as the start of that day.
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    const qint64 millis = parsed.toMSecsSinceEpoch();
    // The bounds are scaled down to milliseconds, as that is the precision of QDateTime; the upper
    // one becomes 253,402,300,799,999.
    if (millis < kEarliestMicros / 1000 || millis > kLatestMicros / 1000) return std::nullopt;
    return parsed.toLocalTime();
}

QString isoDateTimeText(const QDateTime& dateTime) { return dateTime.toString(Qt::ISODateWithMs); }

}  // namespace quorvel::fields
