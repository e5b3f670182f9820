/*
 * Checks LocationService against local test servers, so no test contacts the public one. The
 * parsing rules are tried directly on reply bodies, while fetch() is tried over HTTP, where the
 * request count shows that a service asks once and keeps the outcome, good or bad. Failures come
 * back as an empty optional, not as an exception.
 */
#include "shared/services/location_service.h"

#include "support/fixture_http_server.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace quorvel {
namespace {

using testing::FixtureHttpServer;
using testing::SilentTcpListener;

// Points the service at a test server. The timeout of five seconds is ample for a local reply; the
// silent-server test passes a shorter one.
LocationService::Options at(const QString& baseUrl,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    LocationService::Options options;
    options.baseUrl = baseUrl;
    options.timeout = timeout;
    return options;
}

// A reply with text, number and boolean members, of which the country name and the currency end up
// in LocationData.
const QByteArray kFullAnswer = R"({"ip":"203.0.113.7","city":"Lyon","region":"Auvergne-Rhone-Alpes",
    "country_code":"FR","country_name":"France","timezone":"Europe/Paris","currency":"EUR",
    "currency_name":"Euro","latitude":45.75,"longitude":4.85,"in_eu":true})";

TEST(LocationServiceTest, FullAnswerGivesCountryAndCurrency) {
    FixtureHttpServer server;
    server.serve(QStringLiteral("/json/"), 200, kFullAnswer);
    LocationService service(at(server.baseUrl()));

    EXPECT_EQ(service.fetch(), (LocationData{QStringLiteral("France"), QStringLiteral("EUR")}));
    // location() gives back what fetch() stored. The request count of 1 below shows that it did
    // not ask the server again.
    EXPECT_EQ(service.location(), (LocationData{QStringLiteral("France"), QStringLiteral("EUR")}));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.targets().front(), QStringLiteral("/json/"));
}

struct BodyCase {
    const char* name;
    QByteArray body;
    // An empty optional means that the whole answer is refused. A LocationData with an empty
    // currency means that it is accepted but names none.
    std::optional<LocationData> expected;
};

TEST(LocationServiceTest, MemberTypesDecideWhetherAnAnswerCounts) {
    // The country name and code must be strings. Other members may be absent or null, but one of
    // the wrong type spoils the whole answer, even latitude, which is not part of the result.
    const BodyCase cases[] = {
        {"only the required members", R"({"country_name":"Japan","country_code":"JP"})",
         LocationData{QStringLiteral("Japan"), QString()}},
        {"nulls for optional members",
         R"({"country_name":"Japan","country_code":"JP","city":null,"latitude":null,"currency":null})",
         LocationData{QStringLiteral("Japan"), QString()}},
        {"string where a number belongs", R"({"country_name":"Japan","country_code":"JP","latitude":"35.6"})",
         std::nullopt},
        {"number where a string belongs", R"({"country_name":"Japan","country_code":"JP","currency":392})",
         std::nullopt},
        {"country name missing", R"({"country_code":"JP","currency":"JPY"})", std::nullopt},
        {"country code a number", R"({"country_name":"Japan","country_code":81})", std::nullopt},
        {"error answer", R"({"error":true,"reason":"RateLimited"})", std::nullopt},
        {"an array", R"([{"country_name":"Japan","country_code":"JP"}])", std::nullopt},
        {"not JSON", "<html>busy</html>", std::nullopt},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocationService::parse(c.body), c.expected);
    }
}

TEST(LocationServiceTest, StringForANumberServedYieldsNoLocation) {
    FixtureHttpServer server;
    // Status 200 is not enough: longitude is text here, so fetch() applies the same type rules as
    // parse().
    server.serve(QStringLiteral("/json/"), 200,
                 R"({"country_name":"France","country_code":"FR","currency":"EUR","longitude":"4.85"})");
    LocationService service(at(server.baseUrl()));
    EXPECT_FALSE(service.fetch().has_value());
    EXPECT_FALSE(service.location().has_value());
}

TEST(LocationServiceTest, TooManyRequestsYieldsNoneAndIsNotRetriedInTheRun) {
    FixtureHttpServer server;
    server.serve(QStringLiteral("/json/"), 429, R"({"error":true,"reason":"RateLimited"})");
    LocationService service(at(server.baseUrl()));
    EXPECT_FALSE(service.fetch().has_value());

    server.serve(QStringLiteral("/json/"), 200,
                 kFullAnswer);  // the service recovers; this run does not ask again
    // The failure is kept too, so a good answer now waiting on the server is not fetched and the
    // count stays at 1.
    EXPECT_FALSE(service.fetch().has_value());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(LocationServiceTest, ManyAskersShareOneRequest) {
    FixtureHttpServer server;
    server.handle(QStringLiteral("/json/"), [](const testing::FixtureRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // long enough for every asker to arrive
        return testing::FixtureReply{200, kFullAnswer};
    });
    LocationService service(at(server.baseUrl()));
    std::vector<std::future<std::optional<LocationData>>> askers;
    // The async policy starts each call on its own thread. The default policy may put a call off
    // until get(), and the calls would then not overlap.
    for (int i = 0; i < 6; ++i)
        askers.push_back(std::async(std::launch::async, [&service] { return service.fetch(); }));
    for (auto& asker : askers) EXPECT_EQ(asker.get()->countryName, QStringLiteral("France"));
    // A seventh call, after the shared request has finished, is answered from the stored result.
    EXPECT_EQ(service.fetch()->currencyCode, QStringLiteral("EUR"));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(service.requestCount(), 1);
}

TEST(LocationServiceTest, SilentServerTimesOut) {
    SilentTcpListener silent;
    LocationService service(at(silent.baseUrl(), std::chrono::milliseconds(300)));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(service.fetch().has_value());
    // The limit is far above 300 ms to allow for a slow machine, yet equals the helper's default
    // timeout, so a service that ignored the shorter setting would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(LocationServiceTest, DefaultsToSixSecondsOnThePublicService) {
    // Only the options are built, so no request is sent.
    const LocationService::Options options;
    EXPECT_EQ(options.timeout, std::chrono::seconds(6));
    EXPECT_EQ(options.baseUrl, QStringLiteral("https://ipapi.co"));
}

}  // namespace
}  // namespace quorvel
