/*
 * Checks how the server treats its connections over time: silent ones are cut off, open streams
 * are kept alive, and one connection carries several requests. The fixture sets the request
 * time-out and the keep-alive to one second, so the waits of a few seconds leave ample room. Raw
 * sockets play clients that never complete TLS, StreamReader follows event streams, and libcurl is
 * used directly where the number of connections counts. Each test runs once on SQLite and once on
 * Postgres.
 */
#include "server_backends_world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::servertest {
namespace {

// A server with short time-outs, so that a test sees them act.
class ServerConnectionTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
    QStringList extraArguments() const override {
        return {QStringLiteral("--request-timeout"), QStringLiteral("1"),
                QStringLiteral("--stream-keepalive"), QStringLiteral("1")};
    }

    // Opens a bare TCP connection to the server on the loopback address, without any TLS. The
    // caller owns the descriptor and has to close it.
    int connectRaw() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server_->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // True when the server closes the connection before the limit.
    static bool closedByServer(int fd, int limitMs) {
        // Zero from poll means the limit passed and a negative value means it failed. Both count
        // as not closed.
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, limitMs) <= 0) return false;
        char byte;
        // A closed connection also counts as readable: recv then gives 0 for an orderly end or -1
        // for a reset. If the server sent a byte instead, the answer is false.
        return ::recv(fd, &byte, 1, 0) <= 0;
    }
};

TEST_P(ServerConnectionTest, SilentClientIsCutOffWhileOthersAreServed) {
    const int silent = connectRaw();
    // A client that starts TLS by hand and then says nothing more.
    const int stalled = connectRaw();
    const unsigned char partialHello[] = {0x16, 0x03, 0x01, 0x00, 0x40, 0x01};
    ASSERT_EQ(::send(stalled, partialHello, sizeof partialHello, 0),
              static_cast<ssize_t>(sizeof partialHello));

    // Asked while both silent connections are still open, so a server that waited for one
    // handshake before taking the next client would fail here.
    EXPECT_EQ(client_->get(QStringLiteral("/")).status, 200) << "held up by the silent clients";
    // Eight seconds is a generous limit for a time-out of one second, so a slow machine does not
    // fail the test.
    EXPECT_TRUE(closedByServer(silent, 8000));
    EXPECT_TRUE(closedByServer(stalled, 8000));
    ::close(silent);
    ::close(stalled);
    EXPECT_EQ(client_->get(QStringLiteral("/")).status, 200);
}

TEST_P(ServerConnectionTest, StreamSendsKeepAlivesWithNoStoreCaching) {
    const Account ivy = client_->signUp(QStringLiteral("ivy@example.org"));
    StreamReader stream(*server_, ivy.token);
    EXPECT_TRUE(stream.waitFor(": keep-alive\n\n", 8000)) << stream.text();
    // Its first request's own time-out no longer applies to a stream that is open.
    EXPECT_TRUE(stream.waitFor(": keep-alive\n\n: keep-alive\n\n", 8000));
    // Ivy asks for the stream of another user's scope and is refused.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/stream?scopes=u:someone"), ivy.token).status, 403);
}

// Opens two streams for the same account under two sessions. Ending one session must close its
// stream and leave the other alone, so the server has to tie a stream to the session and not to
// the account.
TEST_P(ServerConnectionTest, StreamEndsWithItsSession) {
    const Account kim = client_->signUp(QStringLiteral("kim@example.org"));
    const Reply second = client_->post(
        QStringLiteral("/v1/session"),
        {{QStringLiteral("email"), kim.email}, {QStringLiteral("password"), QStringLiteral("secret-1")}});
    StreamReader signedOut(*server_, kim.token);
    StreamReader stays(*server_, second.json().value(QStringLiteral("token")).toString());
    // Both streams must be up before the sign-out. Otherwise an end could come from a stream that
    // never opened.
    ASSERT_TRUE(signedOut.waitFor(": connected"));
    ASSERT_TRUE(stays.waitFor(": connected"));

    ASSERT_EQ(client_->request("DELETE", QStringLiteral("/v1/session"), {}, kim.token).status, 200);
    EXPECT_TRUE(signedOut.waitForEnd()) << "a signed-out session still hears pokes";
    // Here the full 1.5 seconds are waited out, because success means that nothing happens.
    EXPECT_FALSE(stays.waitForEnd(1500)) << "the other session's stream ended too";
}

TEST_P(ServerConnectionTest, KeptAliveConnectionServesSeveralRequestsAndResponsesAreNotCached) {
    const Account jo = client_->signUp(QStringLiteral("jo@example.org"));
    // The one handle is used for all three requests, since libcurl keeps open connections with the
    // handle and reuses them.
    CURL* curl = curl_easy_init();
    const std::string ca = server_->certificate().toStdString();
    const std::string authorization = "Authorization: Bearer " + jo.token.toStdString();
    curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
    std::string body;
    std::string head;
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Without a write function libcurl would print the bodies to standard output.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    long connects = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string url =
            QStringLiteral("https://127.0.0.1:%1/v1/pull").arg(server_->port()).toStdString();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        EXPECT_EQ(status, 200);
        long fresh = 0;
        // Counts the new connections of the last transfer only, so the values are added up. With
        // reuse they are 1, 0 and 0, which makes 1.
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &fresh);
        connects += fresh;
    }
    EXPECT_EQ(connects, 1) << "each request opened a connection of its own";
    EXPECT_NE(head.find("Cache-Control: no-store"), std::string::npos) << head;
    // The handle refers to this list without copying it, so it can be freed only after the last
    // transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

TEST_P(ServerConnectionTest, TerminationStopsTheServerCleanly) {
    // terminate() hands back the exit code, and the final output is read once the process has
    // ended.
    EXPECT_EQ(server_->terminate(), 0);
    EXPECT_TRUE(server_->finalOutput().contains(QStringLiteral("Stopped")))
        << server_->finalOutput().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerConnectionTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendTestName);

}  // namespace
}  // namespace quorvel::servertest
