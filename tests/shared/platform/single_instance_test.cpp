/*
 * Drives the handover between copies of the application with real processes: the test usually
 * holds the first instance itself and starts this same program again as the later one. Role,
 * socket path and argument reach the child through environment variables. The child runs one test,
 * so its exit code tells the parent whether the expectations there held. The first instance needs
 * a running event loop to answer, so the parent waits for the child without blocking that loop. A
 * second group of tests checks which folder the socket path falls in, depending on the session's
 * runtime folder.
 */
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

#include <sys/stat.h>

#include <unistd.h>
#include <csignal>

namespace quorvel {
namespace {

// Some tests start this program again as a later start of the application: it runs one SingleInstanceChild
// test chosen by QUORVEL_INSTANCE_CHILD, on the socket in QUORVEL_INSTANCE_SOCKET, with
// QUORVEL_INSTANCE_ARGUMENT.
QString childRole() { return qEnvironmentVariable("QUORVEL_INSTANCE_CHILD"); }

const QString kLink = QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=abc-123_XYZ");

// Returns void because ASSERT_TRUE needs that; a failed start leaves only this helper and does not
// return from the calling test.
void startChild(QProcess& process, const QString& role, const QString& socketPath,
                const QString& argument = {}) {
    // A copy of this process's environment, so that the child sees the same settings apart from
    // the three added here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_INSTANCE_CHILD"), role);
    environment.insert(QStringLiteral("QUORVEL_INSTANCE_SOCKET"), socketPath);
    // Set even when empty, which the child takes to mean no argument at all.
    environment.insert(QStringLiteral("QUORVEL_INSTANCE_ARGUMENT"), argument);
    process.setProcessEnvironment(environment);
    // The role doubles as the test name: "HandsOver" gives the filter
    // SingleInstanceChild.HandsOver. A role must therefore match the name of a child test exactly.
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=SingleInstanceChild.") + role});
    ASSERT_TRUE(process.waitForStarted(10000));
}

// Waits for a child while the event loop runs, so that this process can answer it.
bool finishes(QProcess& process) {
    // NotRunning is reached after a crash too, so true says only that the child has ended. How it
    // ended is for the caller to check.
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Keeps a child from starting children of its own, should the filter ever let one of these
        // tests through.
        if (!childRole().isEmpty()) GTEST_SKIP() << "a child process runs only its own test";
        ASSERT_TRUE(dir_.isValid());
        // The database file is not created here, so the path has to be worked out for a file that
        // does not exist yet. The folder argument keeps the socket in the test's own directory,
        // away from a copy the user may be running.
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
    // Zero means that the child's own check, that it became the secondary, passed. The output
    // printed on failure is the child's test report.
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();
    // The child's end and the signal here are separate events, so the signal may still be on its
    // way.
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
    // The first front() is the first emission, the second its first argument.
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
    // A start with nothing to hand over still emits the signal once, with an empty list.
    EXPECT_EQ(received.front().front().toStringList(), QStringList());
}

TEST_F(SingleInstanceTest, SocketAndLockLeftByACrashDoNotStopANewStart) {
    QProcess crashed;
    startChild(crashed, QStringLiteral("ListensThenCrashes"), socket_);
    ASSERT_TRUE(finishes(crashed));
    // Qt reports a process ended by a signal as CrashExit, which shows that the child reached its
    // kill and did not stop at a failed check.
    ASSERT_EQ(crashed.exitStatus(), QProcess::CrashExit);
    // What the crash left behind.
    ASSERT_TRUE(QFileInfo::exists(socket_));
    ASSERT_TRUE(QFileInfo::exists(socket_ + QStringLiteral(".lock")));

    SingleInstance next(socket_);
    // Files are left but nobody listens behind them, so this start must become the primary even
    // though it brings a link to hand over.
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
    // Well-formed JSON on a complete line, but the arguments are numbers where strings are
    // expected.
    stranger.write("{\"arguments\": [1, 2]}\n");
    stranger.flush();
    // The test never closes this connection itself, so reaching the unconnected state means that
    // the other side ended it.
    EXPECT_TRUE(waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(received.count(), 0);

    QProcess second;
    startChild(second, QStringLiteral("HandsOver"), socket_, kLink);
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitCode(), 0);
    // One in total: the refused message added nothing to the count.
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
}

TEST_F(SingleInstanceTest, OneNamePerDatabaseFileHoweverItIsSpelled) {
    const QString db = dir_.filePath(QStringLiteral("quorvel.db"));
    const QString other = dir_.filePath(QStringLiteral("other.db"));
    // The file and the folder "sub" have to exist for the path through "sub/.." to lead to the
    // same file on disk. other.db is never created and must still get a name of its own.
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

// Where the socket goes when the session's runtime folder is missing or not the user's alone.
struct RuntimeCase {
    const char* name;
    const char* runtime;  // below the test's folder; "" for none
    int mode;             // of that folder when it is made; 0: not made
    bool used;            // whether the socket goes there
};

// Found by googletest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const RuntimeCase& c, std::ostream* out) { *out << c.name; }

class SingleInstanceRuntimeTest : public ::testing::TestWithParam<RuntimeCase> {
  protected:
    void SetUp() override {
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        savedCache_ = qgetenv("XDG_CACHE_HOME");
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", savedRuntime_);
        restore("XDG_CACHE_HOME", savedCache_);
    }
    static void restore(const char* name, const QByteArray& value) {
        // qgetenv gives a null array for a variable that was not set, and such a variable must be
        // removed again, not set to an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir dir_;
    QByteArray savedRuntime_, savedCache_;
};

TEST_P(SingleInstanceRuntimeTest, TheSocketLiesInAFolderOfTheUsersAlone) {
    const RuntimeCase& c = GetParam();
    ASSERT_TRUE(dir_.isValid());
    // An empty name stays an empty path. Passed to filePath it would give the test folder itself,
    // and the "None" case would no longer run without a runtime folder.
    const QString runtime =
        QString::fromLatin1(c.runtime).isEmpty() ? QString() : dir_.filePath(QLatin1String(c.runtime));
    if (c.mode) {
        ASSERT_TRUE(QDir().mkpath(runtime));
        // mkpath is subject to the process's umask, which could turn 0777 into 0755. chmod sets
        // the exact mode the case asks for.
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), static_cast<mode_t>(c.mode)), 0);
    }
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString cache = dir_.filePath(QStringLiteral("cache"));
    // Puts the fallback inside the test folder, so that the user's real cache is not touched.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));

    const QString socket = SingleInstance::socketPathFor(dir_.filePath(QStringLiteral("quorvel.db")));
    const QString folder = QFileInfo(socket).absolutePath();
    // With no usable runtime folder Qt falls back to a "runtime-" folder in the temporary
    // directory; the socket must not end up there.
    EXPECT_FALSE(socket.startsWith(QDir::tempPath() + QStringLiteral("/runtime-"))) << socket.toStdString();
    if (c.used) {
        EXPECT_EQ(folder, runtime);
        return;
    }
    EXPECT_EQ(folder, cache + QStringLiteral("/quorvel/run"));
    struct stat info {};
    // Nothing in the test creates this folder, so stat succeeds only if socketPathFor has already
    // made it.
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());

    // And a copy started there answers as the only one.
    SingleInstance instance(socket);
    EXPECT_EQ(instance.start({}, 2000), SingleInstance::Role::primary)
        << instance.errorString().toStdString();
}

// Of the folders that exist, only the one with mode 0700 is used. 0755 is refused although others
// cannot write there.
INSTANTIATE_TEST_SUITE_P(, SingleInstanceRuntimeTest,
                         ::testing::Values(RuntimeCase{"Private", "run", 0700, true},
                                           RuntimeCase{"None", "", 0, false},
                                           RuntimeCase{"Missing", "gone", 0, false},
                                           RuntimeCase{"OpenToOthers", "shared", 0777, false},
                                           RuntimeCase{"ReadableByOthers", "readable", 0755, false}),
                         [](const ::testing::TestParamInfo<RuntimeCase>& info) {
                             // Becomes the end of the test's name, so each case needs a different
                             // name made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// --- what the child processes run --------------------------------------------------------------------------

class SingleInstanceChild : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reverse of the check in SingleInstanceTest: in an ordinary run of the whole program
        // these tests are skipped.
        if (childRole().isEmpty()) GTEST_SKIP() << "run only as a child of SingleInstanceTest";
    }
    static QString socketPath() { return qEnvironmentVariable("QUORVEL_INSTANCE_SOCKET"); }
};

TEST_F(SingleInstanceChild, HandsOver) {
    const QString argument = qEnvironmentVariable("QUORVEL_INSTANCE_ARGUMENT");
    SingleInstance later(socketPath());
    // An empty variable becomes an empty list. A list holding one empty string would reach the
    // first instance as an argument.
    EXPECT_EQ(later.start(argument.isEmpty() ? QStringList() : QStringList{argument}),
              SingleInstance::Role::secondary)
        << later.errorString().toStdString();
}

// SIGKILL cannot be caught and runs no destructors, so doomed never cleans up and its files stay
// for the parent to find.
TEST_F(SingleInstanceChild, ListensThenCrashes) {
    SingleInstance doomed(socketPath());
    ASSERT_EQ(doomed.start({}), SingleInstance::Role::primary);
    ::kill(::getpid(), SIGKILL);
}

}  // namespace
}  // namespace quorvel
