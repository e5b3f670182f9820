/*
 * Checks that a SQLite document store holds up when processes share its file: a writer killed at a
 * random moment may leave only whole batches, and two processes writing at once must lose nothing
 * and see each other's documents. The parent tests hand a role and a file to the child through the
 * environment, then judge it by its printed lines or exit code and by what the file holds. The
 * role variable also decides who runs: child tests skip themselves unless it names them, and the
 * fixture skips its tests once it is set, so a child never starts children of its own.
 */
#include "shared/store/sqlite_document_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iostream>
#include <map>
#include <random>

using namespace quorvel;

// These tests start this same program again as a second process: the child runs one of the
// StoreProcessChild tests, chosen by QUORVEL_STORE_CHILD, on the file named by QUORVEL_STORE_FILE.
namespace {

constexpr int kItemsPerBatch = 5;
constexpr int kDocumentsPerWriter = 1000;

QString childRole() { return qEnvironmentVariable("QUORVEL_STORE_CHILD"); }
QString childFile() { return qEnvironmentVariable("QUORVEL_STORE_FILE"); }

// Returns void because ASSERT_TRUE leaves the enclosing function with a plain return.
void startChild(QProcess& process, const QString& role, const QString& file) {
    // Starting from the system environment keeps such things as library paths and platform
    // settings; an environment holding just the two variables would replace them all.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVEL_STORE_CHILD", role);
    environment.insert("QUORVEL_STORE_FILE", file);
    process.setProcessEnvironment(environment);
    // With the channels apart, stdout carries the child's progress lines and stderr stays
    // available for failure messages.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=StoreProcessChild.") + role});
    ASSERT_TRUE(process.waitForStarted(10000));
}

std::string integrityCheck(const QString& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        // The column text belongs to the statement and dies with it, so it is copied into the
        // string before the finalize below.
        result = sqlite3_step(statement) == SQLITE_ROW
                     ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                     : "no answer";
        sqlite3_finalize(statement);
    }
    // Closed outside the condition because sqlite3_open usually hands back a handle even when it
    // fails; closing a null handle does nothing.
    sqlite3_close(db);
    return result;
}

// The next batch number: one past the last one the counter document records.
qint64 nextBatch(DocumentDatabase& db) {
    // Without a recorded counter the fallback -1 makes the first batch number 0. The result is
    // therefore also the number of batches that should exist: a last batch of 6 gives 7.
    return db.doc("meta/counter").get().data().value("last").toInt(-1) + 1;
}

}  // namespace

// Child: commits numbered batches for ever, each one a header, its items and the counter, printing each
// commit.
TEST(StoreProcessChild, BatchWriter) {
    if (childRole() != QLatin1String("BatchWriter")) GTEST_SKIP() << "runs only as a child process";
    auto db = SqliteDocumentStore::open(childFile());
    for (qint64 batchNumber = nextBatch(*db);; ++batchNumber) {
        const QString header = QStringLiteral("batches/b%1").arg(batchNumber);
        WriteBatch batch = db->batch();
        batch.set(db->doc(header), {{"number", batchNumber}, {"items", kItemsPerBatch}});
        for (int i = 0; i < kItemsPerBatch; ++i) {
            batch.set(db->doc(header + QStringLiteral("/items/i%1").arg(i)),
                      {{"batch", batchNumber}, {"index", i}});
        }
        // The counter must travel in the same batch as the header and items. Committed apart, a
        // kill between the two commits would leave the parent's counts disagreeing with the
        // counter.
        batch.set(db->doc("meta/counter"), {{"last", batchNumber}}, true);
        batch.commit();
        // Printed after commit returns, and flushed by std::endl, so each line the parent reads
        // stands for a finished commit. Buffered lines would be lost with the killed process.
        std::cout << "committed " << batchNumber << std::endl;
    }
}

// Child: writes its share of documents while watching the whole collection, and succeeds once it has seen
// the other process's share as well.
TEST(StoreProcessChild, SharedWriter) {
    if (childRole() != QLatin1String("SharedWriter")) GTEST_SKIP() << "runs only as a child process";
    auto db = SqliteDocumentStore::open(childFile());
    QObject context;
    QuerySnapshot latest;
    ListenerRegistration registration =
        db->collection("shared").listen(&context, [&](const QuerySnapshot& snapshot) { latest = snapshot; });
    for (int i = 0; i < kDocumentsPerWriter; ++i) {
        db->collection("shared")
            .doc(QStringLiteral("child-%1").arg(i, 4, 10, QLatin1Char('0')))
            .set({{"i", i}});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return latest.size() == 2 * kDocumentsPerWriter; }, 60000))
        << latest.size();
}

class StoreProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!childRole().isEmpty()) GTEST_SKIP() << "not run inside a child process";
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath("shared.db");
    }

    // Each test gets a new fixture object and so an empty directory, which is removed again when
    // the fixture is destroyed.
    QTemporaryDir dir_;
    QString file_;
};

TEST_F(StoreProcessTest, KilledWriterLeavesEveryBatchWholeOrAbsent) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> commitsBeforeKill(0, 12);
    qint64 batchesSeen = 0;
    // Every round reuses the same file, so each later child also has to open and continue what the
    // previous kill left behind.
    for (int kill = 0; kill < 50; ++kill) {
        QProcess child;
        startChild(child, "BatchWriter", file_);
        // Let the child get a random number of commits in, then kill it at once, mid-way through whatever
        // it is doing next (opening the file, writing, syncing).
        const int target = commitsBeforeKill(random);
        int committed = 0;
        while (committed < target && child.state() == QProcess::Running) {
            // Lines already buffered are taken first, since waitForReadyRead waits for new data.
            // The inner loop drains every complete line, so committed can pass the target.
            if (!child.canReadLine() && !child.waitForReadyRead(20000)) break;
            while (child.canReadLine()) {
                if (child.readLine().startsWith("committed")) ++committed;
            }
        }
        ASSERT_GE(committed, target) << "child stopped early: " << child.readAllStandardError().toStdString();
        // The kill gives the child no chance to run destructors or close the database. The wait
        // that follows makes sure the process is gone before its file is examined.
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        ASSERT_EQ(integrityCheck(file_), "ok") << "after kill " << kill;
        auto db = SqliteDocumentStore::open(file_);
        const qint64 next = nextBatch(*db);
        const QuerySnapshot headers = db->collection("batches").get();
        ASSERT_EQ(static_cast<qint64>(headers.size()), next) << "after kill " << kill;
        std::map<qint64, int> itemsPerBatch;
        for (const DocumentSnapshot& item : db->collectionGroup("items").get().docs) {
            ++itemsPerBatch[item.data().value("batch").toInt()];
        }
        ASSERT_EQ(static_cast<qint64>(itemsPerBatch.size()), next);
        // With as many distinct batch numbers as the counter promises, each below it and each with
        // five items, no batch is partial and no item belongs to an uncounted batch.
        for (const auto& [number, items] : itemsPerBatch) {
            ASSERT_EQ(items, kItemsPerBatch) << "batch " << number << " after kill " << kill;
            ASSERT_LT(number, next);
        }
        // A lower bound, because a commit may finish without its line being read. After 7 batches
        // and 4 more lines, 11 or 12 both pass, while 10 means a loss.
        ASSERT_GE(next, batchesSeen + committed) << "a batch reported durable was lost";
        batchesSeen = next;
    }
}

TEST_F(StoreProcessTest, TwoProcessesWritingTogetherKeepEveryDocumentAndSeeEachOther) {
    auto db = SqliteDocumentStore::open(file_);
    QObject context;
    QuerySnapshot latest;
    ListenerRegistration registration =
        db->collection("shared").listen(&context, [&](const QuerySnapshot& snapshot) { latest = snapshot; });
    QProcess child;
    startChild(child, "SharedWriter", file_);
    for (int i = 0; i < kDocumentsPerWriter; ++i) {
        db->collection("shared")
            .doc(QStringLiteral("parent-%1").arg(i, 4, 10, QLatin1Char('0')))
            .set({{"i", i}});
    }
    // qWaitFor keeps processing events between its checks, so listener callbacks can run while the
    // test waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return latest.size() == 2 * kDocumentsPerWriter; }, 60000))
        << latest.size();
    // The zero-padded ids sort as text in number order, and "child" sorts before "parent", so the
    // ends of the snapshot are known whatever order the writes landed in.
    EXPECT_EQ(latest.docs.front().id(), QStringLiteral("child-0000"));
    EXPECT_EQ(latest.docs.back().id(), QStringLiteral("parent-0999"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString()
                                   << child.readAllStandardError().toStdString();
    EXPECT_EQ(db->collection("shared").get().size(), 2u * kDocumentsPerWriter);
}
