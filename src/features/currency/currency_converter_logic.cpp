/*
 * Supplies the converter's rules as static functions that keep no state apart from the catalogue
 * list, which is built once. One group prepares code lists for the pickers, another turns typed
 * text and a rate into an amount, and the rest word the texts on screen. Where a code may be
 * unknown, the entry's own code is compared with the one asked for, because the look-up answers
 * with a default entry.
 */
#include "features/currency/currency_converter_logic.h"

#include "shared/models/typed_number.h"

#include "shared/models/currency.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

// The list is built on the first call, which the language makes thread-safe, and the reference
// stays valid for the rest of the program.
const QStringList& CurrencyConverterLogic::catalogueCodes() {
    static const QStringList codes = [] {
        QStringList list;
        for (const Currency& currency : builtInCurrencies()) list.append(currency.code);
        for (auto it = currencyReference().cbegin(); it != currencyReference().cend(); ++it) {
            if (!list.contains(it.key())) list.append(it.key());
        }
        return list;
    }();
    return codes;
}

// The key has a direction: GBP_USD and USD_GBP are separate entries, so storing one leaves the
// other alone.
QString CurrencyConverterLogic::rateKey(const QString& from, const QString& to) {
    return from + QLatin1Char('_') + to;
}

// With my codes GBP, EUR, GBP and the pair GBP to USD, the result is GBP, EUR, USD. The pair is
// added so that a selected currency stays on offer even when the filter would leave it out.
QStringList CurrencyConverterLogic::activeCodes(bool myCurrenciesOnly, const QStringList& myCodes,
                                                const QStringList& allCodes, const QString& from,
                                                const QString& to) {
    const QStringList& base = (myCurrenciesOnly && !myCodes.isEmpty()) ? myCodes : allCodes;
    QStringList result;
    result.reserve(base.size() + 2);
    for (const QString& code : base) {
        if (!result.contains(code)) result.append(code);
    }
    if (!result.contains(from)) result.append(from);
    // Checked after from was added, so a pair with the same code twice adds it once.
    if (!result.contains(to)) result.append(to);
    return result;
}

double CurrencyConverterLogic::inputAmount(const QString& text) {
    return TypedNumber::parse(text, NumberKind::amount).value;  // empty or refused converts nothing
}

std::optional<double> CurrencyConverterLogic::converted(double amount, std::optional<double> rate) {
    // An amount of 10 at 1.25 gives 12.5. An amount of 0 gives no value rather than 0, so the
    // screen can hide the line.
    if (!rate || amount <= 0) return std::nullopt;
    return amount * *rate;
}

QStringList CurrencyConverterLogic::sorted(const QStringList& codes) {
    // Sorting works on a copy, and the caller's list keeps its order.
    QStringList copy = codes;
    std::sort(copy.begin(), copy.end());
    return copy;
}

// The order of the input is kept, so the result is sorted when the input was.
QStringList CurrencyConverterLogic::filtered(const QStringList& sortedCodes, const QString& query) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return sortedCodes;
    QStringList result;
    for (const QString& code : sortedCodes) {
        // An unknown code has no catalogue entry of its own; it still matches by its code.
        const Currency currency = currencyFromCodeOrDefault(code);
        // The codes differ when the look-up fell back to its default; searching that entry would
        // match the wrong currency's name. An unknown code ABC is found by "bc".
        const bool matches = currency.code == code ? currency.matchesSearch(trimmed)
                                                   : code.toLower().contains(trimmed.toLower());
        if (matches) result.append(code);
    }
    return result;
}

QString CurrencyConverterLogic::manualExplanation(bool overrideRequested, bool pairSupported,
                                                  const QString& from, const QString& to) {
    // A requested override is tested first, so its text wins whether or not the pair has live
    // rates.
    if (overrideRequested) {
        return QStringLiteral(
            "Enter your own rate — e.g. the rate your bank or card provider actually applies, "
            "which may differ from the published rate.");
    }
    if (pairSupported) {
        return QStringLiteral(
            "No live rate available — you may be offline or the exchange rate\n"
            "service is temporarily unavailable.");
    }
    return QStringLiteral("Live rates for ") + from + QStringLiteral(" ↔ ") + to +
           QStringLiteral(" are not available from the\nBank of England data feed.");
}

// Takes the date in the time zone the value carries, without converting; an invalid date gives an
// empty text.
QString CurrencyConverterLogic::fmtDate(const QDateTime& date) {
    return date.date().toString(QStringLiteral("dd/MM/yyyy"));
}

QString CurrencyConverterLogic::fieldText(const QString& code) {
    const Currency currency = currencyFromCodeOrDefault(code);
    // An unknown code falls back to the pound's entry; show the code itself then rather than a wrong name.
    if (currency.code != code) return code + QStringLiteral(" (") + code + QLatin1Char(')');
    return currency.symbol + QLatin1Char(' ') + currency.name + QStringLiteral(" (") + code +
           QLatin1Char(')');
}

}  // namespace quorvel
