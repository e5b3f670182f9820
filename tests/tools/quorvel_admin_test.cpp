/*
 * Runs the admin program as a child process on the database that a LocalAuthService in the test
 * has open, then asks that service whether the change took effect. Mails are saved as files in an
 * outbox folder, and the tests take the action links from there. The exit codes seen here are 0
 * for success, 1 for a request that is refused and 2 for an unknown command.
 */
#include "support/auth_test_support.h"
#include "tools/admin_tool_process.h"

#include "shared/auth/totp.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

// Runs the real quorvel-admin program against a database in a temporary data folder.

namespace {

const QString kPassword = QStringLiteral("Tr0ub4dor&3");

class QuorvelAdminTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tool = adminToolPath();
        if (tool.isEmpty()) GTEST_SKIP() << "quorvel-admin is not built next to the tests";
        // Where the tool finds the program's files with these XDG folders.
        dataDir = world.dir.filePath(QStringLiteral("data/Quorvel/Quorvel"));
        databasePath = dataDir + QStringLiteral("/quorvel.db");
        QDir().mkpath(dataDir);
        // The tool runs on the wall clock, so links must be issued on it too.
        world.clock->set(Clock::system()->now());
        LocalAuthSettings settings = world.settings();
        // Replaces the test world's key path with the one that belongs to this database's
        // location.
        settings.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(databasePath);
        settings.actionLinkBaseUrl = QStringLiteral("quorvel://auth-action");
        MailerSettings mail;
        // With an outbox folder the mails end up as .eml files, which onlyMailFile() finds.
        mail.outboxDirectory = dataDir + QStringLiteral("/outbox");
        auth = std::make_unique<LocalAuthService>(databasePath, world.configDirectory(), world.clock,
                                                  settings, mail);
        // This also leaves Ann signed in, which is why tests can call sendEmailVerification()
        // without signing in first.
        auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    }

    // The input becomes the tool's standard input, which is then closed, so a tool that reads a
    // password meets the end of input instead of waiting.
    AdminToolRun run(const QStringList& args, const QByteArray& input = {}) {
        return runAdminTool(tool, QDir(world.dir.path()), args, input);
    }

    // Empty unless the outbox holds exactly one mail, so a missing mail and an unexpected second
    // one both make the test fail.
    QString onlyMailFile() const {
        const QDir outbox(dataDir + QStringLiteral("/outbox"));
        const QStringList files = outbox.entryList({QStringLiteral("*.eml")}, QDir::Files);
        return files.size() == 1 ? outbox.filePath(files[0]) : QString();
    }

    AuthTestWorld world;
    QString tool;
    QString dataDir;
    QString databasePath;
    std::unique_ptr<LocalAuthService> auth;
};

// The tool is given the path of the mail and has to find the link in its text by itself.
TEST_F(QuorvelAdminTest, AppliesAVerificationLinkFromASavedMail) {
    auth->sendEmailVerification();
    const QString mail = onlyMailFile();
    ASSERT_FALSE(mail.isEmpty());

    const AdminToolRun result = run({QStringLiteral("apply-link"), mail});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("Verified ann@example.com\n"));
    // The tool changed the account from another process, so the service has to read it again
    // before the flag shows.
    EXPECT_TRUE(auth->reload()->emailVerified);
    EXPECT_EQ(run({QStringLiteral("apply-link"), mail}).exitCode, 1);  // used up
}

// Passes the link as a URL, where the verification test passes a mail file; apply-link takes both.
TEST_F(QuorvelAdminTest, AResetLinkTakesTheNewPasswordFromStandardInput) {
    auth->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    QFile mail(onlyMailFile());
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    const auto link = EmailActionLink::findInText(QString::fromUtf8(mail.readAll()));
    ASSERT_TRUE(link.has_value());

    // The newline ends the password and is not part of it: the sign-in below succeeds with the
    // text alone.
    const AdminToolRun result =
        run({QStringLiteral("apply-link"), link->toUrl(QStringLiteral("quorvel://auth-action"))},
            "a-new-password\n");

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("Password changed for ann@example.com\n"));
    // Signs out first, so that both attempts below depend on the password: the old one must be
    // refused and the new one accepted.
    auth->signOut();
    EXPECT_EQ(authErrorOf([&] {
                  auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
              }).code(),
              QStringLiteral("wrong-password"));
    EXPECT_NO_THROW(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                     QStringLiteral("a-new-password")));
}

// The standard input is empty, so there is no new password. The tool must fail and the old
// password must still sign in.
TEST_F(QuorvelAdminTest, AResetWithoutAPasswordChangesNothing) {
    auth->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    const AdminToolRun result = run({QStringLiteral("apply-link"), onlyMailFile()}, "");
    EXPECT_EQ(result.exitCode, 1);
    auth->signOut();
    EXPECT_NO_THROW(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword));
}

// The tool prints an otpauth address holding the secret. The test works out a code from that
// secret as an authenticator app would, and completes the sign-in with it.
TEST_F(QuorvelAdminTest, EnrolledTotpFromTheToolSignsInWithTheProgram) {
    const AdminToolRun result = run({QStringLiteral("enrol-totp"), QStringLiteral("ann@example.com")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QUrl uri(result.out.trimmed());
    ASSERT_EQ(uri.scheme(), QStringLiteral("otpauth"));
    const auto secret = Totp::fromBase32(QUrlQuery(uri).queryItemValue(QStringLiteral("secret")));
    ASSERT_TRUE(secret.has_value());

    auth->signOut();
    try {
        auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
        // Reached only when the password alone was enough, which means the enrolment had no effect
        // on sign-in.
        FAIL() << "no second factor was asked for";
    } catch (const MultiFactorError& error) {
        const auto resolver = error.resolver();
        // The clock counts microseconds and stepAt() takes seconds: 1'700'000'000'000'000 becomes
        // 1'700'000'000. The service was given the same clock, so both sides work on the same time
        // step.
        const QString code = Totp::code(*secret, Totp::stepAt(world.clock->now().micros / 1'000'000));
        // Ann has enrolled one factor, so the first hint is the one the secret belongs to.
        EXPECT_EQ(
            resolver->resolveSignIn(resolver->assertionForSignIn(resolver->hints().at(0).uid, code)).email,
            QStringLiteral("ann@example.com"));
    }
}

TEST_F(QuorvelAdminTest, ListsAccountsAndReportsErrors) {
    const AdminToolRun list = run({QStringLiteral("list-accounts")});
    EXPECT_EQ(list.exitCode, 0);
    // The tabs at both ends make the match cover whole columns. What stands before and after them
    // is not checked.
    EXPECT_TRUE(list.out.contains(QStringLiteral("\tann@example.com\tno\tpassword\tno\t0\t")))
        << list.out.toStdString();

    const AdminToolRun unknown = run({QStringLiteral("enrol-totp"), QStringLiteral("bob@example.com")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("No account has this email address.")))
        << unknown.err.toStdString();
    // The link is well formed but its code was never issued, so it is refused like a used one.
    EXPECT_EQ(run({QStringLiteral("apply-link"),
                   QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=x")})
                  .exitCode,
              1);
    // A wrong command has its own exit code, so scripts can tell it from a request that failed.
    EXPECT_EQ(run({QStringLiteral("no-such-command")}).exitCode, 2);
}

}  // namespace
