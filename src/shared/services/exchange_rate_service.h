#pragma once

#include "shared/platform/clock.h"
#include "shared/platform/http_client.h"
#include "shared/store/document_database.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Upper-case currency code to units of that currency per one GBP. Never holds GBP itself.
using RateTable = QMap<QString, double>;

enum class RateQuality { live, cached, stale };

// "RateQuality." followed by the value's name.
QString rateQualityText(RateQuality quality);

// Units of the target currency per unit of the source currency, and the day whose rates gave it.
struct DatedRate {
    double rate = 0.0;
    QDateTime rateDate;
};

// A day's table and the day it was published for: an earlier weekday when the asked day had none.
struct DatedRateTable {
    RateTable rates;
    QDate day;  // invalid when the table is empty
};

struct BestRate {
    RateQuality quality = RateQuality::live;
    double rate = 0.0;
    QDateTime rateDate;
};

// Where the two rate sources live. The supplemental template carries "{date}" where the day's date key goes
// as the dataset's version tag.
struct ExchangeRateSources {
    static constexpr const char* kFrankfurterKey = "rates/frankfurterBaseUrl";
    static constexpr const char* kSupplementalKey = "rates/supplementalUrlTemplate";
    static constexpr const char* kDefaultFrankfurter = "https://api.frankfurter.dev";
    static constexpr const char* kDefaultSupplemental =
        "https://cdn.jsdelivr.net/npm/@fawazahmed0/currency-api@{date}";

    QString frankfurterBaseUrl = QString::fromLatin1(kDefaultFrankfurter);
    QString supplementalUrlTemplate = QString::fromLatin1(kDefaultSupplemental);

    // The addresses from the program's settings, falling back to the public services.
    static ExchangeRateSources fromAppConfig();
};

// Daily exchange rates against GBP from two public services, cached per day in the "exchangeRates" collection
// and shared by every user. Every operation is synchronous and blocking (run it off the UI thread),
// thread-safe, and never throws: any failure ends in no result.
class ExchangeRateService {
  public:
    static constexpr std::chrono::milliseconds kRequestTimeout{std::chrono::seconds(10)};

    struct Options {
        std::shared_ptr<DocumentDatabase> database;
        // Read before every HTTP request; no request goes out while it answers false.
        std::function<bool()> isOnline;
        std::shared_ptr<Clock> clock = Clock::system();
        ExchangeRateSources sources = ExchangeRateSources::fromAppConfig();
        std::chrono::milliseconds requestTimeout = kRequestTimeout;
    };

    explicit ExchangeRateService(Options options);

    // Rate for today (walking back over earlier weekdays), else the newest cached rate of the last 30 days.
    std::optional<BestRate> getBestRate(const QString& from, const QString& to) const;
    // The same look-up for a user who asked for a fresh rate: days the cache marks as having no data are
    // asked again at once.
    std::optional<BestRate> refreshBestRate(const QString& from, const QString& to) const;
    std::optional<DatedRate> getRateForDate(const QDateTime& date, const QString& from,
                                            const QString& to) const;
    // For the expense forms: reads any cached day, else asks the services for just the two codes.
    std::optional<DatedRate> fetchRateForForm(const QDateTime& date, const QString& from,
                                              const QString& to) const;
    // The rates of the nearest weekday with data, expressed per one unit of `base`; empty when none.
    RateTable getRatesForDateBatch(const QDateTime& date, const QString& base) const;
    // The same table with the day whose published rates it holds.
    DatedRateTable getDatedRatesForDateBatch(const QDateTime& date, const QString& base) const;
    // The day's rates per GBP for converting stored amounts: today's (walking back over earlier weekdays),
    // else the newest stored day of the last 30; empty when there is none.
    RateTable latestRates() const;
    // Makes sure the last 14 days' weekdays are cached, newest first.
    void backfillRates() const;
    static bool isSupportedPair(const QString& from, const QString& to);

    static const QStringList& frankfurterCodes();
    static const QStringList& supplementalCodes();
    static bool isKnown(const QString& code);
    // yyyy-MM-dd of the date as seen in its own time zone.
    static QString dateKey(const QDateTime& date);
    // rate(to) / rate(from) with GBP = 1; none when either is missing or the source rate is not usable.
    static std::optional<double> pairRate(const RateTable& table, const QString& from, const QString& to);

    // Decoders of the two services' answers, callable on their own.
    static std::optional<RateTable> _parseJson(const QByteArray& body);
    static std::optional<RateTable> _parseSupplementalJson(const QByteArray& body);

    static constexpr const char* kCollection = "exchangeRates";

  private:
    // A source's reply: its table, and whether the source itself answered (a refusal such as a 404 counts;
    // a network error, time-out, server error or garbled body does not).
    struct SourceReply {
        std::optional<RateTable> table;
        bool answered = false;
    };

    std::optional<BestRate> _bestRate(const QString& from, const QString& to, bool honourNoData) const;
    std::optional<DatedRate> _rateForDate(const QDateTime& date, const QString& from, const QString& to,
                                          bool honourNoData) const;
    SourceReply _fetchFromFrankfurter(const QDateTime& day) const;
    SourceReply _fetchFromSupplemental(const QDateTime& day) const;
    std::optional<RateTable> _fetchTargetedRates(const QDateTime& day, const QString& from,
                                                 const QString& to) const;
    std::optional<RateTable> _fetchAndCache(const QDateTime& day) const;
    std::optional<RateTable> _getRatesForDate(const QDateTime& day) const;
    std::optional<RateTable> _getRatesForDateIgnoringNoData(const QDateTime& day) const;
    std::optional<RateTable> _readCacheRates(const QDateTime& day) const;
    std::optional<BestRate> _getStaleRate(const QString& from, const QString& to) const;

    std::optional<RateTable> _currentRates(const QDateTime& day, bool honourNoData) const;
    // A rates document (not a no-data marker) that has not expired and holds every supplemental code.
    bool _isCurrentAndComplete(const std::optional<DocumentSnapshot>& snapshot) const;
    SourceReply _getJson(const char* operation, const QString& url,
                         std::optional<RateTable> (*parse)(const QByteArray&)) const;
    std::optional<DocumentSnapshot> _readDay(const QDateTime& day) const;
    void _writeDay(const QDateTime& day, const ValueMap& data) const;
    bool _online() const;
    QDateTime _now() const;

    Options options_;
    HttpClient http_;
};

}  // namespace quorvel
