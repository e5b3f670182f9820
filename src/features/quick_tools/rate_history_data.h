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

    // Blocking: reads the user's currencies and asks the rate service for the seven days at once. Run it on a
    // worker pool.
    static RateHistoryData load(const AppServices& services, bool showAll);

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
