/*
 * Checks how InstallLayout prepares the program's folders at start: private modes, the move from
 * an earlier layout, and what happens when that move is blocked or cut short. Each test works in a
 * TemporaryHome, lets prepare() run, and then looks up the resulting places through AppConfig. Two
 * tests need a second process and start this same program with an environment variable that names
 * a role. The InstallLayoutChild tests at the end play those roles and skip themselves in a normal
 * run, just as the other fixture skips itself inside a child.
 */
#include "shared/platform/install_layout.h"
#include "support/legacy_install_world.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <iostream>
#include <string>

namespace quorvel {

using testing::LegacyInstallation;
using testing::TemporaryHome;

// Some tests start this same program again as a second process, running one InstallLayoutChild test chosen by
// QUORVEL_LAYOUT_CHILD with the XDG folders of the parent.
namespace {

// Empty in a normal run, since an unset variable reads as an empty string.
QString childRole() { return qEnvironmentVariable("QUORVEL_LAYOUT_CHILD"); }

// The role is both the name of the child test in the filter and the value that test compares with,
// so the two must match exactly. The argument is a path or a number, depending on the role.
void startChild(QProcess& process, const QString& role, const TemporaryHome& home,
                const QString& argument = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_LAYOUT_CHILD"), role);
    environment.insert(QStringLiteral("QUORVEL_LAYOUT_ARGUMENT"), argument);
    // The folders come from the home passed in, so the child works on exactly the installation the
    // calling test has laid out.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    process.setProcessEnvironment(environment);
    // Kept apart because standard output is searched for the child's signal, while standard error
    // is only quoted in failure messages.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=InstallLayoutChild.") + role});
    ASSERT_TRUE(process.waitForStarted(10000));
}

// lstat looks at a link itself and not at its target. The mask drops the file type, so 0100600
// becomes 0600. A path that does not exist gives 0, which fails a comparison with 0600 or 0700.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Where a file of the earlier layout (as LegacyInstallation::snapshot names it) belongs now.
QString newPlaceOf(const QString& legacyName, const TemporaryHome& home) {
    const QString legacyConfig = QStringLiteral("config/Quorvel/");
    const QString legacyData = QStringLiteral("data/Quorvel/");
    // The preferences file lay beside the inner folder and not in it, so its name matches neither
    // prefix and needs a case of its own.
    if (legacyName == QStringLiteral("config/Quorvel.conf")) return AppConfig::preferencesFilePath();
    if (legacyName.startsWith(legacyConfig)) {
        return QDir(home.configHome() + QLatin1Char('/') + AppConfig::folderName())
            .filePath(legacyName.mid(legacyConfig.size()));
    }
    // Whatever is left is taken to start with "data/Quorvel/": "data/Quorvel/quorvel.db" becomes
    // quorvel.db in the present data folder.
    return QDir(home.dataHome() + QLatin1Char('/') + AppConfig::folderName())
        .filePath(legacyName.mid(legacyData.size()));
}

// Cuts off only the word "config" or "data" and keeps the slash after it.
// "data/Quorvel/quorvel.db" thus becomes Quorvel/Quorvel/quorvel.db under the data home, and
// "config/Quorvel.conf" becomes Quorvel/Quorvel.conf under the config home.
QString legacyPlaceOf(const QString& legacyName, const TemporaryHome& home) {
    return legacyName.startsWith(QStringLiteral("config/"))
               ? home.configHome() + QStringLiteral("/Quorvel") + legacyName.mid(6)
               : home.dataHome() + QStringLiteral("/Quorvel") + legacyName.mid(4);
}

// A file that cannot be opened reads as empty, the same as an empty file, so tests check existence
// separately where the difference matters.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class InstallLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!childRole().isEmpty()) GTEST_SKIP() << "a child process runs only its own test";
        clock_->set(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
    }

    // What the program finds on start: its group, and the signed-in session from before.
    void expectTheInstallationWhole(const QString& uid) {
        // Fatal, because everything after it opens the database at this path and would otherwise
        // look into a different one.
        ASSERT_EQ(AppConfig::databasePath(),
                  QDir(AppConfig::dataDirectory()).filePath(QStringLiteral("quorvel.db")));
        auto store = SqliteDocumentStore::open(AppConfig::databasePath(), clock_);
        const DocumentSnapshot group =
            store->doc(QStringLiteral("groups/") + LegacyInstallation::kGroupId).get();
        ASSERT_TRUE(group.exists());
        EXPECT_EQ(group.data().value("name").toString(), QStringLiteral("Flat 3"));
        // Nobody signs in here: a current user can only come from the stored session, so this
        // shows that the session file and the database still fit together after the move.
        auto auth = LocalAuthService::fromAppConfig(clock_);
        ASSERT_TRUE(auth->currentUser().has_value());
        EXPECT_EQ(auth->currentUser()->uid, uid);
        EXPECT_EQ(AppConfig::string(QStringLiteral("google/clientId"), {}), QStringLiteral("legacy-client"));
        // QSettings without arguments finds its file by itself, so this shows that the preferences
        // lie where the program will look for them.
        EXPECT_EQ(QSettings().value(QStringLiteral("app_theme_mode")).toString(), QStringLiteral("dark"));
    }

    TemporaryHome home_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(InstallLayoutTest, AFreshStartUnderUmask022LeavesTheDatabaseItsWalAndShmPrivate) {
    // Under this mask new files would normally get 0644 and new folders 0755, so the private modes
    // checked below must come from the program. The mask belongs to the whole process and is put
    // back before the checks.
    const mode_t previous = ::umask(022);
    const InstallLayout::Result result = InstallLayout::prepare();
    EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(result.moved.isEmpty());  // nothing of an earlier installation

    const QString database = AppConfig::databasePath();
    EXPECT_EQ(database,
              home_.dataHome() + QLatin1Char('/') + AppConfig::folderName() + QStringLiteral("/quorvel.db"));
    // The store stays open until the checks are done, because SQLite removes the -wal and -shm
    // files when the last connection closes. The write below makes sure that there is something in
    // them.
    auto store = SqliteDocumentStore::open(database, clock_);
    store->doc(QStringLiteral("groups/g1")).set({{"name", "Flat"}});
    auto auth = LocalAuthService::fromAppConfig(clock_);
    ::umask(previous);

    for (const QString& file :
         {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")}) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    }
    EXPECT_EQ(modeOf(AppConfig::dataDirectory()), 0700u);
    EXPECT_EQ(modeOf(AppConfig::configDirectory()), 0700u);
    EXPECT_EQ(AppConfig::settingsFilePath(), AppConfig::configDirectory() + QStringLiteral("/quorvel.ini"));
    // Settings and preferences share the one config folder.
    EXPECT_EQ(QFileInfo(AppConfig::preferencesFilePath()).absolutePath(), AppConfig::configDirectory());
}

TEST_F(InstallLayoutTest, FilesOfAnExistingInstallationAreTightenedOnce) {
    const QString data = AppConfig::dataDirectory();
    const QString config = AppConfig::configDirectory();
    const QString database = QDir(data).filePath(QStringLiteral("quorvel.db"));
    // The store is a temporary and closes at the end of the statement, leaving a finished database
    // on disk.
    SqliteDocumentStore::open(database, clock_)->doc(QStringLiteral("groups/g1")).set({{"name", "Flat"}});
    QDir().mkpath(data + QStringLiteral("/outbox"));
    for (const QString& file :
         {database, database + QStringLiteral(".device-key"), data + QStringLiteral("/outbox/a.eml"),
          config + QStringLiteral("/quorvel.ini"), config + QStringLiteral("/auth-session.token")}) {
        QFile f(file);
        // Append creates the files that do not exist yet and leaves the contents of the database
        // alone, where plain WriteOnly would empty it.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.close();
        ::chmod(QFile::encodeName(file).constData(), 0644);
    }
    for (const QString& dir : {data, config, data + QStringLiteral("/outbox")})
        ::chmod(QFile::encodeName(dir).constData(), 0755);

    const InstallLayout::Result result = InstallLayout::prepare();
    EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(QLatin1Char('\n')).toStdString();
    for (const QString& file :
         {database, database + QStringLiteral(".device-key"), data + QStringLiteral("/outbox/a.eml"),
          config + QStringLiteral("/quorvel.ini"), config + QStringLiteral("/auth-session.token")}) {
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    }
    for (const QString& dir : {data, config, data + QStringLiteral("/outbox")})
        EXPECT_EQ(modeOf(dir), 0700u) << dir.toStdString();
    // Reads the group back to show that changing the modes left the data usable.
    EXPECT_EQ(SqliteDocumentStore::open(database, clock_)
                  ->doc(QStringLiteral("groups/g1"))
                  .get()
                  .data()
                  .value("name")
                  .toString(),
              QStringLiteral("Flat"));
}

TEST_F(InstallLayoutTest, AFolderThatCannotBeMadeIsReportedAndStartUpGoesOn) {
    // The data home is a plain file: nothing can be created under it.
    QFile blocker(home_.dataHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    InstallLayout::Result result;
    // Trouble has to come back in problems and not as an exception, so that start-up can continue.
    EXPECT_NO_THROW(result = InstallLayout::prepare());
    EXPECT_FALSE(result.problems.isEmpty());
    EXPECT_EQ(modeOf(AppConfig::configDirectory()), 0700u);  // the rest was still done
}

TEST_F(InstallLayoutTest, AnEarlierInstallationMovesOverWholeAndASecondStartFindsNothingLeft) {
    LegacyInstallation legacy(clock_);
    const QString uid = legacy.create();
    // Maps each file's name in the earlier layout to its bytes, taken before the move so that
    // every file can be compared afterwards.
    const QMap<QString, QByteArray> before =
        LegacyInstallation::snapshot(home_.configHome(), home_.dataHome());
    ASSERT_GE(before.size(), 6);  // settings, session, preferences, database, device key, a mail
    // Proves that legacyPlaceOf names real files. With a wrong path, the later check that the old
    // file is gone would pass without meaning anything.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        ASSERT_TRUE(QFileInfo::exists(legacyPlaceOf(it.key(), home_))) << it.key().toStdString();
    }

    const InstallLayout::Result result = InstallLayout::prepare();
    EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(result.databaseInUse);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString now = newPlaceOf(it.key(), home_);
        EXPECT_EQ(contentsOf(now), it.value()) << it.key().toStdString() << " -> " << now.toStdString();
        EXPECT_FALSE(QFileInfo::exists(legacyPlaceOf(it.key(), home_))) << it.key().toStdString();
        EXPECT_EQ(modeOf(now), 0600u) << now.toStdString();
    }
    // The earlier folders are gone.
    EXPECT_FALSE(QFileInfo::exists(home_.configHome() + QStringLiteral("/Quorvel")));
    EXPECT_FALSE(QFileInfo::exists(home_.dataHome() + QStringLiteral("/Quorvel")));
    expectTheInstallationWhole(uid);

    // A second run over the finished layout must be harmless: nothing to move and nothing to
    // report.
    const InstallLayout::Result again = InstallLayout::prepare();
    EXPECT_TRUE(again.moved.isEmpty());
    EXPECT_TRUE(again.problems.isEmpty());
}

TEST_F(InstallLayoutTest, ADatabaseAnotherCopyHasOpenStaysUntilThatCopyCloses) {
    LegacyInstallation legacy(clock_);
    const QString uid = legacy.create();
    QProcess other;
    startChild(other, QStringLiteral("HoldDatabase"), home_, legacy.databasePath());
    // Past the test runner's own lines, the child says when it has the database open.
    QByteArray said;
    // Output can arrive in pieces, so it is collected before it is searched. Matching a whole line
    // keeps the word "open" inside other output from counting. The wait also ends when the child
    // exits, so an early failure does not use up the 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            other.waitForReadyRead(100);
            said += other.readAllStandardOutput();
            return said.contains("\nopen\n") || said.startsWith("open\n") ||
                   other.state() == QProcess::NotRunning;
        },
        20000));
    // The wait also succeeds for a child that has ended, so this tells a child that is ready from
    // one that failed.
    ASSERT_TRUE(said.contains("open\n")) << said.toStdString() << other.readAllStandardError().toStdString();

    const InstallLayout::Result result = InstallLayout::prepare();
    EXPECT_TRUE(result.databaseInUse);
    // The database and the key that unseals it stay together at the old place, and this run uses them there.
    EXPECT_TRUE(QFileInfo::exists(legacy.databasePath()));
    EXPECT_TRUE(QFileInfo::exists(legacy.databasePath() + QStringLiteral(".device-key")));
    EXPECT_EQ(AppConfig::databasePath(), legacy.databasePath());
    // Everything else has moved.
    EXPECT_TRUE(QFileInfo::exists(AppConfig::settingsFilePath()));
    EXPECT_TRUE(QFileInfo::exists(LocalAuthService::sessionFilePath(AppConfig::configDirectory())));

    // The child sits reading its standard input; closing it ends that loop, and the store closes
    // with the test.
    other.closeWriteChannel();  // the other copy quits
    ASSERT_TRUE(other.waitForFinished(20000));
    EXPECT_EQ(other.exitCode(), 0);

    // With the database free, the next start completes the move and can remove the old data
    // folder, which had to stay until now.
    const InstallLayout::Result later = InstallLayout::prepare();
    EXPECT_FALSE(later.databaseInUse);
    EXPECT_FALSE(QFileInfo::exists(home_.dataHome() + QStringLiteral("/Quorvel")));
    expectTheInstallationWhole(uid);
}

TEST_F(InstallLayoutTest, AMoveKilledBetweenTwoFilesLosesNothingAndTheNextStartFinishesIt) {
    // Once for every point between two files.
    int total = 0;
    // The number of files is known only after the first round has built an installation, so a
    // total of 0 lets that round in. With six files the rounds kill after 1 to 5 moves; after the
    // sixth nothing would be left to finish.
    for (int killAfter = 1; total == 0 || killAfter < total; ++killAfter) {
        SCOPED_TRACE(killAfter);
        // A fresh home for each round, made before LegacyInstallation, which takes no folder
        // itself and writes into the home now in force.
        TemporaryHome home;
        LegacyInstallation legacy(clock_);
        const QString uid = legacy.create();
        const QMap<QString, QByteArray> before =
            LegacyInstallation::snapshot(home.configHome(), home.dataHome());
        total = before.size();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            ASSERT_TRUE(QFileInfo::exists(legacyPlaceOf(it.key(), home))) << it.key().toStdString();
        }

        QProcess dying;
        startChild(dying, QStringLiteral("MoveThenDie"), home, QString::number(killAfter));
        ASSERT_TRUE(dying.waitForFinished(20000));
        // Only a process ended by a signal counts as a crash. A normal exit would mean that the
        // child never reached the file at which it should die.
        ASSERT_EQ(dying.exitStatus(), QProcess::CrashExit) << dying.readAllStandardError().toStdString();

        // A fatal failure inside startChild leaves only that function, so the loop has to check
        // for it. Any earlier failure also ends the remaining rounds here.
        if (::testing::Test::HasFailure()) break;
        // Every file is whole, at one place or the other.
        int movedAlready = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString now = newPlaceOf(it.key(), home);
            const QString was = legacyPlaceOf(it.key(), home);
            const bool there = QFileInfo::exists(now);
            // The two must differ: a file found at both places, or at neither, fails.
            EXPECT_NE(there, QFileInfo::exists(was)) << it.key().toStdString();
            EXPECT_EQ(contentsOf(there ? now : was), it.value()) << it.key().toStdString();
            movedAlready += there ? 1 : 0;
        }
        EXPECT_EQ(movedAlready, killAfter);

        const InstallLayout::Result next = InstallLayout::prepare();
        EXPECT_TRUE(next.problems.isEmpty()) << next.problems.join(QLatin1Char('\n')).toStdString();
        // The next start moves only the rest: with six files and a kill after two, it reports
        // four.
        EXPECT_EQ(next.moved.size(), total - killAfter);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            EXPECT_EQ(contentsOf(newPlaceOf(it.key(), home)), it.value()) << it.key().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(home.configHome() + QStringLiteral("/Quorvel")));
        EXPECT_FALSE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Quorvel")));
        expectTheInstallationWhole(uid);
    }
    // Guards the loop itself, since a smaller installation would mean fewer kill points were
    // tried.
    EXPECT_GE(total, 6);
}

TEST_F(InstallLayoutTest, MovingNeverReplacesAFileAndFinishesAMoveCutShort) {
    const QString dir = home_.dir.filePath(QStringLiteral("moves"));
    QDir().mkpath(dir);
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A different file at the destination stays, and so does the source.
    write(dir + QStringLiteral("/a"), "new");
    write(dir + QStringLiteral("/b"), "other");
    QString problem;
    // Refusing means three things together: false is returned, a reason is given, and both files
    // keep their bytes.
    EXPECT_FALSE(InstallLayout::moveFile(dir + QStringLiteral("/a"), dir + QStringLiteral("/b"), &problem));
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_EQ(contentsOf(dir + QStringLiteral("/a")), QByteArray("new"));
    EXPECT_EQ(contentsOf(dir + QStringLiteral("/b")), QByteArray("other"));

    // A move cut short after the new name was made: the old name just goes.
    write(dir + QStringLiteral("/c"), "same");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/sub")));
    // A hard link gives one file two names, which is the state between making the new name and
    // removing the old one.
    ASSERT_EQ(::link(QFile::encodeName(dir + QStringLiteral("/c")).constData(),
                     QFile::encodeName(dir + QStringLiteral("/sub/c")).constData()),
              0);
    // The destination exists here too, but this time it is the same file as the source, so the
    // call must succeed and only remove the old name.
    EXPECT_TRUE(InstallLayout::moveFile(dir + QStringLiteral("/c"), dir + QStringLiteral("/sub/c")));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/c")));
    EXPECT_EQ(contentsOf(dir + QStringLiteral("/sub/c")), QByteArray("same"));

    // A missing source is nothing to do.
    EXPECT_TRUE(InstallLayout::moveFile(dir + QStringLiteral("/none"), dir + QStringLiteral("/none2")));
}

// ---- the second process

TEST(InstallLayoutChild, HoldDatabase) {
    if (childRole() != QLatin1String("HoldDatabase")) GTEST_SKIP() << "runs only as a child process";
    auto store = SqliteDocumentStore::open(qEnvironmentVariable("QUORVEL_LAYOUT_ARGUMENT"));
    // Reading a known group shows that the right database is really open before the parent is told
    // so.
    ASSERT_TRUE(store->doc(QStringLiteral("groups/") + LegacyInstallation::kGroupId).get().exists());
    // std::endl also flushes. Output to a pipe is buffered, so without it the parent could wait in
    // vain for this word.
    std::cout << "open" << std::endl;
    std::string line;
    // Blocks until the parent closes the pipe, and store stays open all that time. The pipe also
    // closes if the parent ends early, so the child does not linger.
    while (std::getline(std::cin, line)) {
    }
}

TEST(InstallLayoutChild, MoveThenDie) {
    if (childRole() != QLatin1String("MoveThenDie")) GTEST_SKIP() << "runs only as a child process";
    const int killAfter = qEnvironmentVariableIntValue("QUORVEL_LAYOUT_ARGUMENT");
    int moved = 0;
    // The callback comes once for each moved file. SIGKILL cannot be caught, so no destructor and
    // no cleanup runs, much as in a sudden loss of the process.
    InstallLayout::migrate(InstallLayout::current(), [&](const QString&) {
        if (++moved == killAfter) std::raise(SIGKILL);
    });
    // Reached only when fewer files than killAfter were moved. The process then exits normally,
    // which the parent's check for a crash notices.
    FAIL() << "the move finished before file " << killAfter;
}

}  // namespace
}  // namespace quorvel
