/*
 * Starts the built program as separate processes on a temporary set of folders and checks how two
 * starts on the same database behave. The test reaches the program from outside in two ways: the
 * socket, which shows whether a copy is running, and account services of its own opened on the
 * same database. Both sides must work out the same paths, so the folders passed through the
 * environment and those used by the helpers have to stay in step.
 */
#include "shared/auth/email_link_service.h"
#include "shared/auth/local_auth_service.h"
#include "shared/platform/single_instance.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sodium.h>

namespace quorvel {
namespace {

// The real program, started as the desktop starts it: twice on the same folders. It lives next to this test
// program in the build tree.
QString programPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/quorvel"));
}

class QuorvelProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping ends the set-up here and the test body does not run. The tear-down still does,
        // and finds no process to stop.
        if (!QFileInfo(programPath()).isExecutable()) GTEST_SKIP() << "the program is not built";
        ASSERT_TRUE(home_.isValid());
        for (const char* folder : {"config", "data", "runtime"}) {
            ASSERT_TRUE(QDir(home_.path()).mkpath(QString::fromLatin1(folder)));
            // The folders are limited to their owner, which the XDG rules demand of the runtime
            // folder.
            QFile(home_.filePath(QString::fromLatin1(folder)))
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        ASSERT_TRUE(QDir(dataDir()).mkpath(QStringLiteral(".")));
        ASSERT_TRUE(QDir(configDir()).mkpath(QStringLiteral(".")));
    }

    void TearDown() override {
        for (QProcess* process : {&first_, &later_}) {
            if (process->state() != QProcess::NotRunning) {
                // A killed process is waited for, so it no longer uses the temporary folders when
                // they are removed.
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    QString dataDir() const { return home_.filePath(QStringLiteral("data/quorvel")); }
    QString configDir() const { return home_.filePath(QStringLiteral("config/quorvel")); }
    QString databasePath() const { return QDir(dataDir()).filePath(QStringLiteral("quorvel.db")); }
    QString socketPath() const {
        // The path is worked out from the database and the runtime folder, so it matches the
        // program's socket just as long as both values match those given in launch.
        return SingleInstance::socketPathFor(databasePath(), home_.filePath(QStringLiteral("runtime")));
    }

    // The account service the program will find: same database, same config folder (so it starts signed in),
    // same outbox.
    std::unique_ptr<LocalAuthService> accounts(const QString& config) const {
        // The least password cost libsodium allows keeps account creation quick. The device key
        // path follows from the database path, so services made for different config folders still
        // share one key.
        LocalAuthSettings settings;
        settings.passwordCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        settings.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(databasePath());
        MailerSettings mail;
        mail.outboxDirectory = QDir(dataDir()).filePath(QStringLiteral("outbox"));
        return std::make_unique<LocalAuthService>(databasePath(), config, Clock::system(), settings, mail);
    }

    QString takeLink() const {
        QDir outbox(QDir(dataDir()).filePath(QStringLiteral("outbox")));
        const QStringList mails = outbox.entryList({QStringLiteral("*.eml")}, QDir::Files);
        // This expectation does not stop the helper. With an empty list, value(0) stays within
        // bounds, the open fails and the caller's own check on the link ends the test.
        EXPECT_EQ(mails.size(), 1);
        QFile mail(outbox.filePath(mails.value(0)));
        if (!mail.open(QIODevice::ReadOnly)) return {};
        const EmailActionLink link = EmailLinkService::parse(QString::fromUtf8(mail.readAll()));
        return link.toUrl(QStringLiteral("quorvel://auth-action"));
    }

    void launch(QProcess& process, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These replace the values inherited from the person running the test, so the program
        // works on the temporary folders and not on real data.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(programPath(), arguments);
        // Started means that the process exists, not that it listens yet; the tests wait for
        // answers() after this.
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Whether a running copy answers on the socket.
    bool answers() const { return SingleInstance::send(socketPath(), {}, 500); }

    // An account that is not found also gives false, so a caller that polls simply keeps waiting.
    bool verified(LocalAuthService& service) const {
        for (const AccountSummary& account : service.listAccounts()) {
            if (account.email == QStringLiteral("ada@example.com")) return account.emailVerified;
        }
        return false;
    }

    // Declared before the processes, so it is destroyed after them and the folder outlasts both.
    QTemporaryDir home_;
    QProcess first_;
    QProcess later_;
};

TEST_F(QuorvelProcessTest, ASecondStartHandsItsLinkToTheRunningCopyAndExits) {
    // Creating the account through the program's own config folder leaves a session there, which
    // the program picks up when it starts.
    std::unique_ptr<LocalAuthService> signedIn = accounts(configDir());
    signedIn->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                             QStringLiteral("Correct horse 1!"));
    signedIn->sendEmailVerification();
    const QString link = takeLink();
    ASSERT_FALSE(link.isEmpty());
    // A config folder of its own keeps this service apart from the program's session, while the
    // shared database lets it see the change.
    std::unique_ptr<LocalAuthService> observer = accounts(home_.filePath(QStringLiteral("observer")));

    launch(first_, {});
    // The wait also ends when the process dies, so a failed start is noticed at once and not after
    // a full minute. The next check tells the two outcomes apart.
    ASSERT_TRUE(waitUntil([&] { return answers() || first_.state() == QProcess::NotRunning; }, 60000))
        << first_.readAllStandardError().toStdString();
    ASSERT_EQ(first_.state(), QProcess::Running);

    launch(later_, {link});
    ASSERT_TRUE(later_.waitForFinished(30000));
    EXPECT_EQ(later_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later_.exitCode(), 0) << later_.readAllStandardError().toStdString();

    // The running copy applied it.
    EXPECT_TRUE(waitUntil([&] { return verified(*observer); }, 30000));
    EXPECT_EQ(first_.state(), QProcess::Running);
}

TEST_F(QuorvelProcessTest, AStartAfterACrashIsNotStoppedByTheSocketLeftBehind) {
    launch(first_, {});
    ASSERT_TRUE(waitUntil([&] { return answers() || first_.state() == QProcess::NotRunning; }, 60000));
    first_.kill();  // SIGKILL: nothing is cleaned up
    ASSERT_TRUE(first_.waitForFinished(10000));
    // These two checks make sure the case is the intended one: the socket file is still there, but
    // nobody answers on it.
    ASSERT_TRUE(QFileInfo::exists(socketPath()));
    ASSERT_FALSE(answers());

    launch(later_, {});
    // The first process has ended, so an answer here has to come from the second one.
    EXPECT_TRUE(waitUntil([&] { return answers() || later_.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(later_.state(), QProcess::Running) << later_.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace quorvel
