/*
 * Exercises HttpClient over real local connections and checks how it tells a server's answer from
 * a failure to get one. Most tests register replies on a FixtureHttpServer of their own, while a
 * refusing port and a silent listener provide the failures. In the result, ok() says that a
 * response arrived, whatever its status; otherwise error holds the reason.
 */
#include "shared/platform/http_client.h"

#include "support/fixture_http_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FixtureHttpServer;
using testing::FixtureReply;
using testing::RefusingTcpPort;
using testing::SilentTcpListener;

// Sets both limits to the same value, so connecting and the whole exchange are bounded alike. The
// usual five seconds stay below the ten that HttpRequest has by itself.
HttpRequest requestFor(const QString& url, std::chrono::milliseconds timeout = 5s) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.connectTimeout = timeout;
    return request;
}

TEST(HttpClientTest, ReturnsStatusBodyAndSendsTheRequestHeaders) {
    FixtureHttpServer server;
    // Registered without the query: the request for /v1/latest?from=GBP still matches, and the
    // recorded target keeps the query for the check below.
    server.serve(QStringLiteral("/v1/latest"), 200, R"({"rates":{"USD":1.25}})");
    HttpRequest request = requestFor(server.baseUrl() + QStringLiteral("/v1/latest?from=GBP"));
    request.headers = {{"Accept", "application/json"}};

    const HttpResult result = HttpClient().get(request);

    // Has to be fatal, since the lines after it dereference the response.
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.response->status, 200);
    EXPECT_EQ(result.response->body, QByteArray(R"({"rates":{"USD":1.25}})"));
    EXPECT_TRUE(result.response->contentType.startsWith("application/json"));
    // Fatal as well, because first() on an empty list is not allowed.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().target, QStringLiteral("/v1/latest?from=GBP"));
    EXPECT_EQ(server.requests().first().header("Accept"), QByteArray("application/json"));
}

TEST(HttpClientTest, AnErrorStatusIsAResponseNotATransportError) {
    FixtureHttpServer server;  // nothing served: 404 with a JSON message

    const HttpResult result = HttpClient().get(requestFor(server.baseUrl() + QStringLiteral("/missing")));

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response->status, 404);
    EXPECT_EQ(result.response->body, QByteArray(R"({"message":"not found"})"));
}

TEST(HttpClientTest, RefusedConnectionIsATransportError) {
    RefusingTcpPort refusing;

    const HttpResult result = HttpClient().get(requestFor(refusing.baseUrl() + QStringLiteral("/x")));

    EXPECT_FALSE(result.ok());
    // With no response to look at, the error text is all a caller has to explain the failure.
    EXPECT_FALSE(result.error.isEmpty());
}

TEST(HttpClientTest, ServerThatNeverAnswersEndsAtTheTimeOut) {
    SilentTcpListener silent;
    QElapsedTimer elapsed;
    elapsed.start();

    const HttpResult result = HttpClient().get(requestFor(silent.baseUrl() + QStringLiteral("/x"), 300ms));

    EXPECT_FALSE(result.ok());
    // The lower bound shows that the client really waited and did not fail at once; it lies a
    // little under 300 ms to allow for timer slack. The upper bound leaves room for a slow
    // machine.
    EXPECT_GE(elapsed.elapsed(), 250);
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(HttpClientTest, DefaultTimeOutBoundsARequestAtTenSeconds) {
    SilentTcpListener silent;
    HttpRequest request;
    request.url = silent.baseUrl() + QStringLiteral("/x");
    // Checks the values of an untouched request before one of them is shortened below.
    ASSERT_EQ(request.timeout, 10s);
    ASSERT_EQ(request.connectTimeout, 10s);
    // The whole-exchange bound alone ends a request the server accepted and never answers; waiting out
    // the real ten seconds would only repeat that.
    request.timeout = 300ms;
    QElapsedTimer elapsed;
    elapsed.start();

    const HttpResult result = HttpClient().get(request);

    EXPECT_FALSE(result.ok());
    EXPECT_GE(elapsed.elapsed(), 250);
    // connectTimeout is still ten seconds here, so a client that obeyed only that limit would go
    // past this bound.
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(HttpClientTest, FollowsARedirectWithinHttp) {
    FixtureHttpServer server;
    // The target is a bare path, so the client has to resolve it against the address it asked
    // first.
    server.serve(QStringLiteral("/old"), FixtureReply{302, {}, "text/plain", "/new"});
    server.serve(QStringLiteral("/new"), 200, R"({"ok":true})");

    const HttpResult result = HttpClient().get(requestFor(server.baseUrl() + QStringLiteral("/old")));

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response->status, 200);
    EXPECT_EQ(result.response->body, QByteArray(R"({"ok":true})"));
}

// Covers both ways to a local file: a redirect from an HTTP server and a file address given
// directly. The file exists on an ordinary Linux system, so the refusal comes from the scheme and
// not from a failed lookup.
TEST(HttpClientTest, RefusesSchemesOtherThanHttp) {
    FixtureHttpServer server;
    server.serve(QStringLiteral("/to-file"), FixtureReply{302, {}, "text/plain", "file:///etc/passwd"});

    const HttpResult redirected = HttpClient().get(requestFor(server.baseUrl() + QStringLiteral("/to-file")));
    const HttpResult direct = HttpClient().get(requestFor(QStringLiteral("file:///etc/passwd")));

    EXPECT_FALSE(redirected.ok());
    EXPECT_FALSE(direct.ok());
}

TEST(HttpClientTest, BodyIsDecodedByTheResponseCharacterSet) {
    FixtureHttpServer server;
    // In ISO-8859-1 é is the single byte E9, while in UTF-8 it is the two bytes C3 A9.
    // bodyAsUtf8() must therefore turn E9 into C3 A9 for the first reply and leave the second as
    // it is, so that both end up equal.
    server.serve(
        QStringLiteral("/latin1"),
        FixtureReply{200, QByteArray("{\"name\":\"Caf\xe9\"}"), "application/json; charset=ISO-8859-1", {}});
    server.serve(
        QStringLiteral("/utf8"),
        FixtureReply{200, QByteArray("{\"name\":\"Caf\xc3\xa9\"}"), "application/json; charset=utf-8", {}});

    const HttpResult latin1 = HttpClient().get(requestFor(server.baseUrl() + QStringLiteral("/latin1")));
    const HttpResult utf8 = HttpClient().get(requestFor(server.baseUrl() + QStringLiteral("/utf8")));

    ASSERT_TRUE(latin1.ok());
    ASSERT_TRUE(utf8.ok());
    EXPECT_EQ(latin1.response->bodyAsUtf8(), QByteArray("{\"name\":\"Caf\xc3\xa9\"}"));
    EXPECT_EQ(utf8.response->bodyAsUtf8(), QByteArray("{\"name\":\"Caf\xc3\xa9\"}"));
}

TEST(HttpClientTest, ConcurrentRequestsFromManyThreadsAllSucceed) {
    FixtureHttpServer server;
    server.serve(QStringLiteral("/ping"), 200, "pong");
    // Atomic because all eight threads add to it; the threads only count, and the expectations run
    // afterwards on the main thread.
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const HttpResult result =
                    HttpClient().get(requestFor(server.baseUrl() + QStringLiteral("/ping")));
                if (result.ok() && result.response->body == "pong") ++succeeded;
            }
        });
    }
    // Joining comes before the counts are read and before the server and the counter, which the
    // threads use by reference, go out of scope.
    for (std::thread& thread : threads) thread.join();

    // Eight threads with five requests each make 40, and the server must have seen exactly as
    // many, so none was lost or sent twice.
    EXPECT_EQ(succeeded.load(), 40);
    EXPECT_EQ(server.requestCount(), 40);
}

}  // namespace
}  // namespace quorvel
