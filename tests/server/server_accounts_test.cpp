/*
 * Checks sign-up, sign-in, mail limits and the disabling of accounts from outside, on a fresh
 * server of either backend. The helpers return the raw Reply, because most checks are about the
 * status and body of refusals. Mails are read back from the server's outbox folder through
 * mailsTo(), and disable() changes the account without going through the HTTP interface. The
 * limits are counted on the running server, so the number and order of requests within a test
 * matter.
 */
#include "server_backends_world.h"
#include "support/test_programs.h"
#include "support/wait_until.h"

#include <QDirIterator>

#include <thread>
#include <vector>

namespace quorvel::servertest {
namespace {

const QString kAnn = QStringLiteral("ann@example.org");

QJsonObject credentials(const QString& email, const QString& password) {
    return QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

// Accounts on a server of either backend, with its mail outbox and the operator's switch.
class ServerAccountsTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
    // A keep-alive every second lets the stream test see an idle stream grow without a long wait.
    QStringList extraArguments() const override { return {QStringLiteral("--stream-keepalive"), "1"}; }

    // The default password is the one the tests later sign in with as the right one.
    Reply signUp(const QString& email, const QString& password = QStringLiteral("secret-1")) const {
        return client_->post(QStringLiteral("/v1/accounts"), credentials(email, password));
    }
    Reply signIn(const QString& email, const QString& password) const {
        return client_->post(QStringLiteral("/v1/session"), credentials(email, password));
    }
    Reply reset(const QString& email) const {
        return client_->post(QStringLiteral("/v1/password-reset"), {{QStringLiteral("email"), email}});
    }

    // The texts of the mails sent to an address.
    QStringList mailsTo(const QString& email) const {
        // Reads the folder afresh on every call, so it can be polled with waitUntil. The match
        // minds capitals, so the address has to be given as the mail spells it.
        QStringList mails;
        QDirIterator it(QDir(server_->dataDirectory()).filePath(QStringLiteral("outbox")),
                        {QStringLiteral("*.eml")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            // A file that cannot be opened is left out and not reported; a caller that polls looks
            // at it again in the next round.
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            if (text.contains(QStringLiteral("To: ") + email) || text.contains(QStringLiteral("<") + email))
                mails << text;
        }
        return mails;
    }

    // The operator disables the account while the server runs.
    void disable(const QString& email) {
        // On PostgreSQL the row is changed directly in the server's database. The address has to
        // equal email_key exactly, or the UPDATE matches no row and the account stays enabled.
        if (backend() == Backend::Postgres) {
            runSql(conninfo_,
                   QStringLiteral("UPDATE auth_users SET disabled = true WHERE email_key = '%1'").arg(email));
            return;
        }
        // On SQLite the admin program does it on the server's data folder, with its own config and
        // data folders pointed into the test's temporary one.
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
        tool.setProcessEnvironment(environment);
        tool.start(quorvel::testing::adminProgram(), {QStringLiteral("--data-dir"), server_->dataDirectory(),
                                                      QStringLiteral("disable"), email});
        // An ASSERT leaves only this helper, not the calling test, which goes on with the failure
        // recorded.
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
};

TEST_P(ServerAccountsTest, SignUpWithATakenAddressAnswersAsANewOneAndMailsTheOwner) {
    const Reply fresh = signUp(kAnn);
    ASSERT_EQ(fresh.status, 202) << fresh.body;
    ASSERT_EQ(mailsTo(kAnn).size(), 1);

    // The space and the capitals make it another spelling of the same address. The other password
    // shows later whether the second sign-up changed the account.
    const Reply taken = signUp(QStringLiteral(" Ann@Example.org"), QStringLiteral("other-1"));
    EXPECT_EQ(taken.status, fresh.status);
    // Status and body are both the same, so a caller cannot tell from the reply that the address
    // is taken.
    EXPECT_EQ(taken.body, fresh.body);
    // The owner hears of it instead, and no second account was made.
    ASSERT_TRUE(waitUntil([&] { return mailsTo(kAnn).size() == 2; }));
    EXPECT_EQ(mailsTo(kAnn).filter(QStringLiteral("already has one")).size(), 1);
    EXPECT_EQ(signIn(kAnn, QStringLiteral("other-1")).status, 401);
    EXPECT_EQ(signIn(kAnn, QStringLiteral("secret-1")).status, 200);
}

TEST_P(ServerAccountsTest, SignUpsAreLimitedPerAddress) {
    // The second and third sign-ups meet a taken address and still answer 202, and they count
    // towards the limit: the fourth is refused.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(signUp(kAnn).status, 202) << i;
    const Reply refused = signUp(kAnn);
    EXPECT_EQ(refused.status, 429) << refused.body;
    EXPECT_EQ(refused.errorCode(), QStringLiteral("too-many-requests"));
    // Another address from the same caller still passes, so it was the address's count that ran
    // out.
    EXPECT_EQ(signUp(QStringLiteral("ben@example.org")).status, 202);
}

TEST_P(ServerAccountsTest, SignUpsAreLimitedPerCaller) {
    // Twenty different addresses, so the limit of three per address stays out of play and the
    // count of the caller is what fills up.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(signUp(QStringLiteral("user%1@example.org").arg(i)).status, 202) << i;
    const Reply refused = signUp(QStringLiteral("one-more@example.org"));
    EXPECT_EQ(refused.status, 429) << refused.body;
    // Refused, so not made.
    EXPECT_EQ(signIn(QStringLiteral("one-more@example.org"), QStringLiteral("secret-1")).status, 401);
}

TEST_P(ServerAccountsTest, ResetMailsAreLimitedPerAddressKnownOrNot) {
    ASSERT_EQ(signUp(kAnn).status, 202);
    // The unknown address gets three 200s and then a 429 just like the known one, so the limit
    // does not give away which addresses have accounts.
    for (const QString& email : {kAnn, QStringLiteral("nobody@example.org")}) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(reset(email).status, 200) << email.toStdString() << i;
        const Reply refused = reset(email);
        EXPECT_EQ(refused.status, 429) << email.toStdString() << refused.body;
    }
    // The verification mail and three reset mails.
    EXPECT_EQ(mailsTo(kAnn).size(), 4);
}

TEST_P(ServerAccountsTest, VerificationMailsAreLimitedPerAccount) {
    const Account ann = client_->signUp(kAnn);
    // The mail sent at sign-up does not use up any of these three.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client_->post(QStringLiteral("/v1/verification"), {}, ann.token).status, 200) << i;
    const Reply refused = client_->post(QStringLiteral("/v1/verification"), {}, ann.token);
    EXPECT_EQ(refused.status, 429) << refused.body;
    EXPECT_EQ(refused.errorCode(), QStringLiteral("too-many-requests"));
    // The sign-up's mail and the three asked for.
    EXPECT_EQ(mailsTo(kAnn).size(), 4);
    // Another account has its own count.
    const Account ben = client_->signUp(QStringLiteral("ben@example.org"));
    EXPECT_EQ(client_->post(QStringLiteral("/v1/verification"), {}, ben.token).status, 200);
}

TEST_P(ServerAccountsTest, APasswordTooLongToHashIsRefused) {
    // 1025 characters is one past the longest password accepted; the last line of the test signs
    // up with 1024.
    const Reply refused = signUp(kAnn, QString(1025, QLatin1Char('x')));
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(refused.errorCode(), QStringLiteral("invalid-argument"));
    // No mail went out for the refused sign-up, and the address is still free for the next one.
    EXPECT_TRUE(mailsTo(kAnn).isEmpty());
    EXPECT_EQ(signUp(kAnn, QString(1024, QLatin1Char('x'))).status, 202);
}

TEST_P(ServerAccountsTest, ParallelWrongSignInsGetNoMoreThanTheAllowedPasswordChecks) {
    ASSERT_EQ(signUp(kAnn).status, 202);
    // Sized before the threads start, so every thread writes an element of its own and no lock is
    // needed.
    std::vector<long> statuses(24);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        // i is captured by value because the loop goes on changing it; statuses is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back(
            [&, i] { statuses[i] = signIn(kAnn, QStringLiteral("wrong-%1").arg(i)).status; });
    }
    for (std::thread& thread : threads) thread.join();
    // 401 means that the password was checked and found wrong, 429 that the attempt was turned
    // away.
    const auto checked = std::count(statuses.begin(), statuses.end(), 401L);
    const auto refused = std::count(statuses.begin(), statuses.end(), 429L);
    // How many get through depends on timing, so the test takes a range: one to five checked, and
    // the rest of the 24 refused, for example 5 and 19.
    EXPECT_GE(checked, 1);
    EXPECT_LE(checked, 5);
    EXPECT_EQ(checked + refused, 24);
    // Even the right password is turned away now, so going on guessing would not show when it is
    // hit.
    EXPECT_EQ(signIn(kAnn, QStringLiteral("secret-1")).status, 429);
}

TEST_P(ServerAccountsTest, ADisabledAccountsRightPasswordAnswersAsAWrongOne) {
    ASSERT_EQ(signUp(kAnn).status, 202);
    disable(kAnn);
    const Reply wrong = signIn(kAnn, QStringLiteral("wrong-1"));
    const Reply right = signIn(kAnn, QStringLiteral("secret-1"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(right.status, wrong.status);
    // The same body as well as the same status, so the reply does not reveal that the password was
    // right or that the account is disabled.
    EXPECT_EQ(right.body, wrong.body);
}

TEST_P(ServerAccountsTest, ADisabledAccountsOpenStreamsAreCut) {
    const Account ann = client_->signUp(kAnn);
    const Account ben = client_->signUp(QStringLiteral("ben@example.org"));
    StreamReader annStream(*server_, ann.token);
    StreamReader benStream(*server_, ben.token);
    ASSERT_TRUE(annStream.waitFor(": connected"));
    ASSERT_TRUE(benStream.waitFor(": connected"));

    disable(kAnn);
    // Ann sends no request after being disabled, so the server has to notice the change by itself
    // and end the stream; 15 seconds leave room for that.
    EXPECT_TRUE(annStream.waitForEnd(15000));
    // Ben's stream goes on: it hears keep-alives after Ann's has ended.
    const std::size_t heard = benStream.text().size();
    EXPECT_TRUE(waitUntil([&] { return benStream.text().size() > heard; }));
    // A wait of 0 asks whether the stream has ended by now.
    EXPECT_FALSE(benStream.waitForEnd(0));
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerAccountsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
