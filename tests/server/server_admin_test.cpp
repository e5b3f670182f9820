/*
 * Runs the operator's command-line tool beside a live server and checks that its changes take
 * effect there without a restart. admin() starts the tool on the server's data folder, and on its
 * database with PostgreSQL, and gives back exit code and output. The tests then look at the same
 * account through HTTP requests and streams. Accounts have to be signed up before the tool is run
 * on them.
 */
#include "server_backends_world.h"
#include "support/test_programs.h"

#include <QDirIterator>

namespace quorvel::servertest {
namespace {

class ServerAdminTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
    // Streams and the scope check tick every second.
    QStringList extraArguments() const override { return {QStringLiteral("--stream-keepalive"), "1"}; }

    // Runs quorvel-admin on the server's data folder (and its database); its exit code and output.
    std::pair<int, QString> admin(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tool's own folders are empty ones, so nothing of the program's is used.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
        // Together with the config folder above this keeps the tool away from the folders of
        // whoever runs the tests.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
        tool.setProcessEnvironment(environment);
        QStringList where{QStringLiteral("--data-dir"), server_->dataDirectory()};
        // With PostgreSQL the tool gets both options, since it refuses --postgres without
        // --data-dir.
        if (backend() == Backend::Postgres) where << QStringLiteral("--postgres") << conninfo_;
        tool.start(quorvel::testing::adminProgram(), where + arguments);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_TRUE(tool.waitForFinished(60000));
        // Standard output and error are joined, so the tests can look for a message without
        // knowing which of the two it went to.
        return {tool.exitCode(),
                QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
    }
};

TEST_P(ServerAdminTest, OperatorToolWorksOnTheServersDataFolderWhileItRuns) {
    const Account lea = client_->signUp(QStringLiteral("lea@example.org"));
    // The first name is the exit code, the second the tool's output; the other calls of admin()
    // are unpacked the same way.
    const auto [listed, accounts] = admin({QStringLiteral("list-accounts")});
    EXPECT_EQ(listed, 0) << accounts.toStdString();
    EXPECT_TRUE(accounts.contains(lea.uid)) << accounts.toStdString();

    // The verification mail in the server's outbox, applied by the tool, counts on the server.
    QDirIterator mails(QDir(server_->dataDirectory()).filePath(QStringLiteral("outbox")),
                       {QStringLiteral("*.eml")}, QDir::Files);
    ASSERT_TRUE(mails.hasNext());
    // The tool is given the path of the mail file. Lea's is the only account on this fresh server,
    // so the first mail found is hers.
    const auto [applied, message] = admin({QStringLiteral("apply-link"), mails.next()});
    EXPECT_EQ(applied, 0) << message.toStdString();
    const Reply signedIn = client_->post(
        QStringLiteral("/v1/session"),
        {{QStringLiteral("email"), lea.email}, {QStringLiteral("password"), QStringLiteral("secret-1")}});
    // The sign-in comes after the tool's run, so this shows that the server reads the flag the
    // tool wrote.
    EXPECT_TRUE(signedIn.json().value(QStringLiteral("emailVerified")).toBool()) << signedIn.body;

    // Disabled by the operator: the server turns the account's requests away.
    EXPECT_EQ(admin({QStringLiteral("disable"), lea.email}).first, 0);
    // Her token dates from before the disabling and is refused all the same, so the server looks
    // at the account again when a request comes in.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull"), lea.token).status, 403);

    // admin() has already put the server's own folder in front, so --data-dir is given twice here,
    // the second time with a folder that was not made.
    const auto [missing, complaint] =
        admin({QStringLiteral("--data-dir"), folder_.filePath(QStringLiteral("nowhere")),
               QStringLiteral("list-accounts")});
    EXPECT_NE(missing, 0);
}

TEST_P(ServerAdminTest, OperatorEnrolsAnAuthenticatorTheServerThenAsksFor) {
    const Account gus = client_->signUp(QStringLiteral("gus@example.org"));
    const auto [enrolled, address] = admin({QStringLiteral("enrol-totp"), gus.email});
    ASSERT_EQ(enrolled, 0) << address.toStdString();
    // The tool prints the otpauth address, which an authenticator app takes to set itself up.
    EXPECT_TRUE(address.contains(QStringLiteral("otpauth://totp/"))) << address.toStdString();
    const Reply asked = client_->post(
        QStringLiteral("/v1/session"),
        {{QStringLiteral("email"), gus.email}, {QStringLiteral("password"), QStringLiteral("secret-1")}});
    EXPECT_EQ(asked.status, 401) << asked.body;
    // The password is right, and a wrong one would also give 401; it is the code that tells the
    // client to ask for the second factor.
    EXPECT_EQ(asked.errorCode(), QStringLiteral("multi-factor-required"));

    const auto [unknown, complaint] =
        admin({QStringLiteral("enrol-totp"), QStringLiteral("nobody@example.org")});
    EXPECT_NE(unknown, 0);
    EXPECT_TRUE(complaint.contains(QStringLiteral("user-not-found"))) << complaint.toStdString();
}

TEST_P(ServerAdminTest, PushReachesTheMembersStreamAndNextPullWhileTheServerRuns) {
    const Account lea = client_->signUp(QStringLiteral("lea@example.org"));
    const QString userScope = QStringLiteral("u:") + lea.uid;
    // The token in her user document is the one device the push goes to. The reply also gives her
    // scope's number after this batch, and the stream check expects that plus one, for example 2
    // after 1, so nothing else may write to her scope in between.
    const Reply device = commit(lea, 1,
                                {setWrite(QStringLiteral("users/") + lea.uid,
                                          {{QStringLiteral("fcmToken"), QStringLiteral("lea-phone")}})});
    ASSERT_EQ(device.status, 200) << device.body;
    const Reply before = pull(lea);
    ASSERT_EQ(before.status, 200) << before.body;
    // Taken before the push, so the later pull brings what came after it.
    const QString cursor = before.json().value(QStringLiteral("cursor")).toString();
    StreamReader stream(*server_, lea.token);
    // Connected before the tool runs, so that the poke caused by the push is heard.
    ASSERT_TRUE(stream.waitFor(": connected"));

    const auto [sent, message] = admin(
        {QStringLiteral("push"), lea.email, QStringLiteral("Rent"), QStringLiteral("Rent is due on Friday")});
    ASSERT_EQ(sent, 0) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Sent to 1 device"))) << message.toStdString();

    // The server pokes her stream with her scope's next number, and her next pull brings the message.
    EXPECT_TRUE(stream.waitFor(
        QStringLiteral("\"%1\":%2").arg(userScope).arg(scopeNumber(device, userScope) + 1).toStdString()))
        << stream.text();
    const Reply after = pull(lea, cursor);
    ASSERT_EQ(after.status, 200) << after.body;
    int pushes = 0;
    for (const auto& [path, data] : pulledDocuments(after)) {
        // The pull may bring other documents too; the count is of those in her pushMessages
        // collection.
        if (!path.startsWith(QStringLiteral("users/%1/pushMessages/").arg(lea.uid))) continue;
        ++pushes;
        // The data is optional, so the test stops here before reading through an empty one.
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->value(QStringLiteral("token")).toString(), QStringLiteral("lea-phone"));
    }
    // One device, so one message, and the pull from the old cursor brings it once.
    EXPECT_EQ(pushes, 1) << after.body;

    // Nobody of that address: nothing is sent.
    const auto [refused, complaint] = admin({QStringLiteral("push"), QStringLiteral("nobody@example.org"),
                                             QStringLiteral("Hi"), QStringLiteral("there")});
    EXPECT_NE(refused, 0);
    EXPECT_TRUE(complaint.contains(QStringLiteral("No account"))) << complaint.toStdString();
}

// Needs no server and no backend, so it is a plain TEST that runs once and starts the tool itself.
TEST(ServerAdminOptionsTest, PostgresNeedsTheServersDataFolder) {
    QProcess tool;
    tool.start(quorvel::testing::adminProgram(), {QStringLiteral("--postgres"), QStringLiteral("dbname=none"),
                                                  QStringLiteral("list-accounts")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    // The exact code is checked as well as the message, so a failure to reach the database is not
    // mistaken for the refused options.
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(tool.readAllStandardError().contains("--postgres goes with --data-dir"));
}

// Runs the TEST_P cases above on both backends; the options test is not part of this suite.
INSTANTIATE_TEST_SUITE_P(Backends, ServerAdminTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
