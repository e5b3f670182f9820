#include "shared/models/money.h"

#include <cmath>

namespace quorvel {

bool Money::isZero(double amount) { return std::abs(amount) < kZero; }

double Money::shown(double amount) { return isZero(amount) ? 0.0 : amount; }

qint64 Money::cents(double amount) { return std::llround(amount * 100.0); }

double Money::roundedToCent(double amount) { return std::round(amount * 100.0) / 100.0; }

QString Money::number(double amount) {
    if (std::isnan(amount)) return QStringLiteral("NaN");
    if (std::isinf(amount)) return amount < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    QString text = QString::number(amount, 'f', 2);
    // A small negative amount rounds to zero but keeps its sign.
    if (text == QLatin1String("-0.00")) text = QStringLiteral("0.00");
    return text;
}

QString Money::text(const QString& symbol, double amount) { return symbol + number(amount); }

QString Money::signedText(const QString& symbol, double amount) {
    const QString magnitude = number(std::abs(amount));
    const bool negative = amount < 0 && magnitude != QLatin1String("0.00");
    return (negative ? QStringLiteral("-") : QStringLiteral("+")) + symbol + magnitude;
}

}  // namespace quorvel
