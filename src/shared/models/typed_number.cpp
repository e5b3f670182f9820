/*
 * Reads the text of a number field into a figure, or into a refusal with a message for the user.
 * Blank text is empty, not invalid; after that the shape, the number of decimals and the size are
 * checked in this order, and the first check that fails picks the message. The messages spell out
 * the limits that maxDecimals and upperBound hold as numbers, so a changed limit must be changed
 * in both places.
 */
#include "shared/models/typed_number.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

QString refusedShape(NumberKind kind) {
    switch (kind) {
        case NumberKind::amount:
            return QStringLiteral("Enter an amount like 12.50");
        case NumberKind::rate:
            return QStringLiteral("Enter a rate like 1.2345");
        case NumberKind::percentage:
            return QStringLiteral("Enter a percentage like 12.5");
        case NumberKind::weight:
            return QStringLiteral("Enter a weight like 50");
    }
    return {};
}

QString tooManyDecimals(NumberKind kind) {
    switch (kind) {
        case NumberKind::amount:
            return QStringLiteral("Use at most 2 decimals");
        case NumberKind::rate:
            return QStringLiteral("Use at most 10 decimals");
        case NumberKind::percentage:
        case NumberKind::weight:
            return QStringLiteral("Use at most 2 decimals");
    }
    return {};
}

QString tooLarge(NumberKind kind) {
    switch (kind) {
        case NumberKind::amount:
            return QStringLiteral("Enter an amount below 1,000,000,000");
        case NumberKind::rate:
            return QStringLiteral("Enter a rate below 1,000,000");
        case NumberKind::percentage:
            return QStringLiteral("Enter a percentage of at most 100");
        case NumberKind::weight:
            return QStringLiteral("Enter a weight below 1,000,000");
    }
    return {};
}

TypedNumber refused(QString message) {
    TypedNumber number;
    number.status = TypedNumber::Status::invalid;
    number.message = std::move(message);
    return number;
}

}  // namespace

int TypedNumber::maxDecimals(NumberKind kind) { return kind == NumberKind::rate ? 10 : 2; }

double TypedNumber::upperBound(NumberKind kind) {
    switch (kind) {
        case NumberKind::amount:
            return 1e9;
        case NumberKind::rate:
            return 1e6;
        case NumberKind::percentage:
            return 100.0;
        case NumberKind::weight:
            return 1e6;
    }
    return 0.0;
}

TypedNumber TypedNumber::parse(const QString& text, NumberKind kind) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    // Whole part, then at most one mark and the decimals; "12." and ".5" are read as 12 and 0.5.
    static const QRegularExpression shape(QStringLiteral("^([0-9]*)(?:[.,]([0-9]*))?$"));
    const QRegularExpressionMatch match = shape.match(trimmed);
    const QString whole = match.captured(1);
    const QString decimals = match.captured(2);
    // A lone "." fits the pattern with both groups empty, so it needs the second test.
    if (!match.hasMatch() || (whole.isEmpty() && decimals.isEmpty())) return refused(refusedShape(kind));
    // Digits are counted as typed: an amount of "1,234" has three decimals and is refused, and so
    // is "5.000".
    if (decimals.size() > maxDecimals(kind)) return refused(tooManyDecimals(kind));

    bool ok = false;
    const QString canonical = (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.') + decimals;
    const double value = canonical.toDouble(&ok);
    // Still possible for a run of digits too long for a double.
    if (!ok) return refused(refusedShape(kind));
    const double bound = upperBound(kind);
    // A percentage of exactly 100 passes and 100.01 does not; an amount of 999999999.99 passes and
    // 1000000000 does not.
    const bool beyond = kind == NumberKind::percentage ? value > bound : value >= bound;
    if (beyond) return refused(tooLarge(kind));

    TypedNumber number;
    number.status = Status::valid;
    number.value = value;
    return number;
}

}  // namespace quorvel
