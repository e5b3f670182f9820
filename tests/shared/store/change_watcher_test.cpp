/*
 * Checks that live reads notice commits by themselves, whether made through the same store or
 * through another connection to the same SQLite file, and that the watcher behind them sleeps
 * while nothing happens. The tests open stores on one file in a temporary directory, register
 * listeners and run the event loop until the expected deliveries have come in.
 */
#include "shared/store/change_watcher.h"

#include "shared/platform/clock.h"
#include "shared/store/sqlite_document_store.h"
#include "support/wait_until.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

class ChangeWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("watched.db");
    }

    // A store whose slow safety look never comes during a test: whatever it delivers, it noticed by itself.
    std::shared_ptr<SqliteDocumentStore> openWithoutSafetyLook() {
        // The interval of one hour is far beyond the longest wait in these tests, 20 seconds, so
        // no delivery can be put down to the safety look.
        return SqliteDocumentStore::open(path_, clock_, SqliteDocumentStore::Options{std::chrono::hours(1)});
    }

    // Removes the database file along with the directory. The stores are locals of the test bodies
    // and so are closed before the fixture is destroyed.
    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(ChangeWatcherTest, IdleLiveReadsLeaveTheWatcherAsleep) {
    auto db = SqliteDocumentStore::open(path_, clock_);
    db->doc("groups/g1").set({{"name", "Flat"}});
    QObject context;
    int documentDeliveries = 0, queryDeliveries = 0;
    ListenerRegistration document =
        db->doc("groups/g1").listen(&context, [&](const DocumentSnapshot&) { ++documentDeliveries; });
    ListenerRegistration query =
        db->collection("groups").listen(&context, [&](const QuerySnapshot&) { ++queryDeliveries; });
    ASSERT_TRUE(waitUntil([&] { return documentDeliveries == 1 && queryDeliveries == 1; }));
    QTest::qWait(700);  // lets the looks that follow the writes above run out

    const quint64 before = db->watcherWakeUps();
    QTest::qWait(1000);
    // This store runs with the default options, so a single wake-up within the second is
    // tolerated.
    EXPECT_LE(db->watcherWakeUps() - before, 1u) << "a watcher that polls wakes dozens of times a second";
    EXPECT_EQ(documentDeliveries, 1);

    // Asleep, but not deaf: a commit here still arrives at once.
    db->doc("groups/g1").update({{"name", "Flat 2"}});
    EXPECT_TRUE(waitUntil([&] { return documentDeliveries == 2 && queryDeliveries == 2; }, 5000));
}

TEST_F(ChangeWatcherTest, CommitsOfAnotherConnectionArriveWithoutTheSafetyLook) {
    auto db = openWithoutSafetyLook();
    QObject context;
    std::vector<DocumentSnapshot> seen;
    ListenerRegistration registration =
        db->doc("groups/g1").listen(&context, [&](const DocumentSnapshot& snapshot) {
            seen.push_back(snapshot);
        });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));

    // Another store on the file: its commits do not wake this store's watcher, only the file does.
    auto other = openWithoutSafetyLook();
    other->doc("groups/g1").set({{"name", "From elsewhere"}});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }, 20000));
    EXPECT_EQ(seen[1].data().value("name"), Value("From elsewhere"));

    // A plain SQLite connection, as another program would write.
    other.reset();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.toUtf8().constData(), &raw), SQLITE_OK);
    // This connection goes round the store's code, so it adds the row in changes itself, giving
    // the parent collection and the document's path. No transaction is opened, so the two
    // statements commit one after the other.
    ASSERT_EQ(sqlite3_exec(raw,
                           "DELETE FROM documents WHERE path='groups/g1';"
                           "INSERT INTO changes(parent, path) VALUES('groups', 'groups/g1')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }, 20000));
    EXPECT_FALSE(seen[2].exists());
}

TEST_F(ChangeWatcherTest, ManyQuickCommitsOfAnotherConnectionAllArrive) {
    auto db = openWithoutSafetyLook();
    auto other = openWithoutSafetyLook();
    QObject context;
    QuerySnapshot latest;
    ListenerRegistration registration =
        db->collection("shared").listen(&context, [&](const QuerySnapshot& snapshot) { latest = snapshot; });
    // The zero-padded ids, d00 to d59, make path order equal number order, so the last document of
    // the full result holds 59.
    for (int i = 0; i < 60; ++i)
        other->collection("shared")
            .doc(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')))
            .set({{"i", i}});
    // Several commits may reach the listener as one delivery, so the test waits for the size of
    // the latest result and does not count deliveries.
    ASSERT_TRUE(waitUntil([&] { return latest.size() == 60; }, 20000)) << latest.size();
    EXPECT_EQ(latest.docs.back().data().value("i"), Value(59));
}

}  // namespace
