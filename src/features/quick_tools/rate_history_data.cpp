/*
 * Collects the exchange rates of the last seven weekdays for a set of currencies and formats them
 * for display. The codes are settled first, from the user's settings or the whole catalogue; then
 * one table per day is fetched in parallel and turned into one row per code. Days, published days
 * and the cells of each row share one index, so they have to be filled in the same order.
 */
#include "features/quick_tools/rate_history_data.h"

#include "features/currency/currency_converter_logic.h"
#include "shared/models/currency.h"
#include "shared/services/user_repository.h"

#include <QLocale>

#include <cmath>
#include <future>
#include <vector>

namespace quorvel {

namespace {

// A fixed locale keeps day names and number separators the same whatever the system's language.
const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

}  // namespace

RateHistoryData RateHistoryData::load(const AppServices& services, bool showAll) {
    return loadRates(services, loadCodes(services, showAll));
}

RateHistoryData RateHistoryData::loadCodes(const AppServices& services, bool showAll) {
    RateHistoryData data;
    // This value stays when there is no database or sign-in service. The enabled list is then
    // empty too, so without showAll no code is shown.
    data.homeCurrency = QStringLiteral("GBP");
    QStringList enabled;
    if (services.database && services.auth) {
        const UserRepository users(services.database, services.auth, services.clock);
        data.homeCurrency = users.getDefaultCurrency();
        enabled = users.getExplicitlyEnabledCurrencies();
    }
    for (const QString& code : enabled) {
        // Drops the home currency and repeats, and keeps the order in which the codes were
        // enabled.
        if (code != data.homeCurrency && !data.myCodes.contains(code)) data.myCodes.append(code);
    }
    if (showAll) {
        for (const QString& code : CurrencyConverterLogic::catalogueCodes()) {
            if (code != data.homeCurrency) data.shownCodes.append(code);
        }
    } else {
        data.shownCodes = data.myCodes;
    }
    return data;
}

RateHistoryData RateHistoryData::loadRates(const AppServices& services, RateHistoryData data) {
    // Unlike the database, sign-in and rate services, the clock is used without a check, so it
    // must be set.
    const QDateTime now = services.clock->nowDateTime();
    data.days = lastTradingDays(now.date());
    // The seven look-ups run at once; each may walk back and fetch on its own.
    std::vector<std::future<DatedRateTable>> tables;
    tables.reserve(data.days.size());
    for (const QDate& day : data.days) {
        // Each task works on its own copies; the shared pointer keeps the rate service alive until
        // the task ends.
        std::shared_ptr<ExchangeRateService> rates = services.rates;
        const QDateTime when(day, now.time(), now.timeSpec());
        const QString home = data.homeCurrency;
        tables.push_back(std::async(std::launch::async, [rates, when, home] {
            return rates ? rates->getDatedRatesForDateBatch(when, home) : DatedRateTable{};
        }));
    }
    QList<DatedRateTable> results;
    // Results are taken in launch order, not in order of completion, which keeps them aligned with
    // days. If a look-up threw, get throws it again here and the load fails as a whole.
    for (auto& table : tables) results.append(table.get());
    data.rates.clear();
    data.publishedDays.clear();
    for (const DatedRateTable& table : results) data.publishedDays.append(table.day);
    for (const QString& code : data.shownCodes) {
        // A row gets one entry per day even where the code is missing from a table, so an index
        // into days also fits the row.
        QList<std::optional<double>> row;
        for (const DatedRateTable& table : results) {
            row.append(table.rates.contains(code) ? std::optional<double>(table.rates.value(code))
                                                  : std::nullopt);
        }
        data.rates.insert(code, row);
    }
    return data;
}

bool RateHistoryData::isCarriedForward(int dayIndex) const {
    // Before loadRates has run, both lists are empty and every index gives false.
    if (dayIndex < 0 || dayIndex >= days.size() || dayIndex >= publishedDays.size()) return false;
    const QDate published = publishedDays.at(dayIndex);
    return published.isValid() && published != days.at(dayIndex);
}

QString RateHistoryData::waitingText() const {
    if (shownCodes.size() > 3)
        return QStringLiteral("Fetching the %1 history of %2 currencies\u2026")
            .arg(homeCurrency)
            .arg(shownCodes.size());
    return QStringLiteral("Fetching %1 \u2192 %2 history\u2026")
        .arg(homeCurrency, shownCodes.join(QStringLiteral(", ")));
}

QList<QDate> RateHistoryData::lastTradingDays(const QDate& today) {
    QList<QDate> days;
    // Starting on a Sunday, this collects Friday back to Monday, then Friday and Thursday of the
    // week before.
    for (QDate day = today; days.size() < 7; day = day.addDays(-1)) {
        if (day.dayOfWeek() < 6) days.append(day);
    }
    return days;
}

QString RateHistoryData::dayLabel(const QDate& day) {
    return english().toString(day, QStringLiteral("ddd\nd MMM"));
}

QString RateHistoryData::formatRate(double rate) {
    // The three fixed decimals guarantee a point, which stops the zero stripping: 100 becomes
    // "100.000", then "100.", then "100". A rate below 0.0005 shows as "0".
    QString text = english().toString(std::round(rate * 1000.0) / 1000.0, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QStringList RateHistoryData::filtered(const QString& filter) const {
    const QString query = filter.trimmed().toLower();
    if (query.isEmpty()) return shownCodes;
    QStringList result;
    for (const QString& code : shownCodes) {
        const Currency currency = currencyFromCodeOrDefault(code);
        // An unknown code yields some default currency. Its name is ignored, or a search for that
        // name would also find the unknown code.
        const QString name = currency.code == code ? currency.name : QString();
        if (code.toLower().contains(query) || name.toLower().contains(query)) result.append(code);
    }
    return result;
}

}  // namespace quorvel
