#pragma once

#include "shared/services/app_services.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// What the rate history shows: for every shown code, units of it per one unit of the home currency on each of
// the last seven weekdays, newest first.
struct RateHistoryData {
    QString homeCurrency;
    QStringList myCodes;     // the user's explicitly enabled currencies, without the home currency
    QStringList shownCodes;  // my codes, or with show-all every catalogue code but the home currency
    QList<QDate> days;       // newest first
    QHash<QString, QList<std::optional<double>>> rates;  // aligned with days
    // Aligned with days: the day whose published rates each day shows (an earlier weekday when none were
    // published that day); invalid for a day without rates.
    QList<QDate> publishedDays;

    // Blocking: reads the user's currencies and asks the rate service for the seven days at once. Run it on a
    // worker pool.
    static RateHistoryData load(const AppServices& services, bool showAll);
    // The two halves of load: the currencies (a quick local read), then the rates (which may go out to the
    // rate services and wait on them).
    static RateHistoryData loadCodes(const AppServices& services, bool showAll);
    static RateHistoryData loadRates(const AppServices& services, RateHistoryData codes);

    // Whether a day shows an earlier weekday's rates because none were published for it.
    bool isCarriedForward(int dayIndex) const;
    // What a load of these codes waits for: "Fetching GBP → EUR, USD history…", or for more than three
    // codes "Fetching the GBP history of 151 currencies…".
    QString waitingText() const;

    // Starting with today, the first seven days that are not a Saturday or Sunday, newest first.
    static QList<QDate> lastTradingDays(const QDate& today);
    // "Mon\n6 Jan".
    static QString dayLabel(const QDate& day);
    // Grouped, at most three decimals, no trailing zeros: 1,234.568; 1.2.
    static QString formatRate(double rate);
    // The shown codes whose lower-cased code or name contains the trimmed, lower-cased filter.
    QStringList filtered(const QString& filter) const;
};

}  // namespace quorvel
