#include "shared/platform/single_instance.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>

namespace quorvel {
namespace {

// Some tests start this program again as a later start of the application: it runs one SingleInstanceChild
// test chosen by QUORVEL_INSTANCE_CHILD, on the socket in QUORVEL_INSTANCE_SOCKET, with
// QUORVEL_INSTANCE_ARGUMENT.
QString childRole() { return qEnvironmentVariable("QUORVEL_INSTANCE_CHILD"); }

const QString kLink = QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=abc-123_XYZ");

void startChild(QProcess& process, const QString& role, const QString& socketPath,
                const QString& argument = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_INSTANCE_CHILD"), role);
    environment.insert(QStringLiteral("QUORVEL_INSTANCE_SOCKET"), socketPath);
    environment.insert(QStringLiteral("QUORVEL_INSTANCE_ARGUMENT"), argument);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=SingleInstanceChild.") + role});
    ASSERT_TRUE(process.waitForStarted(10000));
}

// Waits for a child while the event loop runs, so that this process can answer it.
bool finishes(QProcess& process) {
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!childRole().isEmpty()) GTEST_SKIP() << "a child process runs only its own test";
        ASSERT_TRUE(dir_.isValid());
        socket_ = SingleInstance::socketPathFor(dir_.filePath(QStringLiteral("quorvel.db")), dir_.path());
    }

    QTemporaryDir dir_;
    QString socket_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsLinkToTheFirstAndExits) {
    SingleInstance first(socket_);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary) << first.errorString().toStdString();
    QSignalSpy received(&first, &SingleInstance::received);

    QProcess second;
    startChild(second, QStringLiteral("HandsOver"), socket_, kLink);
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.front().front().toStringList(), QStringList{kLink});
}

TEST_F(SingleInstanceTest, AStartWithoutArgumentsOnlyAsksTheFirstForItsWindow) {
    SingleInstance first(socket_);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&first, &SingleInstance::received);
    QProcess second;
    startChild(second, QStringLiteral("HandsOver"), socket_);
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.front().front().toStringList(), QStringList());
}

TEST_F(SingleInstanceTest, SocketAndLockLeftByACrashDoNotStopANewStart) {
    QProcess crashed;
    startChild(crashed, QStringLiteral("ListensThenCrashes"), socket_);
    ASSERT_TRUE(finishes(crashed));
    ASSERT_EQ(crashed.exitStatus(), QProcess::CrashExit);
    // What the crash left behind.
    ASSERT_TRUE(QFileInfo::exists(socket_));
    ASSERT_TRUE(QFileInfo::exists(socket_ + QStringLiteral(".lock")));

    SingleInstance next(socket_);
    ASSERT_EQ(next.start({kLink}, 3000), SingleInstance::Role::primary) << next.errorString().toStdString();

    // And it is reachable: a later start hands over to it.
    QSignalSpy received(&next, &SingleInstance::received);
    QProcess later;
    startChild(later, QStringLiteral("HandsOver"), socket_, kLink);
    ASSERT_TRUE(finishes(later));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
}

TEST_F(SingleInstanceTest, GarbageOnTheSocketIsDroppedAndTheNextStartStillGetsThrough) {
    SingleInstance first(socket_);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&first, &SingleInstance::received);

    QLocalSocket stranger;
    stranger.connectToServer(socket_);
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("{\"arguments\": [1, 2]}\n");
    stranger.flush();
    EXPECT_TRUE(waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(received.count(), 0);

    QProcess second;
    startChild(second, QStringLiteral("HandsOver"), socket_, kLink);
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
}

TEST_F(SingleInstanceTest, OneNamePerDatabaseFileHoweverItIsSpelled) {
    const QString db = dir_.filePath(QStringLiteral("quorvel.db"));
    const QString other = dir_.filePath(QStringLiteral("other.db"));
    QFile(db).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
    const QString spelledOtherwise = dir_.path() + QStringLiteral("/./sub/../quorvel.db");
    EXPECT_EQ(SingleInstance::socketPathFor(db, dir_.path()),
              SingleInstance::socketPathFor(spelledOtherwise, dir_.path()));
    EXPECT_NE(SingleInstance::socketPathFor(db, dir_.path()),
              SingleInstance::socketPathFor(other, dir_.path()));
    EXPECT_EQ(QFileInfo(SingleInstance::socketPathFor(db, dir_.path())).absolutePath(),
              QFileInfo(dir_.path()).absoluteFilePath());
    // Without a folder given, the user's private runtime folder.
    EXPECT_FALSE(SingleInstance::socketPathFor(db).startsWith(dir_.path()));
}

// --- what the child processes run --------------------------------------------------------------------------

class SingleInstanceChild : public ::testing::Test {
  protected:
    void SetUp() override {
        if (childRole().isEmpty()) GTEST_SKIP() << "run only as a child of SingleInstanceTest";
    }
    static QString socketPath() { return qEnvironmentVariable("QUORVEL_INSTANCE_SOCKET"); }
};

TEST_F(SingleInstanceChild, HandsOver) {
    const QString argument = qEnvironmentVariable("QUORVEL_INSTANCE_ARGUMENT");
    SingleInstance later(socketPath());
    EXPECT_EQ(later.start(argument.isEmpty() ? QStringList() : QStringList{argument}),
              SingleInstance::Role::secondary)
        << later.errorString().toStdString();
}

TEST_F(SingleInstanceChild, ListensThenCrashes) {
    SingleInstance doomed(socketPath());
    ASSERT_EQ(doomed.start({}), SingleInstance::Role::primary);
    ::kill(::getpid(), SIGKILL);
}

}  // namespace
}  // namespace quorvel
