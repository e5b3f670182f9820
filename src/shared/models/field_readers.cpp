#include "shared/models/field_readers.h"

#include <cmath>

namespace quorvel::fields {

namespace {

// The database's timestamps run from 0001-01-01 to 9999-12-31 UTC; a stored value outside that range is
// damaged and reads as no date.
constexpr qint64 kEarliestMicros = -62'135'596'800'000'000;
constexpr qint64 kLatestMicros = 253'402'300'799'999'999;

std::optional<QDateTime> dateTimeOf(const Value& value) {
    auto stamp = value.toTimestamp();
    if (!stamp || stamp->micros < kEarliestMicros || stamp->micros > kLatestMicros) return std::nullopt;
    return stamp->toDateTime();
}

}  // namespace

QString string(const ValueMap& data, const QString& key, const QString& fallback) {
    return data.value(key).toString(fallback);
}

std::optional<QString> optionalString(const ValueMap& data, const QString& key) {
    const Value& value = data.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<QString> optionalString(const ValueMap& data, const QString& key, const QString& legacyKey) {
    if (auto current = optionalString(data, key)) return current;
    return optionalString(data, legacyKey);
}

double number(const ValueMap& data, const QString& key, double fallback) {
    return data.value(key).toDouble(fallback);
}

std::optional<double> optionalNumber(const ValueMap& data, const QString& key) {
    const Value& value = data.value(key);
    if (!value.isNumber()) return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> optionalInteger(const ValueMap& data, const QString& key) {
    const Value& value = data.value(key);
    if (value.isInteger()) return value.toInt();
    if (value.isDouble()) {
        double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<qint64>(d);
    }
    return std::nullopt;
}

bool boolean(const ValueMap& data, const QString& key, bool fallback) {
    return data.value(key).toBool(fallback);
}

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
    const Value& value = data.value(key);
    if (auto date = dateTimeOf(value)) return *date;
    if (value.isString()) {
        if (auto parsed = parseIsoDateTime(value.toString())) return *parsed;
    }
    return clock.nowDateTime();
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    const qint64 millis = parsed.toMSecsSinceEpoch();
    if (millis < kEarliestMicros / 1000 || millis > kLatestMicros / 1000) return std::nullopt;
    return parsed.toLocalTime();
}

QString isoDateTimeText(const QDateTime& dateTime) { return dateTime.toString(Qt::ISODateWithMs); }

}  // namespace quorvel::fields
