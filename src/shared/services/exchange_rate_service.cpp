/*
 * Finds exchange rates day by day in a shared document cache and, when a day is absent, expired or
 * incomplete, asks two HTTP services and stores the merged answer. Tables hold units per one GBP,
 * so a rate between two codes is the quotient of two entries. The public look-ups walk back from a
 * starting day, skip weekends and stop at the first day that gives a usable figure. _fetchAndCache
 * is the one path that writes, and it reads the stored day first because its write carries the
 * merged table. Exceptions inside the look-ups are logged and become an empty result through
 * guarded.
 */
#include "shared/services/exchange_rate_service.h"

#include "shared/platform/app_config.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <cmath>
#include <exception>
#include <future>
#include <system_error>

namespace quorvel {

namespace {

// These spans count calendar days, the starting day included, and weekends are skipped within
// them: 7 days give 5 look-ups, 14 give 10 and 30 give 20 to 22.
constexpr int kLookBackDays = 7;
constexpr int kStaleLookBackDays = 30;
constexpr int kBackfillDays = 14;
constexpr qint64 kMicrosPerHour = 3'600'000'000LL;
// Past this age a rates document is fetched again, yet _readCacheRates still serves it as a
// fallback.
constexpr qint64 kCacheLifeMicros = 30LL * 24 * kMicrosPerHour;  // 2,592,000 s
// The marker for today is believed for a shorter time, because a table may still appear later in
// the day.
constexpr qint64 kNoDataLifeTodayMicros = 2 * kMicrosPerHour;
constexpr qint64 kNoDataLifeOtherDayMicros = 24 * kMicrosPerHour;

const QString kGbp = QStringLiteral("GBP");

void logFailure(const char* operation, const QString& error) {
    qDebug().noquote() << QStringLiteral("ExchangeRateService.%1: %2").arg(QLatin1String(operation), error);
}

// Runs a public operation so that nothing escapes it: any exception ends in the fallback.
template <typename Result, typename Body>
Result guarded(const char* operation, Result fallback, Body&& body) noexcept {
    // The function is noexcept, so an exception that got past the handlers would end the program.
    // The catch-all is needed for thrown types that do not derive from std::exception.
    try {
        return body();
    } catch (const std::exception& error) {
        logFailure(operation, QString::fromUtf8(error.what()));
    } catch (...) {
        logFailure(operation, QStringLiteral("unknown error"));
    }
    return fallback;
}

// Qt numbers Monday 1 to Sunday 7. An invalid date gives 0 and would pass for a weekday, so
// look-ups that take a caller's date check isValid() before they walk.
bool isWeekend(const QDateTime& day) { return day.date().dayOfWeek() >= 6; }

// A rate a division can rely on: a finite, positive number.
bool usableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// All or nothing: an empty object, or a single entry that is not a number, rejects the whole
// answer. With upperCaseCodes, {"usd": 1.25} becomes USD 1.25, the form that the code lists and
// the cache use. Zero and negative numbers pass here and are caught where a rate is divided.
std::optional<RateTable> decodeRatesObject(const QJsonValue& value, bool upperCaseCodes) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (object.isEmpty()) return std::nullopt;
    RateTable table;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isDouble()) return std::nullopt;
        table.insert(upperCaseCodes ? it.key().toUpper() : it.key(), it.value().toDouble());
    }
    return table;
}

// Valid JSON whose top level is an array is refused as well. _getJson relies on this to tell a
// service's answer from some other page.
std::optional<QJsonObject> decodeObject(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// The "rates" map of a cache document, numbers as floating point; none when absent or not a map.
std::optional<RateTable> storedRates(const ValueMap& data) {
    const Value& rates = data.value(QStringLiteral("rates"));
    if (!rates.isMap()) return std::nullopt;
    RateTable table;
    for (const auto& [code, value] : rates.toMap()) {
        // Unlike the decoding of a service's answer, a bad entry is dropped and the rest kept. The
        // table can therefore come back empty, which is not the same as none.
        if (value.isNumber()) table.insert(code, value.toDouble());
    }
    return table;
}

bool isNoDataMarker(const ValueMap& data) { return data.value(QStringLiteral("noData")).toBool(false); }

// A value that holds no timestamp counts as not later, so a document without a readable expiry is
// treated as expired. So is one whose expiry equals the present moment.
bool isLaterThan(const Value& value, Timestamp now) {
    const std::optional<Timestamp> time = value.toTimestamp();
    return time.has_value() && *time > now;
}

// Complete: the primary source answered for the day (one of its codes is there) and so did the supplemental
// one. A day holding only the supplemental codes is asked again, so it heals once the primary is back.
bool isComplete(const RateTable& table) {
    for (const QString& code : ExchangeRateService::supplementalCodes()) {
        if (!table.contains(code)) return false;
    }
    // One code is enough here, while the loop above wants all of its codes: AED, MDL, UAH and USD
    // make a complete day, but AED, MDL and USD do not.
    for (const QString& code : ExchangeRateService::frankfurterCodes()) {
        if (table.contains(code)) return true;
    }
    return false;
}

// Callers append a path that starts with a slash, so "base//" must become "base" first to avoid
// doubled slashes. An empty string comes back unchanged.
QString withoutTrailingSlashes(QString url) {
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

}  // namespace

QString rateQualityText(RateQuality quality) {
    switch (quality) {
        case RateQuality::live:
            return QStringLiteral("RateQuality.live");
        case RateQuality::cached:
            return QStringLiteral("RateQuality.cached");
        case RateQuality::stale:
            return QStringLiteral("RateQuality.stale");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return {};
}

ExchangeRateSources ExchangeRateSources::fromAppConfig() {
    // An empty setting counts as unset.
    auto setting = [](const char* key, const char* fallback) {
        // Trimming comes before the test, so a setting made of blanks also falls back to the
        // default.
        const QString value = AppConfig::string(QString::fromLatin1(key), QString()).trimmed();
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    ExchangeRateSources sources;
    sources.frankfurterBaseUrl = setting(kFrankfurterKey, kDefaultFrankfurter);
    sources.supplementalUrlTemplate = setting(kSupplementalKey, kDefaultSupplemental);
    return sources;
}

ExchangeRateService::ExchangeRateService(Options options) : options_(std::move(options)) {
    // A caller can pass a null clock explicitly. Replacing it here lets the other methods
    // dereference options_.clock without a check. The database and isOnline may stay empty: then
    // nothing is cached, or the service counts as online.
    if (!options_.clock) options_.clock = Clock::system();
}

// Besides making a code known, this list decides whether a stored day counts as answered by the
// primary source, in isComplete and in latestRates.
const QStringList& ExchangeRateService::frankfurterCodes() {
    static const QStringList codes = {
        QStringLiteral("AUD"), QStringLiteral("BRL"), QStringLiteral("CAD"), QStringLiteral("CHF"),
        QStringLiteral("CNY"), QStringLiteral("CZK"), QStringLiteral("DKK"), QStringLiteral("EUR"),
        QStringLiteral("HKD"), QStringLiteral("HUF"), QStringLiteral("IDR"), QStringLiteral("ILS"),
        QStringLiteral("INR"), QStringLiteral("ISK"), QStringLiteral("JPY"), QStringLiteral("KRW"),
        QStringLiteral("MXN"), QStringLiteral("MYR"), QStringLiteral("NOK"), QStringLiteral("NZD"),
        QStringLiteral("PHP"), QStringLiteral("PLN"), QStringLiteral("RON"), QStringLiteral("SEK"),
        QStringLiteral("SGD"), QStringLiteral("THB"), QStringLiteral("TRY"), QStringLiteral("USD"),
        QStringLiteral("ZAR"),
    };
    return codes;
}

// Adding a code here makes each cached day that lacks it incomplete, so such days are fetched
// again on their next look-up. _fetchAndCache copies just these codes out of the supplemental
// answer.
const QStringList& ExchangeRateService::supplementalCodes() {
    static const QStringList codes = {QStringLiteral("AED"), QStringLiteral("MDL"), QStringLiteral("UAH")};
    return codes;
}

// The comparison is case-sensitive: "USD" is known, "usd" is not.
bool ExchangeRateService::isKnown(const QString& code) {
    return code == kGbp || frankfurterCodes().contains(code) || supplementalCodes().contains(code);
}

// Equal codes are supported even when unknown, since their rate is 1 without any table.
bool ExchangeRateService::isSupportedPair(const QString& from, const QString& to) {
    return from == to || (isKnown(from) && isKnown(to));
}

// The key serves as the cache document's id and as the date in both services' addresses. Month and
// day are padded to two digits, as in 03 and 07; another format would no longer find the days
// already stored.
QString ExchangeRateService::dateKey(const QDateTime& date) {
    const QDate day = date.date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

std::optional<double> ExchangeRateService::pairRate(const RateTable& table, const QString& from,
                                                    const QString& to) {
    // GBP is answered before the table is searched, because tables per GBP do not hold it. Equal
    // codes get no special treatment: one missing from the table gives none, so the rate look-ups
    // answer equal pairs with 1 before they come here.
    auto rateOf = [&table](const QString& code) -> std::optional<double> {
        if (code == kGbp) return 1.0;
        const auto it = table.constFind(code);
        if (it == table.constEnd()) return std::nullopt;
        return *it;
    };
    const std::optional<double> fromRate = rateOf(from);
    const std::optional<double> toRate = rateOf(to);
    // A zero, negative or non-finite entry would turn into a zero or infinite pair rate.
    if (!fromRate || !toRate || !usableRate(*fromRate) || !usableRate(*toRate)) return std::nullopt;
    // With USD at 1.25 and EUR at 1.20 per GBP, USD to EUR is 1.20 / 1.25 = 0.96.
    const double rate = *toRate / *fromRate;
    // Two usable rates can still have an unusable quotient: 1e300 / 1e-300 overflows to infinity,
    // and the reverse underflows to zero.
    if (!usableRate(rate)) return std::nullopt;
    return rate;
}

std::optional<RateTable> ExchangeRateService::_parseJson(const QByteArray& body) {
    const std::optional<QJsonObject> object = decodeObject(body);
    if (!object) return std::nullopt;
    return decodeRatesObject(object->value(QStringLiteral("rates")), false);
}

// This table sits under "gbp" and its codes are raised to upper case. It is returned whole;
// narrowing it to the supplemental codes is left to _fetchAndCache.
std::optional<RateTable> ExchangeRateService::_parseSupplementalJson(const QByteArray& body) {
    const std::optional<QJsonObject> object = decodeObject(body);
    if (!object) return std::nullopt;
    return decodeRatesObject(object->value(QStringLiteral("gbp")), true);
}

// Without a callback the service counts as online; a callback that throws counts as offline.
bool ExchangeRateService::_online() const {
    if (!options_.isOnline) return true;
    try {
        return options_.isOnline();
    } catch (...) {
        return false;
    }
}

QDateTime ExchangeRateService::_now() const { return options_.clock->nowDateTime(); }

ExchangeRateService::SourceReply ExchangeRateService::_getJson(
    const char* operation, const QString& url, std::optional<RateTable> (*parse)(const QByteArray&)) const {
    // An empty reply has answered == false, so being offline is never taken for the source having
    // no data.
    if (!_online()) return {};
    HttpRequest request;
    request.url = url;
    request.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    request.timeout = options_.requestTimeout;
    request.connectTimeout = options_.requestTimeout;
    const HttpResult result = http_.get(request);
    if (!result.ok()) {
        logFailure(operation, result.error);
        return {};
    }
    const int status = result.response->status;
    if (status == 200) {
        const QByteArray body = result.response->bodyAsUtf8();
        // A body that is not JSON at all (a captive portal's page) is not the service speaking.
        if (!decodeObject(body)) return {};
        // The flag is true even when parse finds no table: {"rates": {}} is an answer that says
        // the day has nothing.
        return {parse(body), true};
    }
    // The service refusing the day says it has no data; its own trouble or a rate limit says nothing.
    const bool refusal = status >= 400 && status < 500 && status != 408 && status != 429;
    // A 404 thus counts as an answer without a table, whereas 408, 429 and 503 leave the flag
    // false and cannot lead to a no-data marker.
    return {std::nullopt, refusal};
}

ExchangeRateService::SourceReply ExchangeRateService::_fetchFromFrankfurter(const QDateTime& day) const {
    const QString url = withoutTrailingSlashes(options_.sources.frankfurterBaseUrl) + QStringLiteral("/v1/") +
                        dateKey(day) + QStringLiteral("?from=GBP");
    return _getJson("_fetchFromFrankfurter", url, &ExchangeRateService::_parseJson);
}

ExchangeRateService::SourceReply ExchangeRateService::_fetchFromSupplemental(const QDateTime& day) const {
    QString base = options_.sources.supplementalUrlTemplate;
    // The date goes in before trailing slashes are cut, so the result is clean even when the
    // placeholder ends the template.
    base.replace(QStringLiteral("{date}"), dateKey(day));
    const QString url = withoutTrailingSlashes(base) + QStringLiteral("/v1/currencies/gbp.json");
    return _getJson("_fetchFromSupplemental", url, &ExchangeRateService::_parseSupplementalJson);
}

std::optional<RateTable> ExchangeRateService::_fetchTargetedRates(const QDateTime& day, const QString& from,
                                                                  const QString& to) const {
    if (!_online()) return std::nullopt;
    // One supplemental code is enough to choose this source, and its table is used whole: for AED
    // to USD both entries come from the same answer.
    if (supplementalCodes().contains(from) || supplementalCodes().contains(to))
        return _fetchFromSupplemental(day).table;
    QStringList codes;
    // GBP is the base and needs no asking, so USD to GBP requests USD alone. The list cannot end
    // up empty, because fetchRateForForm answers equal codes beforehand.
    for (const QString& code : {from, to}) {
        if (code != kGbp && !codes.contains(code))
            codes.append(QString::fromLatin1(QUrl::toPercentEncoding(code)));
    }
    const QString url = withoutTrailingSlashes(options_.sources.frankfurterBaseUrl) + QStringLiteral("/v1/") +
                        dateKey(day) + QStringLiteral("?from=GBP&to=") + codes.join(QLatin1Char(','));
    // This table was asked for at most two codes and must not be cached as a day: a single primary
    // code satisfies isComplete, so once joined with stored supplemental codes it would pass for a
    // full day.
    return _getJson("_fetchTargetedRates", url, &ExchangeRateService::_parseJson).table;
}

// No database and a failed read both give none, which _currentRates treats like a day that was
// never stored, and fetches.
std::optional<DocumentSnapshot> ExchangeRateService::_readDay(const QDateTime& day) const {
    if (!options_.database) return std::nullopt;
    try {
        return options_.database->collection(QString::fromLatin1(kCollection))
            .doc(dateKey(day))
            .get(Source::ServerWithCacheFallback);
    } catch (const std::exception& error) {
        logFailure("_readDay", QString::fromUtf8(error.what()));
    } catch (...) {
        logFailure("_readDay", QStringLiteral("unknown error"));
    }
    return std::nullopt;
}

// A failed write is logged and goes no further, so _fetchAndCache can still hand its caller the
// rates it has just received.
void ExchangeRateService::_writeDay(const QDateTime& day, const ValueMap& data) const {
    if (!options_.database) return;
    try {
        options_.database->collection(QString::fromLatin1(kCollection)).doc(dateKey(day)).set(data);
    } catch (const std::exception& error) {
        logFailure("_fetchAndCache", QString::fromUtf8(error.what()));
    } catch (...) {
        logFailure("_fetchAndCache", QStringLiteral("unknown error"));
    }
}

std::optional<RateTable> ExchangeRateService::_fetchAndCache(const QDateTime& day) const {
    // Offline, both sources are skipped: that says nothing about the day, so no marker is written that would
    // keep the day from being fetched once the connection is back.
    if (!_online()) return std::nullopt;

    const Timestamp now = options_.clock->now();
    // Only the length of a no-data marker's life depends on this. Comparing keys leaves the time
    // of day out.
    const bool isToday = dateKey(day) == dateKey(now.toDateTime());

    // Both sources at once, joined before anything is written.
    SourceReply supplemental;
    std::future<SourceReply> pending;
    try {
        // Capturing this is sound even if the primary fetch below throws: the destructor of a
        // future from std::async with launch::async waits for the task to end.
        pending = std::async(std::launch::async, [this, day] { return _fetchFromSupplemental(day); });
    } catch (const std::system_error&) {
        supplemental = _fetchFromSupplemental(day);  // no thread to spare: one after the other
    }
    const SourceReply primary = _fetchFromFrankfurter(day);
    // The future is not valid when no thread could be started; the supplemental reply was then
    // already fetched in the handler above.
    if (pending.valid()) {
        try {
            supplemental = pending.get();
        } catch (...) {
            // An exception from the worker resurfaces in get(). It counts as no answer, so it
            // cannot help to write a no-data marker.
            supplemental = SourceReply{};
        }
    }

    // The cache is shared by everyone on the database: what it already holds for the day is kept, and the
    // fresh answers are laid over it, so a failing source never takes rates away.
    const std::optional<RateTable> stored = _readCacheRates(day);
    const bool primaryHasRates = primary.table && !primary.table->isEmpty();
    bool supplementalHasRates = false;
    // For example, with USD 1.25 and AED 4.60 stored, a fresh primary answer of USD 1.27 and EUR
    // 1.20 and no supplemental one, the result is AED 4.60, EUR 1.20 and USD 1.27.
    RateTable result = stored.value_or(RateTable{});
    if (primaryHasRates) {
        for (auto it = primary.table->constBegin(); it != primary.table->constEnd(); ++it)
            result.insert(it.key(), it.value());
    }
    if (supplemental.table) {
        // Only these codes are taken, so the supplemental source never overrides a primary figure.
        // An answer with none of them leaves supplementalHasRates false.
        for (const QString& code : supplementalCodes()) {
            const auto it = supplemental.table->constFind(code);
            if (it == supplemental.table->constEnd()) continue;
            result.insert(code, *it);
            supplementalHasRates = true;
        }
    }

    const Timestamp expiresAt = Timestamp::fromMicros(now.micros + kCacheLifeMicros);
    if (!primaryHasRates && !supplementalHasRates) {
        // Only both services saying they have nothing makes a no-data marker, and never over stored rates.
        if (primary.answered && supplemental.answered && result.isEmpty()) {
            // The marker lasts 7,200 s for today and 86,400 s for another day. _currentRates
            // judges it by noDataExpiresAt, not by expiresAt.
            const qint64 noDataLife = isToday ? kNoDataLifeTodayMicros : kNoDataLifeOtherDayMicros;
            _writeDay(day, ValueMap{
                               {QStringLiteral("noData"), Value(true)},
                               {QStringLiteral("noDataExpiresAt"),
                                Value(Timestamp::fromMicros(now.micros + noDataLife))},
                               {QStringLiteral("expiresAt"), Value(expiresAt)},
                           });
        }
        // None is returned even when the day has stored rates. getBestRate and latestRates reach
        // those afterwards through _readCacheRates.
        return std::nullopt;
    }

    ValueMap rates;
    for (auto it = result.constBegin(); it != result.constEnd(); ++it)
        rates.insert(it.key(), Value(it.value()));
    _writeDay(day, ValueMap{
                       {QStringLiteral("rates"), Value(std::move(rates))},
                       {QStringLiteral("noData"), Value(false)},
                       {QStringLiteral("fetchedAt"), Value::serverTimestamp()},
                       {QStringLiteral("expiresAt"), Value(expiresAt)},
                   });
    return result;
}

bool ExchangeRateService::_isCurrentAndComplete(const std::optional<DocumentSnapshot>& snapshot) const {
    if (!snapshot || !snapshot->exists() || isNoDataMarker(snapshot->data())) return false;
    const std::optional<RateTable> rates = storedRates(snapshot->data());
    return rates && isComplete(*rates) &&
           isLaterThan(snapshot->data().value(QStringLiteral("expiresAt")), options_.clock->now());
}

// A live marker ends the look-up without a request, unless honourNoData is false. A current,
// complete document is returned as stored. Anything else, including an expired marker or a day
// that lacks a source, goes on to _fetchAndCache.
std::optional<RateTable> ExchangeRateService::_currentRates(const QDateTime& day, bool honourNoData) const {
    const std::optional<DocumentSnapshot> snapshot = _readDay(day);
    if (snapshot && snapshot->exists()) {
        const ValueMap& data = snapshot->data();
        if (isNoDataMarker(data)) {
            if (honourNoData &&
                isLaterThan(data.value(QStringLiteral("noDataExpiresAt")), options_.clock->now()))
                return std::nullopt;
        } else if (_isCurrentAndComplete(snapshot)) {
            return storedRates(data);
        }
    }
    return _fetchAndCache(day);
}

std::optional<RateTable> ExchangeRateService::_getRatesForDate(const QDateTime& day) const {
    return _currentRates(day, true);
}

std::optional<RateTable> ExchangeRateService::_getRatesForDateIgnoringNoData(const QDateTime& day) const {
    return _currentRates(day, false);
}

// Expiry and completeness are left unchecked on purpose of use as a fallback, and no service is
// asked. The table may be partial or empty, so callers must test for the codes they need.
std::optional<RateTable> ExchangeRateService::_readCacheRates(const QDateTime& day) const {
    const std::optional<DocumentSnapshot> snapshot = _readDay(day);
    if (!snapshot || !snapshot->exists() || isNoDataMarker(snapshot->data())) return std::nullopt;
    return storedRates(snapshot->data());
}

// The walk starts at today again, because a day that could not be refreshed may still hold older
// stored rates. Newest comes first, so the first day with both codes wins; a day without the pair
// does not stop the search.
std::optional<BestRate> ExchangeRateService::_getStaleRate(const QString& from, const QString& to) const {
    const QDateTime today = _now();
    for (int i = 0; i < kStaleLookBackDays; ++i) {
        const QDateTime day = today.addDays(-i);
        if (isWeekend(day)) continue;
        const std::optional<RateTable> rates = _readCacheRates(day);
        if (!rates) continue;
        if (const std::optional<double> rate = pairRate(*rates, from, to))
            return BestRate{RateQuality::stale, *rate, day};
    }
    return std::nullopt;
}

std::optional<DatedRate> ExchangeRateService::_rateForDate(const QDateTime& date, const QString& from,
                                                           const QString& to, bool honourNoData) const {
    // This comes before the checks below, so equal codes get 1 even when they are unknown or the
    // date is invalid.
    if (from == to) return DatedRate{1.0, date};
    if (!isKnown(from) || !isKnown(to) || !date.isValid()) return std::nullopt;
    // Asked on a Sunday, the loop skips Sunday and Saturday, tries Friday first and ends at
    // Monday. The result carries the day that matched, not the day asked for.
    for (int i = 0; i < kLookBackDays; ++i) {
        const QDateTime day = date.addDays(-i);
        if (isWeekend(day)) continue;
        const std::optional<RateTable> rates = _currentRates(day, honourNoData);
        if (!rates) continue;
        if (const std::optional<double> rate = pairRate(*rates, from, to)) return DatedRate{*rate, day};
    }
    return std::nullopt;
}

std::optional<DatedRate> ExchangeRateService::getRateForDate(const QDateTime& date, const QString& from,
                                                             const QString& to) const {
    return guarded("getRateForDate", std::optional<DatedRate>{},
                   [&]() -> std::optional<DatedRate> { return _rateForDate(date, from, to, true); });
}

std::optional<BestRate> ExchangeRateService::_bestRate(const QString& from, const QString& to,
                                                       bool honourNoData) const {
    const QDateTime now = _now();
    if (from == to) return BestRate{RateQuality::live, 1.0, now};
    if (!isSupportedPair(from, to)) return std::nullopt;
    // Live covers an unexpired cached table as well as a fresh fetch, and the day found may be an
    // earlier weekday.
    if (const std::optional<DatedRate> found = _rateForDate(now, from, to, honourNoData))
        return BestRate{RateQuality::live, found->rate, found->rateDate};
    return _getStaleRate(from, to);
}

std::optional<BestRate> ExchangeRateService::getBestRate(const QString& from, const QString& to) const {
    return guarded("getBestRate", std::optional<BestRate>{},
                   [&]() -> std::optional<BestRate> { return _bestRate(from, to, true); });
}

// Only no-data markers are bypassed; a current, complete cached day is still used without a new
// request.
std::optional<BestRate> ExchangeRateService::refreshBestRate(const QString& from, const QString& to) const {
    return guarded("refreshBestRate", std::optional<BestRate>{},
                   [&]() -> std::optional<BestRate> { return _bestRate(from, to, false); });
}

std::optional<DatedRate> ExchangeRateService::fetchRateForForm(const QDateTime& date, const QString& from,
                                                               const QString& to) const {
    return guarded("fetchRateForForm", std::optional<DatedRate>{}, [&]() -> std::optional<DatedRate> {
        if (from == to) return DatedRate{1.0, date};
        if (!isSupportedPair(from, to) || !date.isValid()) return std::nullopt;
        for (int i = 0; i < kLookBackDays; ++i) {
            const QDateTime day = date.addDays(-i);
            if (isWeekend(day)) continue;
            // Any stored figure is preferred to a request, expired or not. A no-data marker reads
            // as none here, so that day is asked again below.
            if (const std::optional<RateTable> cached = _readCacheRates(day)) {
                if (const std::optional<double> rate = pairRate(*cached, from, to))
                    return DatedRate{*rate, day};
            }
            // Each weekday without a usable cached pair costs one request, so a call can make up
            // to five, one after another.
            if (const std::optional<RateTable> fetched = _fetchTargetedRates(day, from, to)) {
                if (const std::optional<double> rate = pairRate(*fetched, from, to))
                    return DatedRate{*rate, day};
            }
        }
        return std::nullopt;
    });
}

RateTable ExchangeRateService::getRatesForDateBatch(const QDateTime& date, const QString& base) const {
    return getDatedRatesForDateBatch(date, base).rates;
}

DatedRateTable ExchangeRateService::getDatedRatesForDateBatch(const QDateTime& date,
                                                              const QString& base) const {
    return guarded("getRatesForDateBatch", DatedRateTable{}, [&]() -> DatedRateTable {
        if (!date.isValid()) return {};
        for (int i = 0; i < kLookBackDays; ++i) {
            const QDateTime day = date.addDays(-i);
            if (isWeekend(day)) continue;
            // No-data markers are ignored here, so marked days are fetched again on each call.
            const std::optional<RateTable> rates = _getRatesForDateIgnoringNoData(day);
            if (!rates || rates->isEmpty()) continue;
            const QDate published = QDate::fromString(dateKey(day), Qt::ISODate);
            if (base == kGbp) return DatedRateTable{*rates, published};
            const auto baseEntry = rates->constFind(base);
            // A day that lacks the base is passed over, and an earlier weekday may still have it.
            if (baseEntry == rates->constEnd() || !usableRate(*baseEntry)) continue;

            const double baseRate = *baseEntry;
            RateTable rebased;
            // With base USD at 1.25, GBP becomes 1 / 1.25 = 0.8 and EUR at 1.20 becomes 0.96. The
            // rebased table holds GBP and leaves out the base, whereas the stored one leaves out
            // GBP.
            rebased.insert(kGbp, 1.0 / baseRate);
            for (auto it = rates->constBegin(); it != rates->constEnd(); ++it) {
                if (it.key() == base) continue;
                rebased.insert(it.key(), it.value() / baseRate);
            }
            return DatedRateTable{rebased, published};
        }
        return {};
    });
}

RateTable ExchangeRateService::latestRates() const {
    return guarded("latestRates", RateTable{}, [&]() -> RateTable {
        // A day holding only the supplemental codes says little; one the primary answered is wanted.
        auto hasPrimaryRates = [](const std::optional<RateTable>& rates) {
            // None gives false, which is what allows the loops below to dereference rates right
            // after this test.
            if (!rates) return false;
            for (const QString& code : frankfurterCodes()) {
                if (rates->contains(code)) return true;
            }
            return false;
        };
        const QDateTime today = _now();
        for (int i = 0; i < kLookBackDays; ++i) {
            const QDateTime day = today.addDays(-i);
            if (isWeekend(day)) continue;
            const std::optional<RateTable> rates = _currentRates(day, true);
            if (hasPrimaryRates(rates)) return *rates;
        }
        // Reads the store alone, so it can find days whose refresh failed above as well as days
        // beyond the first loop's reach.
        for (int i = 0; i < kStaleLookBackDays; ++i) {
            const QDateTime day = today.addDays(-i);
            if (isWeekend(day)) continue;
            const std::optional<RateTable> rates = _readCacheRates(day);
            if (hasPrimaryRates(rates)) return *rates;
        }
        return {};
    });
}

void ExchangeRateService::backfillRates() const {
    // The clock is read under its own guard; if that fails, the invalid fallback ends the run on
    // the next line.
    const QDateTime today = guarded("backfillRates", QDateTime{}, [&] { return _now(); });
    if (!today.isValid()) return;
    for (int i = 0; i < kBackfillDays; ++i) {
        const QDateTime day = today.addDays(-i);
        if (isWeekend(day)) continue;
        // A failed day is skipped; the next one still gets its turn.
        guarded("backfillRates", 0, [&] {
            // A no-data marker is not current, so a marked day is asked again even while its
            // marker is live.
            if (!_isCurrentAndComplete(_readDay(day))) _fetchAndCache(day);
            // The value is unused; guarded needs a result type that it can return.
            return 0;
        });
    }
}

}  // namespace quorvel
