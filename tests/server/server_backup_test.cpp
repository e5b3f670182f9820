/*
 * Drives the quorvel-admin backup and restore commands and the server's own timed backups against
 * real server processes and SQLite files. Most tests share one path: sign up accounts, take a
 * backup with admin(), change or stop the server, restore, then judge the result by exit code,
 * printed text, file bytes and a fresh sign-in. Every file lives below the fixture's temporary
 * folder_. A restore needs the server on that data folder to be stopped, so the order of
 * terminate(), admin() and start() matters.
 */
#include "server_test_world.h"
#include "support/case_text.h"
#include "support/test_programs.h"

#include <QFile>

#include <sqlite3.h>

#include <array>
#include <future>
#include <ostream>

namespace quorvel::servertest {
namespace {

// What one run of the tool left behind. The exit code starts at -1, a value that none of the tests
// expects.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

// SQLite's own answer for a file, read without writing to it.
QString integrityCheck(const QString& path) {
    sqlite3* db = nullptr;
    // This stays the answer when the open fails, so a missing file shows up in a test's message
    // and is not mistaken for "ok".
    QString answer = QStringLiteral("cannot open");
    // Without the create flag SQLite refuses a path that does not exist, where a plain open would
    // make an empty database there and then find it sound.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        else
            answer = QString::fromUtf8(sqlite3_errmsg(db));
        // The column text belongs to the statement, so it has to be copied into the QString before
        // this call. Finalizing a null statement, left by a failed prepare, does nothing.
        sqlite3_finalize(statement);
    }
    // Also reached after a failed open, because SQLite usually hands out a handle even then and it
    // must be closed.
    sqlite3_close(db);
    return answer;
}

// A file that cannot be opened reads as empty, just like a file with no bytes. Tests compare two
// of these results to show that a store did not change by a single byte.
QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds the command line tool to the server fixture. The tests pass the data folder explicitly, so
// one helper serves both the running server's folder and a fresh one.
class ServerBackupTest : public ServerTestBase {
  protected:
    // Runs quorvel-admin with folders of its own, so nothing of the program's is used.
    ToolRun admin(const QStringList& arguments) {
        QProcess tool;
        // Starts from the test's own environment, so that search paths and the like stay in force,
        // and replaces just the two folder variables.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
        tool.setProcessEnvironment(environment);
        tool.start(quorvel::testing::adminProgram(), arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        // Standard output comes first and standard error after it, whatever order they were
        // printed in. Tests may therefore search for a phrase but not rely on the order of the
        // two.
        return {tool.exitCode(),
                QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
    }
    QString path(const QString& name) const { return folder_.filePath(name); }
};

TEST_F(ServerBackupTest, BackupTakenWhileCommitsArriveRestoresToASoundStoreWithEveryCommitMadeBeforeIt) {
    const Account ada = client_->signUp(QStringLiteral("ada@example.org"));
    ASSERT_EQ(client_
                  ->post(QStringLiteral("/v1/commit"),
                         batch(QStringLiteral("setup"), 1,
                               {setWrite(QStringLiteral("groups/house"),
                                         groupData(QStringLiteral("House"), {ada.uid}))}),
                         ada.token)
                  .status,
              200);

    // Three writers commit one note after another; each counts the commits the server has confirmed.
    constexpr int kWriters = 3;
    // These are declared before the futures, so they are destroyed after them. The destructor of a
    // future from std::async waits for its thread, which means no writer can touch a flag or
    // counter that is gone.
    std::atomic<bool> writing{true};
    std::array<std::atomic<qint64>, kWriters> confirmed{};
    std::vector<std::future<QString>> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop goes on changing w while the
        // threads start. Everything else is shared by reference.
        writers.push_back(std::async(std::launch::async, [&, w] {
            // Each thread has a connection object of its own and leaves the fixture's client_ to
            // the main thread.
            Client own(*server_);
            for (qint64 n = 1; writing.load(); ++n) {
                const Reply reply =
                    own.post(QStringLiteral("/v1/commit"),
                             batch(QStringLiteral("w%1").arg(w), n,
                                   {setWrite(QStringLiteral("groups/house/notes/w%1-%2").arg(w).arg(n),
                                             {{QStringLiteral("n"), n}})}),
                             ada.token);
                // The first refused commit ends this writer, and the server's answer becomes the
                // future's result, to be reported when the main thread collects it.
                if (reply.status != 200) return QString::fromStdString(reply.body);
                // Stored only after the 200 arrived, so the counter never runs ahead of what the
                // server has acknowledged. It may lag one commit behind what is already in the
                // store.
                confirmed[w] = n;
            }
            return QString();
        }));
    }
    // True once the slowest writer has reached the count.
    const auto allAtLeast = [&](qint64 count) {
        for (const auto& c : confirmed) {
            if (c.load() < count) return false;
        }
        return true;
    };
    // One limit for both waits below. If the writers need 10 seconds to get going, the backup and
    // the second wait share the remaining 50.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Twenty commits each make sure the backup meets a store with real content and writers in full
    // swing.
    while (!allAtLeast(20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(allAtLeast(20)) << "the writers did not get going";

    std::array<qint64, kWriters> beforeBackup{};
    // Read before the tool starts, so each of these commits was acknowledged before the backup
    // began and has to be in it.
    for (int w = 0; w < kWriters; ++w) beforeBackup[w] = confirmed[w].load();
    const ToolRun backup = admin({QStringLiteral("--data-dir"), server_->dataDirectory(),
                                  QStringLiteral("backup"), path(QStringLiteral("house.db"))});
    std::array<qint64, kWriters> afterBackup{};
    // Read after the tool ended, which gives an upper bound. If a counter shows 37, note 38 may
    // already be stored with its answer still on the way, but note 39 is sent only after 38 is
    // confirmed. So 39 cannot be in the backup, and the check at the end looks for the count plus
    // 2.
    for (int w = 0; w < kWriters; ++w) afterBackup[w] = confirmed[w].load();
    EXPECT_EQ(backup.exitCode, 0) << backup.output.toStdString();
    EXPECT_TRUE(backup.output.contains(QStringLiteral("written to"))) << backup.output.toStdString();
    // The writers still commit after the backup: it never stopped the server.
    while (!allAtLeast(*std::max_element(afterBackup.begin(), afterBackup.end()) + 5) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each writer finishes the commit it is in and then leaves its loop.
    writing = false;
    // get() waits for the thread to end, so the counters no longer move when they are checked
    // next.
    for (auto& writer : writers) EXPECT_EQ(writer.get(), QString()) << "a commit failed during the backup";
    // The bar is the fastest writer's count plus five. With 30, 34 and 31 after the backup, every
    // writer must reach 39, so each has made at least five more commits.
    EXPECT_TRUE(allAtLeast(*std::max_element(afterBackup.begin(), afterBackup.end()) + 5));

    EXPECT_EQ(integrityCheck(path(QStringLiteral("house.db"))), QStringLiteral("ok"));
    // An empty folder, apart from the running server's, so the restore has no earlier store to
    // deal with and no server in its way.
    const QString restoredFolder = path(QStringLiteral("restored"));
    ASSERT_TRUE(QDir().mkpath(restoredFolder));
    const ToolRun restore = admin({QStringLiteral("--data-dir"), restoredFolder, QStringLiteral("restore"),
                                   path(QStringLiteral("house.db"))});
    ASSERT_EQ(restore.exitCode, 0) << restore.output.toStdString();
    const QString restoredStore = QDir(restoredFolder).filePath(QStringLiteral("quorvel.db"));
    EXPECT_EQ(integrityCheck(restoredStore), QStringLiteral("ok"));

    // A server on the restored store: Ada signs in with her password and pulls every note confirmed before
    // the backup began.
    ServerProcess restored(restoredFolder);
    restored.start();
    Client restoredClient(restored);
    // A new sign-in, not the old token, shows that the account and its password came back with the
    // store.
    const Reply session = restoredClient.post(
        QStringLiteral("/v1/session"), QJsonObject{{QStringLiteral("email"), ada.email},
                                                   {QStringLiteral("password"), QStringLiteral("secret-1")}});
    ASSERT_EQ(session.status, 200) << session.body;
    const auto documents = pulledDocuments(restoredClient.get(
        QStringLiteral("/v1/pull"), session.json().value(QStringLiteral("token")).toString()));
    EXPECT_TRUE(documents.count(QStringLiteral("groups/house")));
    for (int w = 0; w < kWriters; ++w) {
        // Commits are numbered from 1 without holes, so the count names exactly the notes to look
        // for: a count of 20 means notes 1 to 20.
        for (qint64 n = 1; n <= beforeBackup[w]; ++n) {
            const auto found = documents.find(QStringLiteral("groups/house/notes/w%1-%2").arg(w).arg(n));
            // Has to stop the test when the note is missing, because the next check reads through
            // the iterator.
            ASSERT_NE(found, documents.end()) << "writer " << w << " commit " << n << " of "
                                              << beforeBackup[w] << " confirmed before the backup is missing";
            EXPECT_EQ(found->second, (ValueMap{{QStringLiteral("n"), n}}));
        }
        // Nothing is in it that was not confirmed by the time the backup ended.
        EXPECT_FALSE(
            documents.count(QStringLiteral("groups/house/notes/w%1-%2").arg(w).arg(afterBackup[w] + 2)));
    }
}

// The backup itself is good here, so the running server is the one reason left for a refusal.
TEST_F(ServerBackupTest, RestoreRefusesWhileTheServerRunsAndLeavesItsStoreAlone) {
    const Account bo = client_->signUp(QStringLiteral("bo@example.org"));
    ASSERT_EQ(admin({QStringLiteral("--data-dir"), server_->dataDirectory(), QStringLiteral("backup"),
                     path(QStringLiteral("early.db"))})
                  .exitCode,
              0);
    // Taken after the last request that changes anything, so a difference later can come only from
    // the restore attempt.
    const QByteArray before = fileContent(server_->database());

    const ToolRun restore = admin({QStringLiteral("--data-dir"), server_->dataDirectory(),
                                   QStringLiteral("restore"), path(QStringLiteral("early.db"))});
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_TRUE(restore.output.contains(QStringLiteral("a quorvel-server is running")))
        << restore.output.toStdString();
    EXPECT_EQ(fileContent(server_->database()), before);
    // The account made before is still there and can sign in.
    EXPECT_EQ(client_
                  ->post(QStringLiteral("/v1/session"),
                         QJsonObject{{QStringLiteral("email"), bo.email},
                                     {QStringLiteral("password"), QStringLiteral("secret-1")}})
                  .status,
              200);
}

// Uses two accounts as markers: Cy signs up before the backup and Dee after it. Once restored, the
// store must know Cy and not Dee, while the replaced store is still there under another name.
TEST_F(ServerBackupTest, RestoreOverAStoppedServersStoreKeepsTheStoreAsItWas) {
    const Account cy = client_->signUp(QStringLiteral("cy@example.org"));
    ASSERT_EQ(admin({QStringLiteral("--data-dir"), server_->dataDirectory(), QStringLiteral("backup"),
                     path(QStringLiteral("before-dee.db"))})
                  .exitCode,
              0);
    client_->signUp(QStringLiteral("dee@example.org"));
    // The restore is refused while a server runs on the folder, so it has to be down first. An
    // exit code of 0 also shows that it closed in an orderly way.
    ASSERT_EQ(server_->terminate(), 0);

    const ToolRun restore = admin({QStringLiteral("--data-dir"), server_->dataDirectory(),
                                   QStringLiteral("restore"), path(QStringLiteral("before-dee.db"))});
    ASSERT_EQ(restore.exitCode, 0) << restore.output.toStdString();
    const QStringList kept = QDir(server_->dataDirectory())
                                 .entryList({QStringLiteral("quorvel-before-restore-*.db")}, QDir::Files);
    // Exactly one file set aside. Being an ASSERT, it also protects the first() calls that follow
    // from an empty list.
    ASSERT_EQ(kept.size(), 1) << restore.output.toStdString();
    EXPECT_TRUE(restore.output.contains(kept.first())) << "the tool says where the earlier store is";
    EXPECT_EQ(integrityCheck(QDir(server_->dataDirectory()).filePath(kept.first())), QStringLiteral("ok"));

    // The same server object starts again on the same folder, now with the restored store, and
    // client_ goes on talking to it.
    server_->start();
    const auto signIn = [&](const QString& email) {
        return client_
            ->post(QStringLiteral("/v1/session"),
                   QJsonObject{{QStringLiteral("email"), email},
                               {QStringLiteral("password"), QStringLiteral("secret-1")}})
            .status;
    };
    EXPECT_EQ(signIn(cy.email), 200);
    EXPECT_NE(signIn(QStringLiteral("dee@example.org")), 200) << "Dee signed up after the backup";
}

// One case of a file that restore must turn down. The name labels the case in messages, and says
// is a phrase the tool has to print.
struct BadBackup {
    const char* name;
    QByteArray content;  // empty: no file at all
    const char* says;
};

// GoogleTest finds this overload through the parameter's namespace, so it must stay beside
// BadBackup. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const BadBackup& bad, std::ostream* out) { *out << quorvel::testing::caseText(bad.name); }

class ServerBadBackupTest : public ServerBackupTest, public ::testing::WithParamInterface<BadBackup> {};

TEST_P(ServerBadBackupTest, RestoreRefusesAFileThatIsNoSoundStoreAndChangesNothing) {
    client_->signUp(QStringLiteral("eve@example.org"));
    // With the server stopped, a refusal must come from the candidate file and not from a store in
    // use.
    ASSERT_EQ(server_->terminate(), 0);
    const QByteArray before = fileContent(server_->database());
    const QString candidate = path(QStringLiteral("candidate.db"));
    // For the case without content no file is written, so the tool gets a path that leads nowhere.
    if (!GetParam().content.isEmpty()) {
        QFile file(candidate);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }

    const ToolRun restore =
        admin({QStringLiteral("--data-dir"), server_->dataDirectory(), QStringLiteral("restore"), candidate});
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_TRUE(restore.output.contains(QLatin1String(GetParam().says))) << restore.output.toStdString();
    EXPECT_EQ(fileContent(server_->database()), before);
    // Nothing was set aside either. Comparing the store's bytes alone would not reveal a leftover
    // copy made before the file was refused.
    EXPECT_TRUE(QDir(server_->dataDirectory())
                    .entryList({QStringLiteral("quorvel-before-restore-*")}, QDir::Files)
                    .isEmpty());
}

// An SQLite file holding one table that is not the store's.
QByteArray otherDatabase() {
    // The folder vanishes when the function returns, so the bytes are read into memory first,
    // after the database is closed.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("other.db"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('x')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    return fileContent(file);
}

// The cases go from no file, through 7000 bytes of plain text that SQLite cannot read as a
// database, to a valid SQLite file with the wrong table. The last one shows that being sound
// SQLite is not enough.
INSTANTIATE_TEST_SUITE_P(
    Files, ServerBadBackupTest,
    ::testing::Values(BadBackup{"missing", {}, "no backup at"},
                      BadBackup{"text", QByteArray("these are not the pages of a store\n").repeated(200),
                                "is not a Quorvel store or is damaged"},
                      BadBackup{"another database", otherDatabase(), "is not a Quorvel store"}));

class ServerScheduledBackupTest : public ServerBackupTest {
  protected:
    // Replaces the base set-up instead of extending it, because the backup options must be in
    // place before the server starts. The folder and the operator's file are also made first, so
    // the very first backup already meets them.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        server_ = std::make_unique<ServerProcess>(folder_.filePath(QStringLiteral("server")));
        server_->setExtraArguments({QStringLiteral("--backup-dir"), path(QStringLiteral("backups")),
                                    QStringLiteral("--backup-interval"), QStringLiteral("1"),
                                    QStringLiteral("--backup-keep"), QStringLiteral("2")});
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("backups"))));
        // Not one of the server's backups: it stays whatever the number kept.
        QFile own(path(QStringLiteral("backups/quorvel-mine.db")));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("the operator's own file");
        own.close();
        server_->start();
        client_ = std::make_unique<Client>(*server_);
    }
};

TEST_F(ServerScheduledBackupTest, WritesABackupEachIntervalAndKeepsTheNewestOnes) {
    EXPECT_TRUE(server_->banner().contains(QStringLiteral("Backups: ") + path(QStringLiteral("backups"))))
        << server_->banner().toStdString();
    client_->signUp(QStringLiteral("fay@example.org"));
    const QDir backups(path(QStringLiteral("backups")));
    // Matches the server's backups but not quorvel-mine.db, which has a letter after the dash.
    const QStringList pattern{QStringLiteral("quorvel-2*.db")};
    // Four backups at one a second: two of them were dropped by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Collects names over many looks at the folder, since old backups disappear and the four are
    // not expected to be there together. A look every 50 ms is frequent enough to catch files that
    // come a second apart.
    QStringList seen;
    while (seen.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        for (const QString& name : backups.entryList(pattern, QDir::Files)) {
            if (!seen.contains(name)) seen << name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(seen.size(), 4) << seen.join(QLatin1Char(' ')).toStdString();
    // Stopped before the folder is listed, so that no backup is added or dropped while the checks
    // run.
    ASSERT_EQ(server_->terminate(), 0);

    const QStringList left = backups.entryList(pattern, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
    // The names sort in order of age, so the last two are the newest. With four names seen, mid(2)
    // leaves the third and fourth.
    seen.sort();
    EXPECT_EQ(left, seen.mid(seen.size() - 2)) << "the newest two are kept";
    for (const QString& name : left) EXPECT_EQ(integrityCheck(backups.filePath(name)), QStringLiteral("ok"));
    EXPECT_EQ(fileContent(backups.filePath(QStringLiteral("quorvel-mine.db"))),
              QByteArray("the operator's own file"));
    EXPECT_TRUE(server_->finalOutput().contains(QStringLiteral("Backup written: ")))
        << server_->finalOutput().toStdString();
}

// Needs no database and no fixture: the server has to give up by itself over this pair of options,
// with exit code 2 and a hint at pg_dump on standard error.
TEST(ServerBackupOptions, DailyBackupOfAPostgresStoreIsRefusedWithTheWayToDoIt) {
    QProcess server;
    server.start(quorvel::testing::serverProgram(),
                 {QStringLiteral("--postgres"), QStringLiteral("dbname=none"), QStringLiteral("--backup-dir"),
                  QStringLiteral("/nonexistent")});
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitCode(), 2);
    EXPECT_TRUE(server.readAllStandardError().contains("pg_dump"));
}

}  // namespace
}  // namespace quorvel::servertest
