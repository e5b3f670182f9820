/*
 * Exercises the exchange rate look-ups end to end: a service built by the fixture sends real HTTP
 * requests to a local server and caches its answers as one document per day in a SQLite store in a
 * temporary directory. Tests script the server's answers or seed the cache, set a manual clock,
 * call the service, then check the returned rate, the requests that arrived and the document left
 * behind. Clock, store and server are shared by the services a test creates, so state carries from
 * one call to the next through the database. The clock has to be set before the cache is seeded,
 * because seeded expiry times are counted from it. A second, parameterised fixture repeats one
 * recovery scenario for three kinds of outage.
 */
#include "shared/services/exchange_rate_service.h"

#include "shared/platform/app_config.h"
#include "shared/store/sqlite_document_store.h"
#include "support/fixture_http_server.h"

#include "support/faulty_database.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FixtureHttpServer;
using testing::FixtureReply;
using testing::FixtureRequest;
using testing::SilentTcpListener;

// Durations here are in microseconds, the unit of Timestamp::fromMicros, so they can be added
// directly to clock->now().micros.
constexpr qint64 kHour = 3'600'000'000LL;
constexpr qint64 kDay = 24 * kHour;

// The result is in local time. Noon is the default, and since a look-up that walks back keeps the
// time of day, a whole expected rateDate can be compared with day(...) and not just its date.
QDateTime day(int year, int month, int dayOfMonth, int hour = 12) {
    return QDateTime(QDate(year, month, dayOfMonth), QTime(hour, 0));
}

// What the primary service answers for a day: extra members, integers and decimals as the real one sends.
QByteArray primaryBody(const QString& key,
                       const QByteArray& rates = R"({"AUD":1.9,"EUR":1.2,"JPY":190,"USD":1.25})") {
    return R"({"amount":1.0,"base":"GBP","date":")" + key.toUtf8() + R"(","rates":)" + rates + "}";
}

// Codes are lower case here, and eur and usd differ slightly from the primary's 1.2 and 1.25. That
// difference shows which source a result came from: 1.25 means the primary, 1.251 the supplemental
// one.
QByteArray supplementalBody(const QString& key) {
    return R"({"date":")" + key.toUtf8() +
           R"(","gbp":{"aed":4.59,"eur":1.201,"mdl":23,"uah":52.75,"usd":1.251}})";
}

ValueMap ratesMap(std::initializer_list<std::pair<const char*, double>> entries) {
    ValueMap map;
    for (const auto& [code, rate] : entries) map.insert(QString::fromLatin1(code), Value(rate));
    return map;
}

// The smallest kind of table these tests treat as complete: some of the primary's codes plus all
// three supplemental ones, AED, MDL and UAH. Drop one of those three and the service fetches the
// day again, which would break the tests that expect no request.
ValueMap completeRates(double usd = 1.25, double eur = 1.2) {
    return ratesMap({{"EUR", eur}, {"USD", usd}, {"AED", 4.59}, {"MDL", 23.0}, {"UAH", 52.75}});
}

// Gives each test its own server, store and clock. The service reaches the store through a wrapper
// that can be told to fail, while the helpers below use the store directly, so they keep working
// during injected errors and do not disturb the wrapper's read and write counters.
class ExchangeRateServiceTest : public ::testing::Test {
  protected:
    // Runs before each test body. With this default, Monday the 6th is a past day rather than
    // today, which decides how long its no-data marker lives.
    void SetUp() override { clock->set(day(2025, 1, 7, 10)); }  // a Tuesday

    // Builds a new service on each call, so two calls share nothing but the database, the clock
    // and the server. The isOnline callback captures the fixture and reads the flag when it is
    // asked, so a test may switch it after construction; the service must not outlive the fixture.
    ExchangeRateService service(std::chrono::milliseconds timeout = 5s) {
        ExchangeRateService::Options options;
        options.database = database;
        options.isOnline = [this] { return online.load(); };
        options.clock = clock;
        options.sources.frankfurterBaseUrl = server.baseUrl();
        // The template ends in a slash here and has none in the silent-server test. The requested
        // path is expected to hold a single slash before "v1" in spite of it, so the joining of
        // the two parts is covered as well.
        options.sources.supplementalUrlTemplate =
            server.baseUrl() + QStringLiteral("/npm/currency-api@{date}/");
        options.requestTimeout = timeout;
        return ExchangeRateService(std::move(options));
    }

    // The path leaves out the query string. Requests are counted by path, so
    // "/v1/2025-01-03?from=GBP" and the same day with "&to=USD" both count for 2025-01-03; tests
    // that care about the query compare server.targets() instead.
    static QString primaryPath(const QString& key) { return QStringLiteral("/v1/") + key; }
    static QString supplementalPath(const QString& key) {
        return QStringLiteral("/npm/currency-api@%1/v1/currencies/gbp.json").arg(key);
    }
    void servePrimary(const QString& key) { server.serve(primaryPath(key), 200, primaryBody(key)); }
    void serveSupplemental(const QString& key) {
        server.serve(supplementalPath(key), 200, supplementalBody(key));
    }
    // A day that was never served is answered with 404 by both sources, which the service takes as
    // "no rates for this day". Tests make a day empty simply by not calling this for it.
    void serveBoth(const QString& key) {
        servePrimary(key);
        serveSupplemental(key);
    }
    int primaryRequests(const QString& key) const { return server.requestCount(primaryPath(key)); }
    int supplementalRequests(const QString& key) const { return server.requestCount(supplementalPath(key)); }

    // Reads the store itself, past the fault-injecting wrapper, so it shows what was really
    // persisted even while failReads is set.
    DocumentSnapshot cached(const QString& key) {
        return store->doc(QStringLiteral("exchangeRates/") + key).get();
    }
    void writeCache(const QString& key, const ValueMap& data) {
        store->doc(QStringLiteral("exchangeRates/") + key).set(data);
    }
    // Seeds a day in the shape the service itself writes. A negative expiresInMicros makes a
    // document that has already expired: with -kHour and the clock at 10:00, expiresAt is 09:00.
    // Moving the clock after this call changes how old the document looks.
    void writeRates(const QString& key, ValueMap rates, qint64 expiresInMicros = 10 * kDay) {
        writeCache(key, ValueMap{{QStringLiteral("rates"), Value(std::move(rates))},
                                 {QStringLiteral("noData"), Value(false)},
                                 {QStringLiteral("fetchedAt"), Value(clock->now())},
                                 {QStringLiteral("expiresAt"),
                                  Value(Timestamp::fromMicros(clock->now().micros + expiresInMicros))}});
    }

    // The order of these members matters. The store's initialiser uses the directory and the
    // clock, and the database wraps the store, so each must be declared after what it needs.
    // Destruction runs the other way round, which lets go of the store before its temporary
    // directory is removed.
    FixtureHttpServer server;
    // One clock serves the store, the service and the tests, so expected timestamps can be
    // compared for equality instead of within a tolerance.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QTemporaryDir directory;
    std::shared_ptr<DocumentDatabase> store =
        SqliteDocumentStore::open(directory.filePath(QStringLiteral("rates.db")), clock);
    // Passes calls on to the store, counts reads and writes, and fails them on request. This is
    // the database the service is given.
    std::shared_ptr<FaultyDatabase> database = std::make_shared<FaultyDatabase>(store);
    // Atomic because the service's callback may read it on a different thread from the one on
    // which the test sets it.
    std::atomic<bool> online{true};
};

// ---- decoding the services' answers ----

struct ParseCase {
    const char* name;
    QByteArray body;
    // True when the body must yield a table; false when the parser must return nothing, as opposed
    // to an empty table.
    bool expectTable;
};

TEST(ExchangeRateParseTest, PrimaryAnswers) {
    // Being valid JSON is not enough: an empty rates object, or one whose single value is a string
    // or null, also gives no table. Callers can therefore take a table that is present as one that
    // holds rates.
    const ParseCase cases[] = {
        {"full answer with extra members",
         R"({"amount":1.0,"base":"GBP","date":"2025-01-03","rates":{"JPY":190,"USD":1.25}})", true},
        {"empty object", "{}", false},
        {"404 message", R"({"message":"not found"})", false},
        {"rates empty", R"({"rates":{}})", false},
        {"rates an array", R"({"rates":[1,2]})", false},
        {"rate a string", R"({"rates":{"USD":"1.25"}})", false},
        {"rate null", R"({"rates":{"USD":null}})", false},
        {"top level array", R"([{"rates":{"USD":1.25}}])", false},
        {"truncated", R"({"rates":{"USD":1.2)", false},
        {"empty body", "", false},
        {"html error page", "<html><body>502 Bad Gateway</body></html>", false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RateTable> table = ExchangeRateService::_parseJson(c.body);
        EXPECT_EQ(table.has_value(), c.expectTable);
    }
    // Parses the first case again to check its contents, so the full answer must stay at index 0.
    // The integer 190 has to come out as the double 190.0 next to the decimal 1.25.
    const std::optional<RateTable> table = ExchangeRateService::_parseJson(cases[0].body);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (RateTable{{QStringLiteral("JPY"), 190.0}, {QStringLiteral("USD"), 1.25}}));
}

TEST(ExchangeRateParseTest, SupplementalAnswers) {
    // The rates sit under "gbp" here, and a body in the primary's shape is refused, so the two
    // parsers cannot stand in for each other. The garbage case starts with bytes that are not
    // valid UTF-8.
    const ParseCase cases[] = {
        {"full answer", R"({"date":"2025-01-03","gbp":{"aed":4.59,"mdl":23,"uah":52.75}})", true},
        {"empty object", "{}", false},
        {"404 message", R"({"message":"Couldn't find the requested file"})", false},
        {"gbp empty", R"({"gbp":{}})", false},
        {"gbp a number", R"({"gbp":1})", false},
        {"rate a bool", R"({"gbp":{"usd":true}})", false},
        {"only primary shape", R"({"rates":{"USD":1.25}})", false},
        {"garbage", "\xff\xfe{", false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExchangeRateService::_parseSupplementalJson(c.body).has_value(), c.expectTable);
    }
    const std::optional<RateTable> table = ExchangeRateService::_parseSupplementalJson(cases[0].body);
    ASSERT_TRUE(table);
    // Codes are turned to upper case while parsing: "aed" in the body becomes the key "AED".
    // Without that, the supplemental rates would not match the codes used in look-ups and in the
    // cache.
    EXPECT_EQ(*table, (RateTable{{QStringLiteral("AED"), 4.59},
                                 {QStringLiteral("MDL"), 23.0},
                                 {QStringLiteral("UAH"), 52.75}}));
}

// ---- pure helpers ----

TEST(ExchangeRateHelpersTest, PairRateFromATable) {
    // Rates are units per pound, and GBP itself is not in the table but counts as 1. A pair is the
    // target's rate divided by the source's: USD to EUR is 1.2 / 1.25 = 0.96, USD to GBP is 1 /
    // 1.25 = 0.8. Zero and negative entries are there to show that they are treated like missing
    // ones.
    const RateTable table{{QStringLiteral("USD"), 1.25},
                          {QStringLiteral("EUR"), 1.2},
                          {QStringLiteral("ZAR"), 0.0},
                          {QStringLiteral("HUF"), -3.0}};
    struct Case {
        const char* from;
        const char* to;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"GBP", "USD", 1.25},         {"USD", "GBP", 1.0 / 1.25},   {"USD", "EUR", 1.2 / 1.25},
        {"GBP", "JPY", std::nullopt}, {"JPY", "USD", std::nullopt}, {"ZAR", "USD", std::nullopt},
        {"USD", "ZAR", std::nullopt}, {"HUF", "USD", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "->" + c.to);
        const std::optional<double> rate =
            ExchangeRateService::pairRate(table, QString::fromLatin1(c.from), QString::fromLatin1(c.to));
        // Has to be an ASSERT: it makes sure that expected holds a value whenever rate does, so
        // the dereference of both below is valid.
        ASSERT_EQ(rate.has_value(), c.expected.has_value());
        if (rate) {
            EXPECT_DOUBLE_EQ(*rate, *c.expected);
        }
    }
}

TEST(ExchangeRateHelpersTest, KnownCurrenciesAndSupportedPairs) {
    EXPECT_EQ(ExchangeRateService::frankfurterCodes().size(), 29);
    // The list is compared in order, so sorting it differently would fail here as well as adding a
    // code.
    EXPECT_EQ(ExchangeRateService::supplementalCodes(),
              (QStringList{QStringLiteral("AED"), QStringLiteral("MDL"), QStringLiteral("UAH")}));
    struct Case {
        const char* from;
        const char* to;
        bool supported;
    };
    // Two equal codes count as supported even when the code is unknown, as with XYZ, because such
    // a pair needs no rate. Otherwise both codes must be known, and the comparison is
    // case-sensitive: "usd" is refused.
    const Case cases[] = {{"GBP", "USD", true},  {"UAH", "ZAR", true},  {"XYZ", "XYZ", true},
                          {"GBP", "XYZ", false}, {"BGN", "EUR", false}, {"usd", "GBP", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "->" + c.to);
        EXPECT_EQ(
            ExchangeRateService::isSupportedPair(QString::fromLatin1(c.from), QString::fromLatin1(c.to)),
            c.supported);
    }
}

TEST(ExchangeRateHelpersTest, DateKeyUsesTheDateInItsOwnTimeZone) {
    EXPECT_EQ(ExchangeRateService::dateKey(QDateTime(QDate(2024, 3, 7), QTime(9, 30))),
              QStringLiteral("2024-03-07"));
    EXPECT_EQ(ExchangeRateService::dateKey(QDateTime(QDate(2024, 12, 31), QTime(23, 59), Qt::UTC)),
              QStringLiteral("2024-12-31"));
    // 23:30 UTC shifted to an offset of 3600 seconds reads 00:30 on the next day, so the key
    // becomes 2024-03-08. Converting to UTC before formatting would file the rates under the 7th.
    const QDateTime utcEvening(QDate(2024, 3, 7), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(ExchangeRateService::dateKey(utcEvening.toOffsetFromUtc(3600)), QStringLiteral("2024-03-08"));
}

TEST(ExchangeRateHelpersTest, QualityTextForm) {
    EXPECT_EQ(rateQualityText(RateQuality::live), QStringLiteral("RateQuality.live"));
    EXPECT_EQ(rateQualityText(RateQuality::cached), QStringLiteral("RateQuality.cached"));
    EXPECT_EQ(rateQualityText(RateQuality::stale), QStringLiteral("RateQuality.stale"));
}

TEST(ExchangeRateHelpersTest, RequestTimeOutDefaultsToTenSeconds) {
    // Two separate defaults are checked, the service's option and the plain HTTP request's, so
    // that changing one without the other is noticed.
    EXPECT_EQ(ExchangeRateService::Options{}.requestTimeout, 10s);
    EXPECT_EQ(HttpRequest{}.timeout, 10s);
}

TEST(ExchangeRateHelpersTest, SourceAddressesComeFromSettingsWithPublicDefaults) {
    // Test mode makes QStandardPaths hand out test directories instead of the user's own. It has
    // to be switched on before the settings path is first asked for, or a path built from those
    // locations would point at the real settings.
    QStandardPaths::setTestModeEnabled(true);
    const QString primaryKey = QString::fromLatin1(ExchangeRateSources::kFrankfurterKey);
    const QString supplementalKey = QString::fromLatin1(ExchangeRateSources::kSupplementalKey);
    // Used before the test, so that values left by an interrupted run do not hide the defaults,
    // and again at the end. The QSettings object lives inside the lambda because its destructor
    // writes pending changes to the file, which must have happened before the sources are read
    // again.
    auto clearSettings = [&] {
        QSettings settings(AppConfig::settingsFilePath(), QSettings::IniFormat);
        settings.remove(primaryKey);
        settings.remove(supplementalKey);
    };
    clearSettings();

    const ExchangeRateSources defaults = ExchangeRateSources::fromAppConfig();
    EXPECT_EQ(defaults.frankfurterBaseUrl, QStringLiteral("https://api.frankfurter.dev"));
    EXPECT_EQ(defaults.supplementalUrlTemplate,
              QStringLiteral("https://cdn.jsdelivr.net/npm/@fawazahmed0/currency-api@{date}"));

    AppConfig::setValue(primaryKey, QStringLiteral("http://127.0.0.1:1"));
    AppConfig::setValue(supplementalKey, QStringLiteral("http://127.0.0.1:2/pkg@{date}"));
    const ExchangeRateSources configured = ExchangeRateSources::fromAppConfig();
    EXPECT_EQ(configured.frankfurterBaseUrl, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(configured.supplementalUrlTemplate, QStringLiteral("http://127.0.0.1:2/pkg@{date}"));

    // A setting that is present but holds a null string falls back to the default address, just
    // like a missing one.
    AppConfig::setValue(primaryKey, QString());
    EXPECT_EQ(ExchangeRateSources::fromAppConfig().frankfurterBaseUrl,
              QStringLiteral("https://api.frankfurter.dev"));
    clearSettings();
}

// ---- the normal look-up ----

TEST_F(ExchangeRateServiceTest, SundayLookupStartsWithFriday) {
    // Weekends are skipped without a request: from Sunday the 5th the look-up goes straight to
    // Friday the 3rd. The result still counts as live, since it was fetched just now, although its
    // date is two days back.
    clock->set(day(2025, 1, 5, 15));  // Sunday
    serveBoth(QStringLiteral("2025-01-03"));

    const std::optional<BestRate> best = service().getBestRate(QStringLiteral("GBP"), QStringLiteral("USD"));

    ASSERT_TRUE(best);
    EXPECT_EQ(best->quality, RateQuality::live);
    // Both sources give a dollar rate for this day; 1.25 and not 1.251 shows that the primary's is
    // the one used.
    EXPECT_DOUBLE_EQ(best->rate, 1.25);
    EXPECT_EQ(best->rateDate.date(), QDate(2025, 1, 3));
    // The two requests of a day go out together and may arrive in either order, so the targets are
    // sorted before they are compared.
    QStringList targets = server.targets();
    targets.sort();
    EXPECT_EQ(targets, (QStringList{QStringLiteral("/npm/currency-api@2025-01-03/v1/currencies/gbp.json"),
                                    QStringLiteral("/v1/2025-01-03?from=GBP")}));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-05")) + primaryRequests(QStringLiteral("2025-01-04")),
              0);
}

TEST_F(ExchangeRateServiceTest, DayWithoutRatesWalksBackToThePreviousWeekday) {
    serveBoth(QStringLiteral("2025-01-03"));  // Monday 6th has nothing

    const std::optional<DatedRate> rate =
        service().getRateForDate(day(2025, 1, 6), QStringLiteral("USD"), QStringLiteral("EUR"));

    ASSERT_TRUE(rate);
    // 1.2 / 1.25 = 0.96, with both legs from Friday's table. A pair is not put together from two
    // different days.
    EXPECT_DOUBLE_EQ(rate->rate, 1.2 / 1.25);
    EXPECT_EQ(rate->rateDate, day(2025, 1, 3));
    EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-06")), 1);
    EXPECT_EQ(supplementalRequests(QStringLiteral("2025-01-06")), 1);
    EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-05")) + primaryRequests(QStringLiteral("2025-01-04")),
              0);
}

TEST_F(ExchangeRateServiceTest, DayThatNeitherSourceSuppliesIsMarkedWithALifeByDay) {
    struct Case {
        const char* name;
        QDateTime now;
        qint64 expectedLife;
    };
    // The asked day is Monday the 6th in both cases and only the clock differs. If Monday is
    // today, its rates may still be published, so the marker holds for 2 hours, until 11:00. Seen
    // from Tuesday 09:00 it holds for 24 hours, until Wednesday 09:00.
    const Case cases[] = {
        {"today", day(2025, 1, 6, 9), 2 * kHour},
        {"another day", day(2025, 1, 7, 9), 24 * kHour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock->set(c.now);
        // Clears the marker left by the previous case, so that the one checked below can only come
        // from this case's look-up.
        store->doc(QStringLiteral("exchangeRates/2025-01-06")).remove();

        service().getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));

        const DocumentSnapshot marker = cached(QStringLiteral("2025-01-06"));
        ASSERT_TRUE(marker.exists());
        EXPECT_EQ(marker.get(QStringLiteral("noData")), Value(true));
        // A marker carries two times: noDataExpiresAt says how long it holds back new requests,
        // while expiresAt is the 30 days of the document as a whole. The short one decides whether
        // the day is asked again.
        EXPECT_EQ(marker.get(QStringLiteral("noDataExpiresAt")),
                  Value(Timestamp::fromMicros(clock->now().micros + c.expectedLife)));
        EXPECT_EQ(marker.get(QStringLiteral("expiresAt")),
                  Value(Timestamp::fromMicros(clock->now().micros + 30 * kDay)));
        EXPECT_FALSE(marker.data().contains(QStringLiteral("rates")));
    }
}

TEST_F(ExchangeRateServiceTest, NoDataMarkerStopsRequestsWithinItsLifeAndTheBatchIgnoresIt) {
    serveBoth(QStringLiteral("2025-01-03"));
    const QString monday = QStringLiteral("2025-01-06");
    // One service is used throughout, and the clock moves instead. The marker is first written on
    // the 7th at 10:00 and holds until 10:00 on the 8th, since Monday is not today.
    ExchangeRateService rates = service();

    rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    ASSERT_EQ(primaryRequests(monday), 1);
    // Takes the count for all paths, not just Monday's, so the comparison below also proves that
    // Friday's rates came from the cache.
    const int requestsAfterFirst = server.requestCount();

    clock->advanceSeconds(23 * 3600);
    const std::optional<DatedRate> second =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rateDate.date(), QDate(2025, 1, 3));
    EXPECT_EQ(server.requestCount(), requestsAfterFirst);  // marker and Friday's cache answer

    // The batch look-up goes out for Monday although the marker still holds at 09:00 on the 8th.
    // Both sources refuse again, which renews the marker until 09:00 on the 9th, and the table
    // returned is Friday's.
    const RateTable batch = rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("GBP"));
    EXPECT_EQ(primaryRequests(monday), 2);
    EXPECT_DOUBLE_EQ(batch.value(QStringLiteral("USD")), 1.25);

    // 25 hours on it is 10:00 on the 9th, one hour past the renewed marker, so an ordinary look-up
    // asks for Monday a third time.
    clock->advanceSeconds(25 * 3600);  // past the renewed marker's 24 hours
    rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    EXPECT_EQ(primaryRequests(monday), 3);
}

TEST_F(ExchangeRateServiceTest, PrimaryFailureCachesTheSupplementalCodesAndAsksThePrimaryAgain) {
    // A server error differs from a 404, but the supplemental answer is kept either way. Friday is
    // served in full so that the dollar look-up has somewhere to fall back to.
    server.serve(primaryPath(QStringLiteral("2025-01-06")), 500, R"({"message":"internal error"})");
    serveSupplemental(QStringLiteral("2025-01-06"));
    serveBoth(QStringLiteral("2025-01-03"));
    ExchangeRateService rates = service();

    const std::optional<DatedRate> usd =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));

    const DocumentSnapshot monday = cached(QStringLiteral("2025-01-06"));
    ASSERT_TRUE(monday.exists());
    EXPECT_EQ(monday.get(QStringLiteral("noData")), Value(false));
    // The supplemental body also holds eur and usd, yet just its three own codes are stored.
    // Keeping its dollar rate would make the day answer USD with 1.251 and hide that the primary's
    // rates are missing.
    EXPECT_EQ(monday.get(QStringLiteral("rates")).toMap().keys(),
              (std::vector<QString>{QStringLiteral("AED"), QStringLiteral("MDL"), QStringLiteral("UAH")}));
    EXPECT_EQ(monday.get(QStringLiteral("rates.MDL")), Value(23.0));
    EXPECT_EQ(monday.get(QStringLiteral("fetchedAt")).toTimestamp(), clock->now());
    EXPECT_EQ(monday.get(QStringLiteral("expiresAt")),
              Value(Timestamp::fromMicros(clock->now().micros + 30 * kDay)));
    ASSERT_TRUE(usd);
    // Monday's document exists but has no USD, so the walk goes on to Friday for this pair.
    EXPECT_EQ(usd->rateDate.date(), QDate(2025, 1, 3));
    EXPECT_DOUBLE_EQ(usd->rate, 1.25);

    // The day lacks the primary's rates, so it is not complete: the next look-up asks the primary again.
    const int before = primaryRequests(QStringLiteral("2025-01-06"));
    const std::optional<DatedRate> uah =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("UAH"));
    ASSERT_TRUE(uah);
    // The same partial document does answer for hryvnia: a day is judged by whether it can give
    // the requested pair, not by whether it is complete.
    EXPECT_EQ(uah->rateDate.date(), QDate(2025, 1, 6));
    EXPECT_DOUBLE_EQ(uah->rate, 52.75);
    EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-06")), before + 1);
}

TEST_F(ExchangeRateServiceTest, CachedDocumentIsUsedOnlyWhenCurrentAndComplete) {
    struct Case {
        const char* name;
        ValueMap rates;
        qint64 expiresIn;
        double expectedRate;
        int expectedRequests;
    };
    // The cached dollar rate is 1.3 and the served one 1.25, so the result tells where it came
    // from. A document needs both to be unexpired and to hold all supplemental codes: without UAH,
    // or an hour past its expiry, it is fetched again even though it could have answered GBP to
    // USD.
    const Case cases[] = {
        {"complete and current", completeRates(1.3), 10 * kDay, 1.3, 0},
        {"missing UAH", ratesMap({{"USD", 1.3}, {"AED", 4.5}, {"MDL", 22.0}}), 10 * kDay, 1.25, 1},
        {"expired", completeRates(1.3), -kHour, 1.25, 1},
    };
    serveBoth(QStringLiteral("2025-01-06"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites whatever the previous case's look-up stored, so each case starts from its own
        // document. The request log is cleared for the same reason.
        writeRates(QStringLiteral("2025-01-06"), c.rates, c.expiresIn);
        server.clearRequests();

        const std::optional<DatedRate> rate =
            service().getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));

        ASSERT_TRUE(rate);
        EXPECT_DOUBLE_EQ(rate->rate, c.expectedRate);
        EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-06")), c.expectedRequests);
        // Holds in the incomplete case too, because the fetch that was triggered there also filled
        // in the stored document.
        EXPECT_TRUE(cached(QStringLiteral("2025-01-06"))
                        .get(QStringLiteral("rates"))
                        .toMap()
                        .contains(QStringLiteral("UAH")));
    }
}

TEST_F(ExchangeRateServiceTest, ZeroRateForTheSourceGivesNoPairRateForThatDay) {
    // With USD at 0, USD to EUR would divide by zero, so Monday gives no rate and the walk moves
    // on to Friday: 1.2 / 1.25 = 0.96. The document still counts as complete, hence no request to
    // replace it.
    writeRates(QStringLiteral("2025-01-06"), completeRates(0.0, 1.2));
    writeRates(QStringLiteral("2025-01-03"), completeRates(1.25, 1.2));

    const std::optional<DatedRate> rate =
        service().getRateForDate(day(2025, 1, 6), QStringLiteral("USD"), QStringLiteral("EUR"));

    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->rateDate.date(), QDate(2025, 1, 3));
    EXPECT_DOUBLE_EQ(rate->rate, 1.2 / 1.25);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ExchangeRateServiceTest, NothingWithinTheWeekYieldsNone) {
    const std::optional<DatedRate> rate =
        service().getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));

    EXPECT_FALSE(rate);
    // Five weekdays in seven days, each asked of both sources once.
    EXPECT_EQ(server.requestCount(), 10);
    // The seven days run from Monday the 6th back to Tuesday 31 December, both included. Leaving
    // out the 4th and 5th gives 6, 3, 2 and 1 January and 31 December, so 30 December is already
    // out of reach. New Year's Day is asked like other weekdays; holidays are not known in
    // advance.
    EXPECT_EQ(primaryRequests(QStringLiteral("2024-12-31")), 1);
    EXPECT_EQ(primaryRequests(QStringLiteral("2024-12-30")), 0);
}

TEST_F(ExchangeRateServiceTest, BothSourcesOfADayAreAskedAtTheSameTime) {
    // These locals are captured by reference in handlers that run while the server answers, so
    // they have to stay alive until the look-up below has returned.
    std::mutex mutex;
    std::condition_variable arrived;
    bool supplementalArrived = false;
    const QString key = QStringLiteral("2025-01-06");
    server.handle(supplementalPath(key), [&](const FixtureRequest&) {
        {
            std::lock_guard lock(mutex);
            supplementalArrived = true;
        }
        arrived.notify_all();
        return FixtureReply{200, supplementalBody(key), "application/json", {}};
    });
    // The primary answers only once the supplemental request is in: one after the other would fail here.
    server.handle(primaryPath(key), [&](const FixtureRequest&) {
        std::unique_lock lock(mutex);
        // The predicate covers the case where the supplemental request came first and its
        // notification was sent before this wait began. If it does not arrive within 5 seconds,
        // the 503 leaves Monday without a dollar rate and the assertions below fail instead of the
        // test hanging.
        const bool both = arrived.wait_for(lock, 5s, [&] { return supplementalArrived; });
        return both ? FixtureReply{200, primaryBody(key), "application/json", {}}
                    : FixtureReply{503, "{}", "application/json", {}};
    });

    const std::optional<DatedRate> rate =
        service().getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));

    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->rateDate.date(), QDate(2025, 1, 6));
    EXPECT_DOUBLE_EQ(rate->rate, 1.25);
}

TEST_F(ExchangeRateServiceTest, WriteAndReadErrorsDoNotHideFetchedRates) {
    serveBoth(QStringLiteral("2025-01-06"));
    // With both directions failing, the cache can neither answer nor be filled, so the rate must
    // be handed on from the fetched answers in memory rather than read back from the database.
    database->failWrites = true;
    database->failReads = true;

    const std::optional<DatedRate> rate =
        service().getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("UAH"));

    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(rate->rate, 52.75);
    // Shows that a write was attempted and its failure was absorbed; the check after it confirms
    // that nothing reached the store.
    EXPECT_GE(database->writes.load(), 1);
    EXPECT_FALSE(cached(QStringLiteral("2025-01-06")).exists());
}

TEST_F(ExchangeRateServiceTest, EqualCodesNeedNeitherNetworkNorDatabase) {
    ExchangeRateService rates = service();

    const std::optional<BestRate> best = rates.getBestRate(QStringLiteral("EUR"), QStringLiteral("EUR"));
    const std::optional<DatedRate> dated =
        rates.getRateForDate(day(2025, 1, 4), QStringLiteral("XYZ"), QStringLiteral("XYZ"));
    const std::optional<DatedRate> form =
        rates.fetchRateForForm(day(2025, 1, 4), QStringLiteral("UAH"), QStringLiteral("UAH"));

    ASSERT_TRUE(best && dated && form);
    EXPECT_EQ(best->quality, RateQuality::live);
    EXPECT_EQ(best->rate, 1.0);
    // The best rate is dated with the clock's present time, as no day was asked for. The dated
    // look-ups keep the given day, even though the 4th is a Saturday that would otherwise be
    // skipped.
    EXPECT_EQ(best->rateDate, clock->nowDateTime());
    EXPECT_EQ(dated->rate, 1.0);
    EXPECT_EQ(dated->rateDate, day(2025, 1, 4));
    EXPECT_EQ(form->rateDate, day(2025, 1, 4));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(database->reads.load() + database->writes.load(), 0);
}

TEST_F(ExchangeRateServiceTest, UnknownCurrencyYieldsNone) {
    ExchangeRateService rates = service();

    // One unknown code on either side is enough: BGN fails as the source, XYZ as the target. The
    // pair is turned down before a request is made, so the week is not walked for a rate that
    // cannot exist.
    EXPECT_FALSE(rates.getBestRate(QStringLiteral("GBP"), QStringLiteral("XYZ")));
    EXPECT_FALSE(rates.getRateForDate(day(2025, 1, 6), QStringLiteral("BGN"), QStringLiteral("EUR")));
    EXPECT_FALSE(rates.fetchRateForForm(day(2025, 1, 6), QStringLiteral("USD"), QStringLiteral("XYZ")));
    EXPECT_EQ(server.requestCount(), 0);
}

// ---- best rate and its stale fallback ----

TEST_F(ExchangeRateServiceTest, StaleFallbackUsesAnExpiredDocumentWithinThirtyDays) {
    clock->set(day(2025, 1, 8, 12));
    // 20 December lies 19 days before the 8th and 6 December 33 days, so just the first falls in
    // the 30-day window. Both expired five days ago; the fallback goes by the age of the day and
    // disregards expiry.
    writeRates(QStringLiteral("2024-12-20"), completeRates(1.21, 1.19), -5 * kDay);  // long expired
    writeRates(QStringLiteral("2024-12-06"), completeRates(1.5, 1.4), -5 * kDay);    // 33 days back

    const std::optional<BestRate> best = service().getBestRate(QStringLiteral("GBP"), QStringLiteral("USD"));

    ASSERT_TRUE(best);
    EXPECT_EQ(best->quality, RateQuality::stale);
    EXPECT_DOUBLE_EQ(best->rate, 1.21);
    EXPECT_EQ(best->rateDate.date(), QDate(2024, 12, 20));
    EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-08")), 1);  // the normal look-up was tried first
}

TEST_F(ExchangeRateServiceTest, StaleFallbackIgnoresDocumentsOlderThanThirtyDays) {
    clock->set(day(2025, 1, 8, 12));
    writeRates(QStringLiteral("2024-12-06"), completeRates(1.5, 1.4), -5 * kDay);

    // The same old document as in the test above, now without a younger one beside it: past 30
    // days, no rate is preferred to a very old one.
    EXPECT_FALSE(service().getBestRate(QStringLiteral("GBP"), QStringLiteral("USD")));
}

TEST_F(ExchangeRateServiceTest, OfflineTheLookBackWeeksExpiredDocumentServesAsStaleRate) {
    clock->set(day(2025, 1, 8, 12));
    // Monday is inside the normal look-back week, but its document expired an hour ago, so the
    // ordinary walk passes over it and the fallback picks it up. That is why the quality is stale
    // and not cached.
    writeRates(QStringLiteral("2025-01-06"), completeRates(1.27, 1.2), -kHour);
    online = false;

    const std::optional<BestRate> best = service().getBestRate(QStringLiteral("GBP"), QStringLiteral("USD"));

    ASSERT_TRUE(best);
    EXPECT_EQ(best->quality, RateQuality::stale);
    EXPECT_DOUBLE_EQ(best->rate, 1.27);
    EXPECT_EQ(best->rateDate.date(), QDate(2025, 1, 6));
    EXPECT_EQ(server.requestCount(), 0);
    // The failed offline look-up must leave the stored rates alone; a marker written here would
    // destroy the one document that could answer.
    EXPECT_EQ(cached(QStringLiteral("2025-01-06")).get(QStringLiteral("noData")), Value(false));
}

// ---- offline and time-outs ----

TEST_F(ExchangeRateServiceTest, OfflineMakesNoRequestAndWritesNoMarker) {
    // The server would answer for both days, so a request sent by mistake would show in the count
    // and also as a cached document.
    serveBoth(QStringLiteral("2025-01-06"));
    serveBoth(QStringLiteral("2025-01-03"));
    writeRates(QStringLiteral("2025-01-02"), completeRates(1.24, 1.19));
    online = false;
    ExchangeRateService rates = service();

    const std::optional<DatedRate> dated =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    const std::optional<DatedRate> form =
        rates.fetchRateForForm(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("UAH"));
    const RateTable batch = rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("USD"));
    rates.backfillRates();

    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_TRUE(dated);  // the cache still answers
    EXPECT_EQ(dated->rateDate.date(), QDate(2025, 1, 2));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->rateDate.date(), QDate(2025, 1, 2));
    // Rebased on the dollar, the pound is worth 1 / 1.24, about 0.806, from the rates of the 2nd.
    EXPECT_DOUBLE_EQ(batch.value(QStringLiteral("GBP")), 1.0 / 1.24);
    // Being offline says nothing about whether a day has rates. A no-data marker written now would
    // hold back requests after the connection returns.
    EXPECT_FALSE(cached(QStringLiteral("2025-01-06")).exists());
    EXPECT_FALSE(cached(QStringLiteral("2025-01-03")).exists());
}

TEST_F(ExchangeRateServiceTest, ServerThatNeverAnswersEndsWithinTheBoundAndYieldsNone) {
    SilentTcpListener silent;
    ExchangeRateService::Options options;
    options.database = database;
    options.clock = clock;
    options.isOnline = [] { return true; };
    options.sources.frankfurterBaseUrl = silent.baseUrl();
    options.sources.supplementalUrlTemplate = silent.baseUrl() + QStringLiteral("/pkg@{date}");
    // Ten time-outs in a row at 150 ms take about 1.5 seconds; at the fixture's usual 5 seconds
    // the same walk would take 50. The two sources of a day wait side by side, so a day costs one
    // time-out, not two.
    options.requestTimeout = 150ms;
    const ExchangeRateService rates(options);
    QElapsedTimer elapsed;
    elapsed.start();

    const std::optional<DatedRate> dated =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    const std::optional<DatedRate> form =
        rates.fetchRateForForm(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));

    EXPECT_FALSE(dated);
    EXPECT_FALSE(form);
    // Five weekdays, the two sources of a day together, then five targeted requests: about 10 time-outs.
    EXPECT_GE(elapsed.elapsed(), 10 * 150 - 50);
    EXPECT_LT(elapsed.elapsed(), 10'000);
}

// ---- expense forms ----

TEST_F(ExchangeRateServiceTest, FormReadsAnyCachedDayBeforeAskingTheService) {
    // Expired 40 days ago and without the supplemental codes, this document would be fetched again
    // by getRateForDate. The form look-up asks less of the cache: both codes of the pair being
    // present is enough, here giving 1.1 / 1.3.
    writeRates(QStringLiteral("2025-01-06"), ratesMap({{"USD", 1.3}, {"EUR", 1.1}}), -40 * kDay);

    const std::optional<DatedRate> rate =
        service().fetchRateForForm(day(2025, 1, 6), QStringLiteral("USD"), QStringLiteral("EUR"));

    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(rate->rate, 1.1 / 1.3);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ExchangeRateServiceTest, FormAsksForJustTheTwoCodesAndCachesNothing) {
    // The three pairs take three routes. A pair of the primary's codes names both in "to", a pair
    // with GBP names just the other one, as the pound is the base, and a pair with a supplemental
    // code goes to the supplemental source alone.
    const QString monday = QStringLiteral("2025-01-06");
    server.serve(primaryPath(monday), 200, primaryBody(monday, R"({"EUR":1.2,"USD":1.25})"));
    serveSupplemental(monday);
    ExchangeRateService rates = service();

    const std::optional<DatedRate> pair =
        rates.fetchRateForForm(day(2025, 1, 6), QStringLiteral("USD"), QStringLiteral("EUR"));
    const std::optional<DatedRate> fromGbp =
        rates.fetchRateForForm(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    const std::optional<DatedRate> uah =
        rates.fetchRateForForm(day(2025, 1, 6), QStringLiteral("USD"), QStringLiteral("UAH"));

    ASSERT_TRUE(pair && fromGbp && uah);
    EXPECT_DOUBLE_EQ(pair->rate, 1.2 / 1.25);
    EXPECT_DOUBLE_EQ(fromGbp->rate, 1.25);
    // Both legs come from the supplemental answer, 52.75 / 1.251, even though the primary also has
    // a dollar rate. Mixing sources would give 52.75 / 1.25 instead.
    EXPECT_DOUBLE_EQ(uah->rate, 52.75 / 1.251);
    // No sorting is needed here: each look-up sends a single request and waits for it, so the
    // order is fixed.
    EXPECT_EQ(server.targets(),
              (QStringList{QStringLiteral("/v1/2025-01-06?from=GBP&to=USD,EUR"),
                           QStringLiteral("/v1/2025-01-06?from=GBP&to=USD"),
                           QStringLiteral("/npm/currency-api@2025-01-06/v1/currencies/gbp.json")}));
    // The answers hold one or two codes, not a day's table, so they are not stored. This is also
    // why the second look-up had to go out for USD again.
    EXPECT_FALSE(cached(monday).exists());
}

TEST_F(ExchangeRateServiceTest, FormWalksBackOverWeekendsToAnEarlierWeekday) {
    const QString friday = QStringLiteral("2025-01-03");
    server.serve(primaryPath(friday), 200, primaryBody(friday, R"({"USD":1.25})"));

    const std::optional<DatedRate> rate =
        service().fetchRateForForm(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));

    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->rateDate, day(2025, 1, 3));
    // The primary alone is asked on both days, because GBP to USD needs no supplemental code.
    // Monday's 404 leads straight to Friday, past the 4th and 5th.
    EXPECT_EQ(server.targets(), (QStringList{QStringLiteral("/v1/2025-01-06?from=GBP&to=USD"),
                                             QStringLiteral("/v1/2025-01-03?from=GBP&to=USD")}));
}

// ---- the history's batch look-up ----

TEST_F(ExchangeRateServiceTest, BatchRebasesTheTableOnTheGivenCurrency) {
    writeRates(QStringLiteral("2025-01-06"), completeRates(1.25, 1.2));
    ExchangeRateService rates = service();

    const RateTable gbp = rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("GBP"));
    // Each entry is divided by the dollar's 1.25, so UAH becomes 52.75 / 1.25 = 42.2, and GBP is
    // added at 1 / 1.25 = 0.8. The base itself is left out, which keeps the size at 5: five codes,
    // minus USD, plus GBP.
    const RateTable usd = rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("USD"));

    EXPECT_EQ(gbp, (RateTable{{QStringLiteral("EUR"), 1.2},
                              {QStringLiteral("USD"), 1.25},
                              {QStringLiteral("AED"), 4.59},
                              {QStringLiteral("MDL"), 23.0},
                              {QStringLiteral("UAH"), 52.75}}));
    EXPECT_FALSE(usd.contains(QStringLiteral("USD")));
    EXPECT_DOUBLE_EQ(usd.value(QStringLiteral("GBP")), 1.0 / 1.25);
    EXPECT_DOUBLE_EQ(usd.value(QStringLiteral("EUR")), 1.2 / 1.25);
    EXPECT_DOUBLE_EQ(usd.value(QStringLiteral("UAH")), 52.75 / 1.25);
    EXPECT_EQ(usd.size(), 5);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ExchangeRateServiceTest, BatchWalksPastDaysWithoutAUsableBaseRate) {
    writeRates(QStringLiteral("2025-01-06"), completeRates(0.0, 1.2));
    writeRates(QStringLiteral("2025-01-03"), completeRates(1.25, 1.2));
    ExchangeRateService rates = service();

    const RateTable usd = rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("USD"));
    // CHF is in neither stored table and the remaining days of the week are answered with 404, so
    // the walk ends with an empty table rather than an error.
    const RateTable none = rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("CHF"));

    EXPECT_DOUBLE_EQ(usd.value(QStringLiteral("GBP")), 1.0 / 1.25);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(ExchangeRateServiceTest, BatchNamesTheDayWhoseRatesItGives) {
    writeRates(QStringLiteral("2025-01-06"), completeRates(0.0, 1.2));
    writeRates(QStringLiteral("2025-01-03"), completeRates(1.25, 1.2));
    ExchangeRateService rates = service();

    // Monday's own table for pounds; Friday's for dollars, since Monday has no usable dollar rate.
    const DatedRateTable gbp = rates.getDatedRatesForDateBatch(day(2025, 1, 6), QStringLiteral("GBP"));
    const DatedRateTable usd = rates.getDatedRatesForDateBatch(day(2025, 1, 6), QStringLiteral("USD"));
    const DatedRateTable none = rates.getDatedRatesForDateBatch(day(2025, 1, 6), QStringLiteral("CHF"));

    EXPECT_EQ(gbp.day, QDate(2025, 1, 6));
    // The undated call returns the same table without its day, so both forms must choose the same
    // day.
    EXPECT_EQ(gbp.rates, rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("GBP")));
    EXPECT_EQ(usd.day, QDate(2025, 1, 3));
    EXPECT_DOUBLE_EQ(usd.rates.value(QStringLiteral("GBP")), 1.0 / 1.25);
    EXPECT_TRUE(none.rates.isEmpty());
    // An empty table comes with an invalid date, so a caller has to check for it before using the
    // day.
    EXPECT_FALSE(none.day.isValid());
}

// ---- backfill ----

TEST_F(ExchangeRateServiceTest, BackfillFetchesEveryIncompleteWeekdayOfTwoWeeksNewestFirst) {
    clock->set(day(2025, 1, 15, 12));  // Wednesday
    // From the 15th, fourteen days reach back to the 2nd, today included; without the two weekends
    // that leaves these ten, newest first. The assertions rely on this order.
    const QStringList weekdays = {"2025-01-15", "2025-01-14", "2025-01-13", "2025-01-10", "2025-01-09",
                                  "2025-01-08", "2025-01-07", "2025-01-06", "2025-01-03", "2025-01-02"};
    for (const QString& key : weekdays) serveBoth(key);
    // The 14th and the 9th are complete and current, so they are skipped. The 7th has expired, the
    // 6th lacks the supplemental codes and the 8th carries a marker that still holds for a day,
    // yet all three are fetched: the backfill does not honour markers. That leaves eight of the
    // ten days.
    writeRates(QStringLiteral("2025-01-14"), completeRates());
    writeRates(QStringLiteral("2025-01-09"), completeRates());
    writeRates(QStringLiteral("2025-01-07"), completeRates(), -kHour);
    writeRates(QStringLiteral("2025-01-06"), ratesMap({{"USD", 1.3}}));
    writeCache(
        QStringLiteral("2025-01-08"),
        ValueMap{
            {QStringLiteral("noData"), Value(true)},
            {QStringLiteral("noDataExpiresAt"), Value(Timestamp::fromMicros(clock->now().micros + kDay))},
            {QStringLiteral("expiresAt"), Value(Timestamp::fromMicros(clock->now().micros + 30 * kDay))}});

    service().backfillRates();

    QStringList primaryOrder;
    // Counts the primary's requests alone, since a day's supplemental request runs beside it and
    // could arrive before or after. mid(4) cuts off "/v1/" and leaves the date.
    for (const FixtureRequest& request : server.requests())
        if (request.path.startsWith(QStringLiteral("/v1/"))) primaryOrder.append(request.path.mid(4));
    EXPECT_EQ(primaryOrder, (QStringList{"2025-01-15", "2025-01-13", "2025-01-10", "2025-01-08", "2025-01-07",
                                         "2025-01-06", "2025-01-03", "2025-01-02"}));
    for (const QString& key : weekdays) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(cached(key).get(QStringLiteral("noData")), Value(false));
        EXPECT_TRUE(cached(key).get(QStringLiteral("rates")).toMap().contains(QStringLiteral("UAH")));
    }
}

// ---- a cache that heals ----

TEST_F(ExchangeRateServiceTest, DayThePrimaryRefusedIsAskedAgainAndHealsOnceItAnswers) {
    // Follows one day through the running count of primary requests: 1 after the first look-up, 2
    // and 3 while it is still refused, 4 when it answers, and still 4 afterwards. An added look-up
    // for this day shifts the later numbers.
    const QString monday = QStringLiteral("2025-01-06");
    serveSupplemental(monday);  // the primary answers 404 for Monday
    serveBoth(QStringLiteral("2025-01-03"));
    ExchangeRateService rates = service();

    const std::optional<DatedRate> first =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rateDate.date(), QDate(2025, 1, 3));
    // AED, MDL and UAH from the supplemental source. Since one source did answer, the day gets a
    // partial document and not a no-data marker.
    EXPECT_EQ(cached(monday).get(QStringLiteral("rates")).toMap().size(), 3u);

    // Still refused: asked again on the next look-up rather than counted as done for 30 days.
    rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    EXPECT_EQ(primaryRequests(monday), 2);
    // Monday has no dollar rate to rebase on, so this table is Friday's; the request for Monday is
    // still made first.
    EXPECT_TRUE(rates.getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("USD")).contains("GBP"));
    EXPECT_EQ(primaryRequests(monday), 3);

    servePrimary(monday);  // the primary is back
    const std::optional<DatedRate> healed =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("USD"));
    ASSERT_TRUE(healed);
    EXPECT_EQ(healed->rateDate.date(), QDate(2025, 1, 6));
    EXPECT_DOUBLE_EQ(healed->rate, 1.25);
    const ValueMap stored = cached(monday).get(QStringLiteral("rates")).toMap();
    // The primary's AUD, EUR, JPY and USD plus AED, MDL and UAH make 7. The supplemental eur and
    // usd do not count extra, nor do they replace the primary's.
    EXPECT_EQ(stored.size(), 7u);
    EXPECT_EQ(stored.value(QStringLiteral("UAH")), Value(52.75));

    // Complete now: answered from the cache.
    const std::optional<DatedRate> yen =
        rates.getRateForDate(day(2025, 1, 6), QStringLiteral("GBP"), QStringLiteral("JPY"));
    rates.backfillRates();
    ASSERT_TRUE(yen);
    EXPECT_DOUBLE_EQ(yen->rate, 190.0);
    EXPECT_EQ(primaryRequests(monday), 4);
}

// How a rate service can be out of reach.
struct OutageCase {
    const char* name;
    // Chooses which of the fixture's three failing endpoints both sources are pointed at.
    enum Kind { refused, silent, serverError } kind;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutageCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const OutageCase& c, std::ostream* out) { *out << c.name; }

// Keeps the healthy server and store of the base fixture and adds failing endpoints beside them. A
// test can thus run one service into the outage and a second one against working sources, both on
// the same database.
class ExchangeRateOutageTest : public ExchangeRateServiceTest,
                               public ::testing::WithParamInterface<OutageCase> {
  protected:
    // A service whose two sources are out of reach in the case's way.
    ExchangeRateService unreachableService() {
        ExchangeRateService::Options options;
        options.database = database;
        // The online check says yes throughout, so the requests are really sent and the trouble
        // shows up in the request itself. The offline case, where nothing is sent, is tested
        // separately.
        options.isOnline = [] { return true; };
        options.clock = clock;
        options.requestTimeout = 150ms;
        // Stays empty if no case matches, so a new kind of outage needs its own branch here.
        QString base;
        switch (GetParam().kind) {
            case OutageCase::refused:
                base = refusing.baseUrl();
                break;
            case OutageCase::silent:
                base = silent.baseUrl();
                break;
            case OutageCase::serverError:
                base = troubled.baseUrl();
                break;
        }
        options.sources.frankfurterBaseUrl = base;
        options.sources.supplementalUrlTemplate = base + QStringLiteral("/npm/currency-api@{date}/");
        return ExchangeRateService(std::move(options));
    }

    // All three exist in each run, though the parameter selects just one. The troubled server is
    // separate from the inherited one, which lets the same paths fail on the first and succeed on
    // the second.
    testing::RefusingTcpPort refusing;
    SilentTcpListener silent;
    FixtureHttpServer troubled;
};

TEST_P(ExchangeRateOutageTest, NetworkTroubleWritesNothingAndTheCacheRecoversOnceBack) {
    clock->set(day(2025, 1, 15, 12));  // Wednesday
    const QStringList weekdays = {"2025-01-15", "2025-01-14", "2025-01-13", "2025-01-10", "2025-01-09",
                                  "2025-01-08", "2025-01-07", "2025-01-06", "2025-01-03", "2025-01-02"};
    // Ten ECB days in the shared cache, all expired, so every look-up goes out for them; the 15th is not
    // cached.
    for (const QString& key : weekdays) {
        if (key != weekdays.first()) writeRates(key, completeRates(1.3), -kHour);
        troubled.serve(primaryPath(key), 503, R"({"message":"unavailable"})");
        troubled.serve(supplementalPath(key), 502, "<html>bad gateway</html>");
    }

    {
        // The backfill and the refresh both go out for expired days and both fail. The block ends
        // this service's life before the working one is created.
        const ExchangeRateService out = unreachableService();
        out.backfillRates();
        const std::optional<BestRate> best =
            out.refreshBestRate(QStringLiteral("GBP"), QStringLiteral("USD"));
        ASSERT_TRUE(best);  // the stored days still serve as the stale rate
        EXPECT_EQ(best->quality, RateQuality::stale);
        EXPECT_DOUBLE_EQ(best->rate, 1.3);
    }
    // No document at all, in contrast to a 404 from both sources, which leaves a marker. A refused
    // connection, a time-out or a 5xx does not show that the day has no rates, and a marker would
    // delay the recovery below.
    EXPECT_FALSE(cached(weekdays.first()).exists());
    // Starts at the second entry because the first, the 15th, was never stored. The others must
    // keep their old 1.3 and not be replaced or emptied.
    for (const QString& key : weekdays.mid(1)) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(cached(key).get(QStringLiteral("noData")), Value(false));
        EXPECT_EQ(cached(key).get(QStringLiteral("rates.USD")), Value(1.3));
    }

    // Back on the line: the next look-up and the backfill fill every day with fresh rates.
    for (const QString& key : weekdays) serveBoth(key);
    // Uses the healthy server with the database the outage left behind. getBestRate fetches the
    // 15th; the backfill then refreshes the nine expired days.
    ExchangeRateService back = service();
    const std::optional<BestRate> live = back.getBestRate(QStringLiteral("GBP"), QStringLiteral("USD"));
    back.backfillRates();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->quality, RateQuality::live);
    EXPECT_EQ(live->rateDate.date(), QDate(2025, 1, 15));
    EXPECT_DOUBLE_EQ(live->rate, 1.25);
    for (const QString& key : weekdays) {
        SCOPED_TRACE(key.toStdString());
        // 1.25 is the served rate and 1.3 the seeded one, so this shows that the document was
        // rewritten and not merely found.
        EXPECT_EQ(cached(key).get(QStringLiteral("rates.USD")), Value(1.25));
        const std::optional<Timestamp> expiresAt = cached(key).get(QStringLiteral("expiresAt")).toTimestamp();
        ASSERT_TRUE(expiresAt);
        EXPECT_GT(*expiresAt, clock->now());
    }
}

// Each case becomes a test of its own, named by the lambda below. GoogleTest requires those names
// to be unique and made of letters, digits and underscores, so a case's name may not contain
// spaces.
INSTANTIATE_TEST_SUITE_P(Outages, ExchangeRateOutageTest,
                         ::testing::Values(OutageCase{"ConnectionRefused", OutageCase::refused},
                                           OutageCase{"NoAnswerWithinTheTimeOut", OutageCase::silent},
                                           OutageCase{"ServerErrors", OutageCase::serverError}),
                         [](const ::testing::TestParamInfo<OutageCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ExchangeRateServiceTest, RefreshAsksAgainForDaysMarkedWithoutData) {
    // Every day of the week answers 404 from both services: each gets a no-data marker.
    ExchangeRateService rates = service();
    EXPECT_FALSE(rates.getBestRate(QStringLiteral("GBP"), QStringLiteral("USD")));
    ASSERT_EQ(cached(QStringLiteral("2025-01-07")).get(QStringLiteral("noData")), Value(true));

    serveBoth(QStringLiteral("2025-01-07"));  // the services have the day now
    // Ten minutes later the marker for the 7th, which is today and so lasts 2 hours, still holds,
    // as do the 24-hour ones of the earlier days.
    clock->advanceSeconds(600);
    server.clearRequests();
    // The rates are there to be fetched by now, but the markers keep this look-up from asking, and
    // with no stored rates the stale fallback has nothing to offer either.
    EXPECT_FALSE(rates.getBestRate(QStringLiteral("GBP"), QStringLiteral("USD")));
    EXPECT_EQ(server.requestCount(), 0);  // an ordinary look-up keeps to the markers

    // The refresh passes over the markers, finds the 7th at once and replaces its marker with a
    // normal document.
    const std::optional<BestRate> refreshed =
        rates.refreshBestRate(QStringLiteral("GBP"), QStringLiteral("USD"));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->quality, RateQuality::live);
    EXPECT_EQ(refreshed->rateDate.date(), QDate(2025, 1, 7));
    EXPECT_DOUBLE_EQ(refreshed->rate, 1.25);
    EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-07")), 1);
    EXPECT_EQ(cached(QStringLiteral("2025-01-07")).get(QStringLiteral("noData")), Value(false));
}

TEST_F(ExchangeRateServiceTest, RefusalsNeverReplaceStoredRatesWithAMarker) {
    // Both sources answer 404 for this day, which on an empty cache would write a marker. Here the
    // expired rates must win over it, since they can still serve as a stale rate later.
    writeRates(QStringLiteral("2025-01-06"), completeRates(1.3), -kHour);  // expired, so it is asked again

    service().getRatesForDateBatch(day(2025, 1, 6), QStringLiteral("GBP"));

    EXPECT_EQ(primaryRequests(QStringLiteral("2025-01-06")), 1);
    EXPECT_EQ(cached(QStringLiteral("2025-01-06")).get(QStringLiteral("noData")), Value(false));
    EXPECT_EQ(cached(QStringLiteral("2025-01-06")).get(QStringLiteral("rates.USD")), Value(1.3));
}

}  // namespace
}  // namespace quorvel
