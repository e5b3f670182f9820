/*
 * Checks that accounts are shared through the database while the signed-in user belongs to a
 * config folder. The fixture hands an action, an email and the paths to a child process through
 * environment variables and waits for it to exit, so the two copies take turns while the parent's
 * service stays open. The child prints one RESULT line, which the parent picks out of the test
 * output and compares with a uid or an error code.
 */
#include "support/auth_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quorvel;
using namespace quorvel::testing;

// Two copies of the program sharing one database file: this test program runs itself again as the second
// copy, which does one action with its own config folder and prints the outcome.

namespace {

// Not passed through the environment: both copies run the same program and so share this constant.
const QString kPassword = QStringLiteral("Tr0ub4dor&3");
const char* const kActionVariable = "QUORVEL_AUTH_CHILD_ACTION";

// The minimum libsodium limits keep each password hash quick. The key path is the parent's, so
// both copies use the same device key.
LocalAuthSettings childSettings(const QString& deviceKeyPath) {
    LocalAuthSettings s;
    s.passwordCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    s.deviceKeyPath = deviceKeyPath;
    return s;
}

// Gives a missing user a text of its own, so that results from either process compare as plain
// strings.
QString describe(const std::optional<AuthUser>& user) {
    return user ? QStringLiteral("uid:") + user->uid : QStringLiteral("uid:none");
}

class AuthProcessTest : public ::testing::Test {
  protected:
    // Runs the second copy with config folder `config` and gives what it printed.
    QString inOtherProcess(const QString& action, const QString& email,
                           const QString& config = QStringLiteral("child")) {
        QProcess child;
        // Starts from the parent's environment, so the child keeps whatever the program needs to
        // load and run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kActionVariable), action);
        env.insert(QStringLiteral("QUORVEL_AUTH_CHILD_DB"), world.databasePath());
        // Calls with the same folder name share sign-in state, which is how a later child finds
        // the user whom an earlier one signed in.
        env.insert(QStringLiteral("QUORVEL_AUTH_CHILD_CONFIG"), world.configDirectory(config));
        env.insert(QStringLiteral("QUORVEL_AUTH_CHILD_KEY"), world.settings().deviceKeyPath);
        env.insert(QStringLiteral("QUORVEL_AUTH_CHILD_OUTBOX"), world.outboxDirectory());
        env.insert(QStringLiteral("QUORVEL_AUTH_CHILD_EMAIL"), email);
        child.setProcessEnvironment(env);
        // The filter limits the child to its one test; without it the child would run the parent
        // tests and start children of its own.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AuthProcessChild.Run")});
        if (!child.waitForFinished(60'000)) {
            child.kill();
            // Waits for the killed process to go, so that the QProcess is not destroyed while it
            // still runs.
            child.waitForFinished();
            return QStringLiteral("child timed out");
        }
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            // The test framework prints to the same output, hence the prefix. It is 7 characters
            // long, so "RESULT uid:none" gives "uid:none"; trimming also drops a carriage return.
            if (line.startsWith(QStringLiteral("RESULT "))) return line.mid(7).trimmed();
        }
        // Returns all the output, so the failed comparison shows what the child ran into.
        return QStringLiteral("no result: ") + out + QString::fromUtf8(child.readAllStandardError());
    }

    AuthTestWorld world;
};

TEST_F(AuthProcessTest, AnAccountCreatedInOneProcessSignsInFromTheOther) {
    auto auth = world.service();
    const AuthUser ann = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);

    // The capitals check that sign-in ignores the case of the address.
    EXPECT_EQ(inOtherProcess(QStringLiteral("sign-in"), QStringLiteral("ANN@example.com")),
              QStringLiteral("uid:") + ann.uid);

    const QString bob = inOtherProcess(QStringLiteral("create"), QStringLiteral("bob@example.com"));
    ASSERT_TRUE(bob.startsWith(QStringLiteral("uid:"))) << bob.toStdString();
    auth->signOut();
    // This service was opened before the child created bob, and must still find him under the same
    // uid.
    EXPECT_EQ(QStringLiteral("uid:") +
                  auth->signInWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword).uid,
              bob);
    // A fresh config folder knows nothing of bob, so the refusal has to come from the shared
    // database, again regardless of case.
    EXPECT_EQ(
        inOtherProcess(QStringLiteral("create"), QStringLiteral("Bob@Example.com"), QStringLiteral("third")),
        QStringLiteral("error:email-already-in-use"));
}

TEST_F(AuthProcessTest, SigningOutInOneProcessDoesNotSignOutTheOther) {
    auto auth = world.service();
    const AuthUser ann = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);

    EXPECT_EQ(inOtherProcess(QStringLiteral("sign-in-and-out"), QStringLiteral("ann@example.com")),
              QStringLiteral("uid:none"));
    EXPECT_EQ(describe(auth->reload()), QStringLiteral("uid:") + ann.uid);
    // A newly made service must find ann as well, which shows that her sign-in was stored and not
    // just held in memory by auth.
    EXPECT_EQ(describe(world.service()->currentUser()), QStringLiteral("uid:") + ann.uid);

    // The other way round: the second copy stays signed in while this one signs out.
    EXPECT_EQ(inOtherProcess(QStringLiteral("sign-in"), QStringLiteral("ann@example.com")),
              QStringLiteral("uid:") + ann.uid);
    auth->signOut();
    // "current" matches none of the named actions in the child and falls to its last branch, which
    // only reports the user. This is a new process, so the sign-in must have been kept in the
    // config folder.
    EXPECT_EQ(inOtherProcess(QStringLiteral("current"), QString()), QStringLiteral("uid:") + ann.uid);
    EXPECT_EQ(describe(world.service()->currentUser()), QStringLiteral("uid:none"));
}

// The second copy. Skipped unless started by the tests above.
TEST(AuthProcessChild, Run) {
    const QString action = qEnvironmentVariable(kActionVariable);
    if (action.isEmpty()) GTEST_SKIP() << "runs only as the second process of AuthProcessTest";
    MailerSettings mail;
    mail.outboxDirectory = qEnvironmentVariable("QUORVEL_AUTH_CHILD_OUTBOX");
    LocalAuthService auth(qEnvironmentVariable("QUORVEL_AUTH_CHILD_DB"),
                          qEnvironmentVariable("QUORVEL_AUTH_CHILD_CONFIG"), Clock::system(),
                          childSettings(qEnvironmentVariable("QUORVEL_AUTH_CHILD_KEY")), mail);
    const QString email = qEnvironmentVariable("QUORVEL_AUTH_CHILD_EMAIL");
    QString result;
    // An AuthError becomes a result the parent can compare. Any other exception leaves no RESULT
    // line, and the parent then reports the whole output.
    try {
        if (action == QStringLiteral("create")) {
            result = describe(auth.createUserWithEmailAndPassword(email, kPassword));
        } else if (action == QStringLiteral("sign-in")) {
            result = describe(auth.signInWithEmailAndPassword(email, kPassword));
        } else if (action == QStringLiteral("sign-in-and-out")) {
            auth.signInWithEmailAndPassword(email, kPassword);
            auth.signOut();
            result = describe(auth.currentUser());
        } else {
            result = describe(auth.currentUser());
        }
    } catch (const AuthError& error) {
        result = QStringLiteral("error:") + error.code();
    }
    std::printf("RESULT %s\n", result.toUtf8().constData());
    // Output to a pipe is buffered in full, so the flush hands the line over at once.
    std::fflush(stdout);
}

}  // namespace
