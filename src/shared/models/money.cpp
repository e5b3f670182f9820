/*
 * Rounds and formats amounts, and keeps amounts with right-to-left symbols readable inside a line.
 * The display texts build on number() for the digits and on isRightToLeft() to decide whether
 * isolation marks are needed, while storedText() leaves the marks out. isolateAmounts() works the
 * other way round: it finds amounts in a finished line and adds the same marks. The functions keep
 * no state apart from the pattern that isolateAmounts() builds once.
 */
#include "shared/models/money.h"

#include "shared/models/currency.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const QChar kLeftToRightIsolate(0x2066);
const QChar kPopIsolate(0x2069);
const QChar kLeftToRightMark(0x200E);

}  // namespace

// The comparison is strict, so 0.005 itself does not count as zero; neither does not-a-number, for
// which it is false.
bool Money::isZero(double amount) { return std::abs(amount) < kZero; }

double Money::shown(double amount) { return isZero(amount) ? 0.0 : amount; }

// 0.125 gives 12.5 and so 13 cents, -0.125 gives -13. The amount must be finite and its cents must
// fit in a qint64.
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

QString Money::text(const QString& symbol, double amount) { return withSymbol(symbol, number(amount)); }

QString Money::signedText(const QString& symbol, double amount) {
    const QString magnitude = number(std::abs(amount));
    // The sign depends on the rounded text as well as the amount: -0.004 has the magnitude "0.00"
    // and so reads "+£0.00".
    const bool negative = amount < 0 && magnitude != QLatin1String("0.00");
    const QString sign = negative ? QStringLiteral("-") : QStringLiteral("+");
    if (!isRightToLeft(symbol)) return sign + symbol + magnitude;
    return kLeftToRightIsolate + sign + symbol + kLeftToRightMark + magnitude + kPopIsolate;
}

QString Money::storedText(const QString& symbol, double amount) { return symbol + number(amount); }

QString Money::withSymbol(const QString& symbol, const QString& digits) {
    if (!isRightToLeft(symbol)) return symbol + digits;
    return kLeftToRightIsolate + symbol + kLeftToRightMark + digits + kPopIsolate;
}

bool Money::isRightToLeft(const QString& symbol) {
    // Hebrew letters have the direction DirR and Arabic letters DirAL, so both have to be tested.
    return std::any_of(symbol.cbegin(), symbol.cend(), [](QChar c) {
        const QChar::Direction direction = c.direction();
        return direction == QChar::DirR || direction == QChar::DirAL;
    });
}

QString Money::isolateAmounts(const QString& line) {
    // Built on the first call and kept for later ones, so the currency tables are walked once.
    static const QRegularExpression amounts = [] {
        QStringList symbols;
        const auto add = [&symbols](const QString& symbol) {
            // Escaped because a symbol may contain a dot, which would otherwise match any
            // character.
            const QString pattern = QRegularExpression::escape(symbol);
            if (isRightToLeft(symbol) && !symbols.contains(pattern)) symbols << pattern;
        };
        for (const Currency& currency : builtInCurrencies()) add(currency.symbol);
        for (const CurrencyReferenceEntry& entry : currencyReference()) add(entry.symbol);
        // Longest first, so that a symbol that contains another is taken whole.
        std::sort(symbols.begin(), symbols.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        // Group 1 is an optional sign, group 2 the symbol and group 3 the number, whose own minus
        // may follow the symbol as storedText() writes it.
        return QRegularExpression(QStringLiteral("([+-]?)(") + symbols.join(QLatin1Char('|')) +
                                  QStringLiteral(")(-?[0-9][0-9,]*(?:\\.[0-9]+)?|NaN|-?Infinity)"));
    }();
    // A line without right-to-left letters cannot contain any of the symbols, so it skips the
    // pattern search.
    if (!std::any_of(line.cbegin(), line.cend(),
                     [](QChar c) { return c.direction() == QChar::DirR || c.direction() == QChar::DirAL; }))
        return line;
    QString result;
    qsizetype done = 0;
    for (auto it = amounts.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Already isolated: leave it.
        if (match.capturedStart() > 0 && line.at(match.capturedStart() - 1) == kLeftToRightIsolate) continue;
        // A skipped match leaves done where it was, so its text is copied here unchanged together
        // with what surrounds it.
        result += line.mid(done, match.capturedStart() - done);
        result += kLeftToRightIsolate + match.captured(1) + match.captured(2) + kLeftToRightMark +
                  match.captured(3) + kPopIsolate;
        done = match.capturedEnd();
    }
    return result + line.mid(done);
}

}  // namespace quorvel
