/*
 * Fetches the pages meant for whoever runs the server, health and metrics, and checks what they
 * say, when they are served and to whom. The tests read them with a small curl call of their own
 * and pick single figures out of the metrics text by series name. Metrics are off by default, so
 * their fixture starts the server with extra arguments, which a derived fixture extends by a token
 * file.
 */
#include "server_test_world.h"
#include "support/case_text.h"
#include "support/test_programs.h"

#include <QFile>

#include <ostream>

namespace quorvel::servertest {
namespace {

// The status stays 0 when the transfer fails, which matches no HTTP status a test expects.
struct Page {
    long status = 0;
    std::string contentType;
    std::string body;
};

// A GET with the reply's content type, which the test client does not keep.
Page fetch(const ServerProcess& server, const QString& target, const std::string& authorization = {}) {
    Page page;
    CURL* curl = curl_easy_init();
    const std::string url = (server.baseUrl() + target).toStdString();
    const std::string ca = server.certificate().toStdString();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The server's own certificate is given as the authority, so the connection is verified like a
    // real one.
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_slist* headers = nullptr;
    // Without a header the list stays null, and curl sends its usual headers.
    if (!authorization.empty())
        headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page.body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &page.status);
        // The text belongs to the curl handle and goes away with it, so it is copied before the
        // clean-up.
        const char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (type) page.contentType = type;
    }
    // Curl does not copy the list, so it may be freed only after the request is done.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return page;
}

// The value of one sample line of a Prometheus page ("name value" or "name{labels} value"); -1 when absent.
double sample(const std::string& page, const std::string& series) {
    // The space ends the name, so a series is not mistaken for a longer one that begins the same
    // way.
    const std::string start = series + ' ';
    // The line break before the name ties the match to the start of a line, which also keeps the
    // "#" lines out.
    std::size_t at = page.rfind('\n' + start);
    if (at == std::string::npos) {
        // The first line of the page has no line break before it, so it is tried separately.
        if (page.rfind(start, 0) != 0) return -1;
        at = 0;
    } else {
        ++at;
    }
    // Takes the text between the name and the end of the line. With the page "a 1\nb 22\n" and the
    // series "b", the line starts at 4 and ends at 8, so 8 - 4 - 2 leaves the two characters "22".
    return std::stod(page.substr(at + start.size(), page.find('\n', at) - at - start.size()));
}

class ServerOperatorPagesTest : public ServerTestBase {};

TEST_F(ServerOperatorPagesTest, HealthAnswersWithoutSignInAndTellsWhenTheStoreStopsAnswering) {
    const Page healthy = fetch(*server_, QStringLiteral("/healthz"));
    EXPECT_EQ(healthy.status, 200);
    // Compared as a whole object, so a further field on this public page would fail the test,
    // while the order of the fields does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(healthy.body)).object(),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                           {QStringLiteral("store"), QStringLiteral("ok")}}));
    // The store's file is gone from under the server (a disk swapped out, a wrong clean-up).
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(server_->database() + QLatin1String(suffix));
    // The process is still up and has to answer, but with 503, so health must look at the store
    // and not merely reply.
    const Page down = fetch(*server_, QStringLiteral("/healthz"));
    EXPECT_EQ(down.status, 503);
    EXPECT_NE(down.body.find("\"status\":\"unavailable\""), std::string::npos) << down.body;
    EXPECT_EQ(down.body.find(server_->dataDirectory().toStdString()), std::string::npos)
        << "the page tells no stranger where the data is";
}

// The start-up text must agree with the page: it names no metrics address when there is none.
TEST_F(ServerOperatorPagesTest, MetricsAreNotServedUnlessTheOperatorTurnsThemOn) {
    EXPECT_EQ(fetch(*server_, QStringLiteral("/metrics")).status, 404);
    EXPECT_FALSE(server_->banner().contains(QStringLiteral("Metrics:")));
}

class ServerMetricsTest : public ServerTestBase {
  protected:
    // Does not call the base SetUp, because the arguments must be set before the server starts.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        server_ = std::make_unique<ServerProcess>(folder_.filePath(QStringLiteral("server")));
        server_->setExtraArguments(arguments());
        server_->start();
        client_ = std::make_unique<Client>(*server_);
    }
    // Called from SetUp, when the object is fully built, so an override is reached and may use the
    // temporary folder.
    virtual QStringList arguments() { return {QStringLiteral("--metrics")}; }
};

TEST_F(ServerMetricsTest, PageCountsCommitsPullsAndStreamsAndTimesCommitsAndDeliveries) {
    EXPECT_TRUE(server_->banner().contains(QStringLiteral("Metrics: ") + server_->baseUrl() +
                                           QStringLiteral("/metrics")))
        << server_->banner().toStdString();
    const Account ida = client_->signUp(QStringLiteral("ida@example.org"));
    // Opened before the first commit and waited for, so that the commits find a stream to be
    // delivered to.
    StreamReader stream(*server_, ida.token);
    ASSERT_TRUE(stream.waitFor(": connected"));
    ASSERT_EQ(client_
                  ->post(QStringLiteral("/v1/commit"),
                         batch(QStringLiteral("desk"), 1,
                               {setWrite(QStringLiteral("groups/house"),
                                         groupData(QStringLiteral("House"), {ida.uid}))}),
                         ida.token)
                  .status,
              200);
    for (int n = 2; n <= 4; ++n) {
        ASSERT_EQ(client_
                      ->post(QStringLiteral("/v1/commit"),
                             batch(QStringLiteral("desk"), n,
                                   {setWrite(QStringLiteral("groups/house/notes/n%1").arg(n),
                                             {{QStringLiteral("n"), n}})}),
                             ida.token)
                      .status,
                  200);
    }
    // Refused: a stranger's group.
    EXPECT_EQ(
        client_
            ->post(QStringLiteral("/v1/commit"),
                   batch(QStringLiteral("desk"), 5,
                         {setWrite(QStringLiteral("groups/other/notes/x"), {{QStringLiteral("n"), 1}})}),
                   ida.token)
            .status,
        403);
    // Two pulls, to be found again in the pull counter.
    ASSERT_EQ(client_->get(QStringLiteral("/v1/pull"), ida.token).status, 200);
    ASSERT_EQ(client_->get(QStringLiteral("/v1/pull"), ida.token).status, 200);
    // All four accepted commits went into "house". Waiting until the stream has reached 4 keeps
    // the page from being read before a delivery was timed.
    ASSERT_TRUE(stream.waitFor("\"g:house\":4")) << stream.text();

    const Page page = fetch(*server_, QStringLiteral("/metrics"));
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.contentType, "text/plain; version=0.0.4; charset=utf-8");
    // The group and three notes were accepted, the write to a stranger's group was not: 4 and 1.
    EXPECT_EQ(sample(page.body, "quorvel_commits_total"), 4) << page.body;
    EXPECT_EQ(sample(page.body, "quorvel_commits_refused_total"), 1);
    EXPECT_EQ(sample(page.body, "quorvel_pulls_total"), 2);
    EXPECT_EQ(sample(page.body, "quorvel_open_streams"), 1);
    EXPECT_GE(sample(page.body, "quorvel_open_connections"), 2) << "the stream and this request";
    EXPECT_EQ(sample(page.body, "quorvel_requests_waiting"), 0);
    EXPECT_EQ(sample(page.body, "quorvel_stream_events_waiting"), 0);
    EXPECT_NE(page.body.find("# TYPE quorvel_commit_duration_seconds histogram\n"), std::string::npos);
    // The refused commit is timed as well, so the count is 4 + 1 = 5, and the unbounded bucket
    // must hold the same.
    EXPECT_EQ(sample(page.body, "quorvel_commit_duration_seconds_count"), 5);
    EXPECT_EQ(sample(page.body, "quorvel_commit_duration_seconds_bucket{le=\"+Inf\"}"), 5);
    EXPECT_GT(sample(page.body, "quorvel_commit_duration_seconds_sum"), 0);
    // Buckets only grow, up to the count.
    double previous = 0;
    // A histogram bucket counts everything up to its bound, so a higher bound can never show a
    // smaller figure.
    for (const char* bound : {"0.001", "0.01", "0.1", "1", "10"}) {
        const double bucket =
            sample(page.body, std::string("quorvel_commit_duration_seconds_bucket{le=\"") + bound + "\"}");
        EXPECT_GE(bucket, previous) << bound;
        previous = bucket;
    }
    // Not an exact 5, since a commit slower than the last bound tried is counted in the unbounded
    // bucket only.
    EXPECT_LE(previous, 5);
    // Each accepted commit of her group poked her stream once.
    EXPECT_GE(sample(page.body, "quorvel_delivery_duration_seconds_count"), 1) << page.body;
    // Four accepted commits allow four deliveries at most; fewer are accepted here, but not none.
    EXPECT_LE(sample(page.body, "quorvel_delivery_duration_seconds_count"), 4);
    EXPECT_EQ(sample(page.body, "quorvel_delivery_duration_seconds_count"),
              sample(page.body, "quorvel_delivery_duration_seconds_bucket{le=\"+Inf\"}"));
}

struct TokenCase {
    const char* name;
    std::string authorization;
    long status;
};

// The case names contain spaces, so they go through the helper for readable text.
void PrintTo(const TokenCase& c, std::ostream* out) { *out << quorvel::testing::caseText(c.name); }

class ServerMetricsTokenTest : public ServerMetricsTest, public ::testing::WithParamInterface<TokenCase> {
  protected:
    // The file ends in a line break that the right caller does not send, so the server must not
    // count it as part of the token. The file is closed when this function returns, which is
    // before the server starts.
    QStringList arguments() override {
        QFile token(folder_.filePath(QStringLiteral("metrics-token")));
        EXPECT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("s3cret-metrics-token\n");
        return {QStringLiteral("--metrics"), QStringLiteral("--metrics-token-file"), token.fileName()};
    }
};

TEST_P(ServerMetricsTokenTest, PageNeedsTheOperatorsTokenWhenOneIsSet) {
    const Page page = fetch(*server_, QStringLiteral("/metrics"), GetParam().authorization);
    EXPECT_EQ(page.status, GetParam().status) << page.body;
    // A refused caller must not find any figures in the body either, so the counter's name may
    // appear only with status 200.
    EXPECT_EQ(page.body.find("quorvel_commits_total") != std::string::npos, GetParam().status == 200)
        << page.body;
    // Health never asks for it.
    EXPECT_EQ(fetch(*server_, QStringLiteral("/healthz")).status, 200);
}

// The wrong token differs from the right one in its last character, and the prefix is a true
// beginning of it, so a comparison that stops early would let one of them in.
INSTANTIATE_TEST_SUITE_P(Callers, ServerMetricsTokenTest,
                         ::testing::Values(TokenCase{"no token", "", 401},
                                           TokenCase{"wrong token", "Bearer s3cret-metrics-tokeX", 401},
                                           TokenCase{"token as a prefix", "Bearer s3cret", 401},
                                           TokenCase{"right token", "Bearer s3cret-metrics-token", 200}));

TEST(ServerMetricsOptions, MetricsBeyondLoopbackWithoutATokenAreRefusedAtStart) {
    QTemporaryDir folder;
    QProcess server;
    server.start(quorvel::testing::serverProgram(),
                 {QStringLiteral("--data-dir"), folder.path(), QStringLiteral("--listen"),
                  QStringLiteral("0.0.0.0:0"), QStringLiteral("--metrics")});
    // The server has to end by itself. One that went on to serve would run into the time limit and
    // fail here.
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitCode(), 2);
    // The message must name the option that is needed, so the operator knows what to add.
    EXPECT_TRUE(server.readAllStandardError().contains("--metrics-token-file"));
}

}  // namespace
}  // namespace quorvel::servertest
