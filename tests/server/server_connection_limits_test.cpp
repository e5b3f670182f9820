#include "server_backends_world.h"
#include "support/wait_until.h"

#include <QTcpSocket>

#include <memory>
#include <vector>

namespace quorvel::servertest {
namespace {

// A server with small caps: three streams in all, two per account, a one-second write
// time-out and keep-alive every second.
class ServerConnectionLimitsTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
    QStringList extraArguments() const override {
        return {QStringLiteral("--max-streams"),         QStringLiteral("3"),
                QStringLiteral("--max-account-streams"), QStringLiteral("2"),
                QStringLiteral("--request-timeout"),     QStringLiteral("1"),
                QStringLiteral("--stream-keepalive"),    QStringLiteral("1")};
    }
};

TEST_P(ServerConnectionLimitsTest, StreamsAreCappedPerAccountAndInAll) {
    const Account ann = client_->signUp(QStringLiteral("ann@example.org"));
    const Account ben = client_->signUp(QStringLiteral("ben@example.org"));
    auto first = std::make_unique<StreamReader>(*server_, ann.token);
    StreamReader second(*server_, ann.token);
    ASSERT_TRUE(first->waitFor(": connected"));
    ASSERT_TRUE(second.waitFor(": connected"));

    StreamReader third(*server_, ann.token);
    ASSERT_TRUE(third.waitForEnd());
    EXPECT_EQ(third.status(), 429) << third.text();
    EXPECT_NE(third.text().find("too-many-requests"), std::string::npos) << third.text();

    StreamReader bens(*server_, ben.token);
    ASSERT_TRUE(bens.waitFor(": connected"));
    StreamReader full(*server_, ben.token);
    ASSERT_TRUE(full.waitForEnd());
    EXPECT_EQ(full.status(), 503) << full.text();

    // A stream that ends makes room for another.
    first.reset();
    EXPECT_TRUE(waitUntil([&] {
        StreamReader again(*server_, ann.token);
        return again.waitFor(": connected", 2000);
    }));
}

// At most eight connections at once, each with the usual time to shake hands.
class ServerConnectionCapTest : public ServerConnectionLimitsTest {
  protected:
    QStringList extraArguments() const override { return {QStringLiteral("--max-connections"), "8"}; }
};

TEST_P(ServerConnectionCapTest, ConnectionsBeyondTheCapAreClosedAndTheServerComesBack) {
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server_->port()));
        ASSERT_TRUE(held.back()->waitForConnected(5000));
    }
    // Eight connections sit in their handshake: the next is closed on arrival.
    EXPECT_TRUE(
        waitUntil([&] { return client_->request("GET", QStringLiteral("/"), {}, {}, 3000).status == 0; }));
    held.clear();
    EXPECT_TRUE(waitUntil([&] { return serving(); }));
}

TEST_P(ServerConnectionLimitsTest, AnIdleStreamOutlastsTheWriteTimeOut) {
    const Account ann = client_->signUp(QStringLiteral("ann@example.org"));
    StreamReader stream(*server_, ann.token);
    ASSERT_TRUE(stream.waitFor(": connected"));
    // Five keep-alives a second apart: the stream stayed open well past the one-second write time-out.
    EXPECT_TRUE(waitUntil([&] {
        const std::string text = stream.text();
        std::size_t count = 0;
        for (std::size_t at = text.find(": keep-alive"); at != std::string::npos;
             at = text.find(": keep-alive", at + 1))
            ++count;
        return count >= 5 || stream.waitForEnd(0);
    }));
    EXPECT_FALSE(stream.waitForEnd(0)) << stream.text();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerConnectionCapTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendTestName);
INSTANTIATE_TEST_SUITE_P(Backends, ServerConnectionLimitsTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendTestName);

}  // namespace
}  // namespace quorvel::servertest
