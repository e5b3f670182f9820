#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The pure rules of the currency converter: pair keys, the codes its fields offer, the amount it reads and
// the texts that depend only on its state. Kept apart from the screen so that they read and test on their
// own.
class CurrencyConverterLogic {
  public:
    // Every code of the currency catalogue: the built-in list in its order, then the remaining codes of the
    // reference table in alphabetical order.
    static const QStringList& catalogueCodes();

    // "GBP_USD": the key a user-entered rate is stored under.
    static QString rateKey(const QString& from, const QString& to);

    // My codes when the filter is on and I have any, else all codes; then from and to unless present;
    // duplicates dropped, order kept.
    static QStringList activeCodes(bool myCurrenciesOnly, const QStringList& myCodes,
                                   const QStringList& allCodes, const QString& from, const QString& to);

    // The trimmed text as a decimal number; 0 when it is not one.
    static double inputAmount(const QString& text);
    // amount × rate when a rate is set and the amount is above 0.
    static std::optional<double> converted(double amount, std::optional<double> rate);

    // The codes sorted alphabetically, and those of them whose catalogue entry matches the trimmed query.
    static QStringList sorted(const QStringList& codes);
    static QStringList filtered(const QStringList& sortedCodes, const QString& query);

    // The explanation line of the manual-rate panel.
    static QString manualExplanation(bool overrideRequested, bool pairSupported, const QString& from,
                                     const QString& to);

    // dd/MM/yyyy.
    static QString fmtDate(const QDateTime& date);

    // "£ British Pound (GBP)": how a currency field shows its code.
    static QString fieldText(const QString& code);
};

}  // namespace quorvel
