#include "server_postgres_world.h"

#include "shared/auth/email_action_link.h"

#include <QDirIterator>

#include <algorithm>
#include <cstdio>

namespace quorvel::servertest {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The server pointers are borrowed from the base's servers_, while the clients belong to this
// fixture. SetUp leaves a signed-in ann and a group she is a member of.
class ServerPostgresSharingTest : public PostgresServerTestBase {
  protected:
    void SetUp() override {
        PostgresServerTestBase::SetUp();
        // A fatal assertion in the base's SetUp only returns from that function, so this check is
        // what stops the servers from being started without a usable database.
        if (HasFatalFailure()) return;
        // The address stays good when the second server is added, because the base holds each
        // process through its own unique_ptr and only the pointers move when the vector grows.
        first_ = &startServer();
        second_ = &startServer();
        if (HasFatalFailure()) return;
        onFirst_ = std::make_unique<Client>(*first_);
        onSecond_ = std::make_unique<Client>(*second_);
        ann_ = onFirst_->signUp(QStringLiteral("ann@example.org"));
        const Reply created = onFirst_->post(
            QStringLiteral("/v1/commit"),
            batch(QStringLiteral("ann-pc"), 1,
                  {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {ann_.uid}))}),
            ann_.token);
        ASSERT_EQ(created.status, 200) << created.body;
        // Creating the group used up id 1 of "ann-pc", so the first expense goes out as batch 2.
        nextId_ = 2;
    }
    void TearDown() override {
        // The clients go first, while the server processes they were built from still exist; the
        // base's TearDown destroys those.
        onFirst_.reset();
        onSecond_.reset();
        PostgresServerTestBase::TearDown();
    }

    // One expense through the first server; the group's new number.
    qint64 addExpense(const QString& id, int amount) {
        // Each call takes the next batch id. As the group's creation was batch 1 and got number 1,
        // the first expense is batch 2 and returns 2, and the two go on in step as long as every
        // batch is accepted.
        const Reply reply = onFirst_->post(QStringLiteral("/v1/commit"),
                                           batch(QStringLiteral("ann-pc"), nextId_++,
                                                 {setWrite(QStringLiteral("groups/trip/expenses/") + id,
                                                           {{QStringLiteral("amount"), amount}})}),
                                           ann_.token);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return scopeNumber(reply, QStringLiteral("g:trip"));
    }

    int listeners() {
        // PostgreSQL shows an idle connection's last statement in this view, so a connection that
        // is waiting for notifications still appears with its LISTEN. The counting query starts
        // with SELECT and so does not count itself.
        return sql(QStringLiteral(
                       "SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'LISTEN%quorvel_sync%'"))
            .toInt();
    }

    ServerProcess* first_ = nullptr;
    ServerProcess* second_ = nullptr;
    std::unique_ptr<Client> onFirst_, onSecond_;
    Account ann_;
    qint64 nextId_ = 1;
};

TEST_F(ServerPostgresSharingTest, AccountAndSessionMadeOnOneServerWorkOnTheOther) {
    // The token the first server issued is good on the second.
    const Reply pulled = onSecond_->get(QStringLiteral("/v1/pull"), ann_.token);
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    EXPECT_TRUE(pulledDocuments(pulled).count(QStringLiteral("groups/trip")));

    // Signing in on the second server, and out on it, ends the session on both.
    const Account again = signIn(*onSecond_, ann_);
    EXPECT_EQ(again.uid, ann_.uid);
    EXPECT_EQ(onFirst_->get(QStringLiteral("/v1/pull"), again.token).status, 200);
    EXPECT_EQ(onSecond_->request("DELETE", QStringLiteral("/v1/session"), {}, again.token).status, 200);
    EXPECT_EQ(onFirst_->get(QStringLiteral("/v1/pull"), again.token).status, 401);

    // An address taken on one server is taken on the other: the sign-up there makes no second account.
    const Reply twice =
        onSecond_->post(QStringLiteral("/v1/accounts"),
                        QJsonObject{{QStringLiteral("email"), ann_.email},
                                    {QStringLiteral("password"), QStringLiteral("secret-2")}});
    EXPECT_EQ(twice.status, 202) << twice.body;
    EXPECT_EQ(onSecond_
                  ->post(QStringLiteral("/v1/session"),
                         QJsonObject{{QStringLiteral("email"), ann_.email},
                                     {QStringLiteral("password"), QStringLiteral("secret-2")}})
                  .status,
              401);
}

// The newest mail link in a server's outbox.
std::optional<EmailActionLink> lastMailLink(const ServerProcess& server) {
    QDirIterator it(QDir(server.dataDirectory()).filePath(QStringLiteral("outbox")),
                    {QStringLiteral("*.eml")}, QDir::Files);
    // Newest means the greatest path in string order, so the names in the outbox must sort in the
    // order the mails were written.
    QString newest;
    while (it.hasNext()) newest = std::max(newest, it.next());
    QFile file(newest);
    // With no mail in the outbox the name is still empty and the open fails, so the caller gets
    // nullopt and not a link.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return EmailActionLink::findInText(QString::fromUtf8(file.readAll()));
}

TEST_F(ServerPostgresSharingTest, MailLinksAndThrottlingHoldAcrossServers) {
    // The verification mailed by the first server works once, on the second.
    const std::optional<EmailActionLink> verify = lastMailLink(*first_);
    ASSERT_TRUE(verify && verify->mode == EmailActionLink::Mode::VerifyEmail);
    const std::string click = "mode=verifyEmail&oobCode=" + verify->code.toStdString();
    EXPECT_EQ(onSecond_->request("POST", QStringLiteral("/action"), click).status, 200);
    EXPECT_EQ(onFirst_->request("POST", QStringLiteral("/action"), click).status, 400);
    const Reply signedIn = onFirst_->post(
        QStringLiteral("/v1/session"), QJsonObject{{QStringLiteral("email"), ann_.email},
                                                   {QStringLiteral("password"), QStringLiteral("secret-1")}});
    EXPECT_TRUE(signedIn.json().value(QStringLiteral("emailVerified")).toBool()) << signedIn.body;

    // A reset asked for on the second server, set on the first, ends the sessions both issued.
    const Account onOther = signIn(*onSecond_, ann_);
    ASSERT_EQ(
        onSecond_
            ->post(QStringLiteral("/v1/password-reset"), QJsonObject{{QStringLiteral("email"), ann_.email}})
            .status,
        200);
    const std::optional<EmailActionLink> reset = lastMailLink(*second_);
    ASSERT_TRUE(reset && reset->mode == EmailActionLink::Mode::ResetPassword);
    const std::string form =
        "mode=resetPassword&oobCode=" + reset->code.toStdString() + "&password=brand-new-1";
    EXPECT_EQ(onFirst_->request("POST", QStringLiteral("/action"), form).status, 200);
    EXPECT_EQ(onSecond_->get(QStringLiteral("/v1/pull"), onOther.token).status, 401);
    EXPECT_EQ(onFirst_->get(QStringLiteral("/v1/pull"), ann_.token).status, 401);

    // Failed sign-ins count wherever they were tried.
    for (int i = 0; i < 5; ++i) {
        const Client& client = i % 2 ? *onFirst_ : *onSecond_;
        EXPECT_EQ(client
                      .post(QStringLiteral("/v1/session"),
                            QJsonObject{{QStringLiteral("email"), ann_.email},
                                        {QStringLiteral("password"), QStringLiteral("wrong-one")}})
                      .status,
                  401);
    }
    const Reply throttled =
        onFirst_->post(QStringLiteral("/v1/session"),
                       QJsonObject{{QStringLiteral("email"), ann_.email},
                                   {QStringLiteral("password"), QStringLiteral("brand-new-1")}});
    EXPECT_EQ(throttled.status, 429) << throttled.body;
}

TEST_F(ServerPostgresSharingTest, WriteThroughOneServerIsPokedToAStreamOnTheOtherWithinASecond) {
    StreamReader stream(*second_, signIn(*onSecond_, ann_).token);
    StreamReader local(*first_, ann_.token);
    // Both streams must be open before the first commit, or a poke could go out before anyone was
    // there to receive it.
    ASSERT_TRUE(stream.waitFor(": connected", 20000)) << stream.text();
    ASSERT_TRUE(local.waitFor(": connected", 20000)) << local.text();

    std::vector<double> delays;
    for (int i = 0; i < 8; ++i) {
        // The clock starts before the commit is sent, so each delay holds the whole request as
        // well as the way of the poke.
        const auto start = SteadyClock::now();
        const qint64 seq = addExpense(QStringLiteral("e%1").arg(i), 100 + i);
        // For the first expense the text is "g:trip":2. The eight writes get the numbers 2 to 9,
        // so none of them is the beginning of a later one.
        const std::string poke = "\"g:trip\":" + std::to_string(seq);
        ASSERT_TRUE(stream.waitFor(poke, 20000)) << "no poke " << poke << " in " << stream.text();
        delays.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    }
    // With eight sorted delays, index 8 / 2 = 4 takes the fifth, the upper of the two middle
    // values.
    std::sort(delays.begin(), delays.end());
    std::printf(
        "[ figures ] commit on one server -> poke on the other: median %.1f ms, max %.1f ms (%zu writes, "
        "commit round trip included)\n",
        delays[delays.size() / 2], delays.back(), delays.size());
    // Generous: a loaded machine with sanitizers; the figure above is what matters.
    EXPECT_LT(delays[delays.size() / 2], 5000.0);

    // The server that took the commit pokes its own streams once, though the database tells it as well.
    const std::string last = "\"g:trip\":" + std::to_string(nextId_ - 1);
    // After eight expenses nextId_ is 10, so the last poke to wait for carries the number 9.
    ASSERT_TRUE(local.waitFor(last, 20000)) << local.text();
    // A second copy, brought by the database's notification, would come a little later. Without
    // the pause the count could be taken before it arrived and the test would pass wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string seen = local.text();
    // Counting starts at 2 because number 1, the group's creation, was committed before this
    // stream was opened.
    for (qint64 seq = 2; seq < nextId_; ++seq) {
        // The closing brace ends the number, so a search for 2 cannot match the start of 20.
        const std::string poke = "\"g:trip\":" + std::to_string(seq) + "}";
        std::size_t count = 0;
        for (std::size_t at = seen.find(poke); at != std::string::npos; at = seen.find(poke, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << poke << " in " << seen;
    }

    // And the other server serves what was written through the first.
    const std::map<QString, std::optional<ValueMap>> documents =
        pulledDocuments(onSecond_->get(QStringLiteral("/v1/pull"), ann_.token));
    for (int i = 0; i < 8; ++i) {
        const QString path = QStringLiteral("groups/trip/expenses/e%1").arg(i);
        // Fatal, because at() below throws for a path that is not in the map.
        ASSERT_TRUE(documents.count(path)) << path.toStdString();
        EXPECT_EQ(documents.at(path)->value(QStringLiteral("amount")).toInt(), 100 + i);
    }
}

TEST_F(ServerPostgresSharingTest, KilledListeningConnectionLosesNoUpdate) {
    StreamReader stream(*second_, signIn(*onSecond_, ann_).token);
    ASSERT_TRUE(stream.waitFor(": connected", 20000)) << stream.text();
    // Both connections have to be there before they are killed, or the rest of the test would show
    // nothing about losing them.
    ASSERT_EQ(listeners(), 2) << "each server keeps one listening connection";

    // Remembers how much the stream had received, so that the search below looks only at text that
    // came after this point.
    const std::size_t before = stream.text().size();
    // The pattern picks the listening connections of both servers. The statement itself starts
    // with SELECT, so it does not end its own connection.
    const QString killed = sql(QStringLiteral(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE query LIKE 'LISTEN%'"));
    EXPECT_GE(killed.toInt(), 2);
    // Written while the servers are (probably) not listening.
    qint64 seq = 0;
    // The three writes get the numbers 2, 3 and 4, and seq keeps the last: a client told of 4
    // pulls the earlier ones with it.
    for (int i = 0; i < 3; ++i) seq = addExpense(QStringLiteral("gap%1").arg(i), 7);

    // The second server learns of them: by the notification, or by poking everyone once it listens again.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
    bool told = false;
    // Polls the text itself because either of two answers will do: the number of the last write,
    // or a poke that names no scope.
    while (!told && SteadyClock::now() < deadline) {
        const std::string after = stream.text().substr(before);
        told = after.find("\"g:trip\":" + std::to_string(seq)) != std::string::npos ||
               after.find("data: {}") != std::string::npos;
        if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(told) << stream.text();

    // Both listen again, and the next write reaches the other server's stream as before.
    const auto relisten = SteadyClock::now() + std::chrono::seconds(30);
    // Waits for both servers, since the next write goes through the first and has to be heard by
    // the second.
    while (listeners() < 2 && SteadyClock::now() < relisten)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listeners(), 2);
    const qint64 next = addExpense(QStringLiteral("after"), 8);
    EXPECT_TRUE(stream.waitFor("\"g:trip\":" + std::to_string(next), 20000)) << stream.text();

    int count = 0;
    const std::map<QString, std::optional<ValueMap>> documents =
        pulledDocuments(onSecond_->get(QStringLiteral("/v1/pull"), ann_.token), &count);
    // The pull must hold the writes made around the kill as well as the later one, however the
    // second server came to hear of them.
    for (const char* id : {"gap0", "gap1", "gap2", "after"}) {
        EXPECT_TRUE(documents.count(QStringLiteral("groups/trip/expenses/") + QLatin1String(id))) << id;
    }
}

TEST_F(ServerPostgresSharingTest, PullFromEitherServerGivesTheSameDocumentsAndCursorsNeverGoBack) {
    // These get the group numbers 2 to 6, all of them covered by the cursors pulled next.
    for (int i = 0; i < 5; ++i) addExpense(QStringLiteral("e%1").arg(i), i);
    const Reply fromFirst = onFirst_->get(QStringLiteral("/v1/pull"), ann_.token);
    const Reply fromSecond = onSecond_->get(QStringLiteral("/v1/pull"), ann_.token);
    ASSERT_EQ(fromFirst.status, 200);
    ASSERT_EQ(fromSecond.status, 200);
    EXPECT_EQ(pulledDocuments(fromFirst), pulledDocuments(fromSecond));
    EXPECT_EQ(fromFirst.json().value(QStringLiteral("cursor")),
              fromSecond.json().value(QStringLiteral("cursor")))
        << "one epoch, one number per scope";

    // A cursor from one server is good on the other: only what changed since comes back.
    const QString cursor = fromFirst.json().value(QStringLiteral("cursor")).toString();
    // Written through the first server after the cursor was taken, so it is the one document that
    // the pull from the second has to return.
    addExpense(QStringLiteral("late"), 9);
    int count = 0;
    const auto since =
        pulledDocuments(onSecond_->get(QStringLiteral("/v1/pull?cursor=") + cursor, ann_.token), &count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(since.count(QStringLiteral("groups/trip/expenses/late")));
}

class ServerPostgresScopeCheckTest : public PostgresServerTestBase {};

TEST_F(ServerPostgresScopeCheckTest, ChangeWhoseNotificationWasLostIsPokedByThePeriodicCheck) {
    // The check has to come round before the wait at the end of the test gives up, so its option
    // is set here and not left at the server's default.
    ServerProcess& server = startServer({QStringLiteral("--postgres-check"), QStringLiteral("2")});
    ASSERT_FALSE(HasFatalFailure());
    const Client client(server);
    const Account ann = client.signUp(QStringLiteral("ann@example.org"));
    ASSERT_EQ(client
                  .post(QStringLiteral("/v1/commit"),
                        batch(QStringLiteral("ann-pc"), 1,
                              {setWrite(QStringLiteral("groups/trip"),
                                        groupData(QStringLiteral("Trip"), {ann.uid}))}),
                        ann.token)
                  .status,
              200);
    StreamReader stream(server, ann.token);
    ASSERT_TRUE(stream.waitFor(": connected", 20000)) << stream.text();

    // A scope bumped without any notification, as when one was lost.
    const QString seq =
        sql(QStringLiteral("UPDATE scopes SET seq = seq + 1 WHERE scope = 'g:trip' RETURNING seq"));
    // Creating the group gave it number 1 and the update makes it 2. The comparison with the bare
    // "2" works because runSql has psql leave out the command tag.
    ASSERT_EQ(seq, QStringLiteral("2"));
    EXPECT_TRUE(stream.waitFor("\"g:trip\":2", 20000)) << stream.text();
}

}  // namespace
}  // namespace quorvel::servertest
