/*
 * Runs the shared document store cases on PostgreSQL and adds tests for what is particular to that
 * store: schema versions, scope sequences, deletion markers, notifications, lost connections and
 * the connection pool. One global environment provides the cluster, and each backend or fixture
 * creates its own database in it before opening a store. Tests work through the store and check
 * its rows, or disturb them, over a separate plain connection. Live reads arrive asynchronously,
 * so those tests wait with qWaitFor, which keeps Qt events running, and take the first snapshot
 * before they change anything.
 */
#include "shared/store/postgres/postgres_document_store.h"

#include "postgres_test_database.h"
#include "shared/store/document_store_cases.h"
#include "shared/store/postgres/pg_change_watcher.h"
#include "shared/store/postgres/pg_connection.h"
#include "shared/store/postgres/pg_connection_pool.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace quorvel;
using quorvel::testing::PostgresTestDatabase;

// One cluster for the whole program, whatever the order its tests run in.
[[maybe_unused]] static ::testing::Environment* const kPostgresCluster =
    ::testing::AddGlobalTestEnvironment(new quorvel::testing::PostgresClusterEnvironment);

namespace {

// Live reads look again every second here, so that a test of a lost notification need not wait long.
PostgresDocumentStore::Options testOptions() {
    PostgresDocumentStore::Options options;
    // Tests that rely on this check wait up to 15 seconds, which leaves room for many rounds on a
    // slow machine.
    options.safetyCheckInterval = std::chrono::seconds(1);
    return options;
}

// The store on a database of its own in the program's cluster.
class PostgresBackend : public quorvel::testing::DocumentStoreBackend {
  public:
    // Has to run before open, which needs the database to exist. The macro is needed because a
    // fatal failure inside create() only leaves create() itself, and this passes it on.
    void prepare() override { ASSERT_NO_FATAL_FAILURE(database_.create()); }
    std::shared_ptr<DocumentDatabase> open(std::shared_ptr<Clock> clock) override {
        // Calling this again gives another store on the same database, so data written through an
        // earlier one is still there.
        return PostgresDocumentStore::open(database_.conninfo(), std::move(clock), testOptions());
    }
    void damage(const QStringList& paths) override {
        PgConnection raw(database_.conninfo());
        for (const QString& path : paths) {
            // Overwrites the body with the two bytes 01 and FF and sends no notification. The
            // row's other columns are left as they were.
            raw.exec("UPDATE documents SET body = '\\x01ff'::bytea WHERE path = $1", {path.toUtf8()});
        }
    }
    void damageAndAnnounce(const QString& path) override {
        PgConnection raw(database_.conninfo());
        raw.exec("UPDATE documents SET body = '\\x00'::bytea WHERE path = $1", {path.toUtf8()});
        // The payload names the collection and not the document: section drops the last part,
        // turning "groups/g1/expenses/e1" into "groups/g1/expenses". It is sent after the update,
        // so a reader woken by it finds the damaged row.
        raw.exec("SELECT pg_notify('quorvel_documents', $1)",
                 {PgChangeWatcher::payloadFor({path.section(QLatin1Char('/'), 0, -2)})});
    }

  private:
    PostgresTestDatabase database_;
};

// The parameter holds a factory and not a finished backend, because these values are built while
// tests are being registered, before the global environment has started the cluster.
INSTANTIATE_TEST_SUITE_P(Postgres, DocumentStoreCasesTest,
                         ::testing::Values(quorvel::testing::DocumentStoreBackendParam{
                             "Postgres", [] { return std::make_unique<PostgresBackend>(); }}),
                         quorvel::testing::documentStoreBackendName);

// database_ is declared before db_, so the store is released before the object that stands for its
// database.
class PostgresDocumentStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(database_.create());
        db_ = PostgresDocumentStore::open(database_.conninfo(), clock_, testOptions());
    }

    // Only StoreError is turned into text. Another exception passes through and fails the test,
    // and "no error" makes a missing failure readable in the comparison.
    std::string errorCode(const std::function<void()>& action) {
        try {
            action();
        } catch (const StoreError& error) {
            return error.code().toStdString();
        }
        return "no error";
    }

    // Each call opens its own connection, so it sees what the store has committed and not what an
    // open transaction holds. No row and NULL both give -1, which no test here expects as a real
    // value.
    qint64 number(const char* sql, const PgParams& params = {}) {
        PgConnection raw(database_.conninfo());
        PgResult result = raw.exec(sql, params);
        return result.rows() > 0 && !result.isNull(0, 0) ? result.integer(0, 0) : -1;
    }

    PostgresTestDatabase database_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<PostgresDocumentStore> db_;
};

TEST_F(PostgresDocumentStoreTest, DatabaseCarriesSchemaVersionAndLeavesOtherTablesAlone) {
    {
        // The table is created after SetUp has opened the store, so it is the second open below
        // that has to leave it alone. The inner block closes this connection before that.
        PgConnection raw(database_.conninfo());
        raw.execScript("CREATE TABLE auth_accounts(id text); INSERT INTO auth_accounts VALUES('u1')");
    }
    db_->doc("groups/g1").set({{"name", "Flat"}});
    db_.reset();
    db_ = PostgresDocumentStore::open(database_.conninfo(), clock_,
                                      testOptions());  // a second open migrates nothing
    EXPECT_EQ(number("SELECT version FROM schema_meta WHERE name = 'documents'"),
              PostgresDocumentStore::kSchemaVersion);
    EXPECT_EQ(number("SELECT COUNT(*) FROM auth_accounts"), 1);
    // The document was written before the reopening, so finding it shows that the existing tables
    // were kept and not created afresh.
    EXPECT_EQ(db_->doc("groups/g1").get().data().value("name"), Value("Flat"));
    // Paths compare by their bytes whatever the database's locale.
    EXPECT_EQ(number("SELECT COUNT(*) FROM information_schema.columns WHERE table_name = 'documents' AND "
                     "column_name IN ('path', 'parent', 'collection_id') AND collation_name = 'C'"),
              3);
}

TEST_F(PostgresDocumentStoreTest, DatabaseFromNewerVersionIsRefused) {
    db_.reset();
    // Version 99 plays the part of a later schema. The store is released first, so the next open
    // is what meets the changed number.
    PgConnection(database_.conninfo())
        .execScript("UPDATE schema_meta SET version = 99 WHERE name = 'documents'");
    EXPECT_EQ(errorCode([&] { PostgresDocumentStore::open(database_.conninfo(), clock_); }), "unavailable");
}

TEST_F(PostgresDocumentStoreTest, DatabaseOfAnOlderVersionMigratesStepByStep) {
    db_->doc("groups/g1/expenses/a").set({{"n", 1}});
    db_->doc("groups/g1/expenses/b").set({{"n", 2}});
    db_.reset();
    // As the first version left it: no index of ordered fields yet.
    PgConnection(database_.conninfo())
        .execScript(
            "DROP TABLE order_keys; DROP TABLE order_fields; UPDATE schema_meta SET version = 1 WHERE name = "
            "'documents'");
    // Opening finds version 1 and has to bring back the dropped tables, since the ordered queries
    // below depend on them.
    db_ = PostgresDocumentStore::open(database_.conninfo(), clock_, testOptions());
    EXPECT_EQ(number("SELECT version FROM schema_meta WHERE name = 'documents'"),
              PostgresDocumentStore::kSchemaVersion);
    ASSERT_EQ(db_->collection("groups/g1/expenses").orderByDescending("n").limit(1).get().size(), 1u);
    EXPECT_EQ(db_->collection("groups/g1/expenses").orderByDescending("n").limit(1).get().docs[0].id(),
              QStringLiteral("b"));
    // Both documents are older than the recreated tables, so two keys show that existing documents
    // were indexed as well.
    EXPECT_EQ(number("SELECT COUNT(*) FROM order_keys WHERE field = 'n'"), 2);
}

TEST_F(PostgresDocumentStoreTest, UnreachableServerIsUnavailable) {
    EXPECT_EQ(errorCode([&] {
                  // A host that starts with a slash is a directory for a local socket, so the
                  // attempt needs no network. The timeout limits the wait to seconds.
                  PostgresDocumentStore::open(
                      QStringLiteral("host=/nonexistent-quorvel-socket dbname=x connect_timeout=2"), clock_);
              }),
              "unavailable");
}

TEST_F(PostgresDocumentStoreTest, CommitsBumpTheirScopesAndLeaveDeletionMarkers) {
    // A scope that has seen no commit reads as 0. The single set below makes it 1 and the batch
    // makes it 2.
    EXPECT_EQ(db_->scopeSequence("g:g1"), 0);
    db_->doc("groups/g1").set({{"name", "Flat"}});
    db_->batch()
        .set(db_->doc("groups/g1/expenses/e1"), {{"title", "Rent"}})
        .set(db_->doc("groups/g1/expenses/e2"), {{"title", "Food"}})
        .set(db_->doc("users/u1"), {{"name", "Ann"}})
        .commit();
    EXPECT_EQ(db_->scopeSequence("g:g1"), 2);  // one per commit, however many documents
    EXPECT_EQ(db_->scopeSequence("u:u1"), 1);
    // A document keeps the sequence number its scope had reached with that commit, here the second
    // one for g:g1.
    EXPECT_EQ(number("SELECT update_seq FROM documents WHERE path = 'groups/g1/expenses/e2'"), 2);

    // Time has to move before the deletion. Otherwise the time checks below could not tell the new
    // times from those of the first write.
    clock_->advanceSeconds(5);
    db_->doc("groups/g1/expenses/e1").remove();
    EXPECT_EQ(db_->scopeSequence("g:g1"), 3);
    EXPECT_FALSE(db_->doc("groups/g1/expenses/e1").get().exists());
    // Only e2 is listed, although the row of e1 stays in the table as a marker.
    EXPECT_EQ(db_->collection("groups/g1/expenses").get().size(), 1u);
    // The marker tells a client that fell behind what went.
    EXPECT_EQ(number("SELECT update_seq FROM documents WHERE path = 'groups/g1/expenses/e1' AND deleted"), 3);
    EXPECT_EQ(number("SELECT update_time FROM documents WHERE path = 'groups/g1/expenses/e1'"),
              clock_->now().micros);

    // Written again, it is a new document.
    db_->doc("groups/g1/expenses/e1").set({{"title", "Again"}});
    // The clock still stands at five seconds after the start. A row that had kept its first
    // create_time would be five seconds behind.
    EXPECT_EQ(
        number("SELECT create_time FROM documents WHERE path = 'groups/g1/expenses/e1' AND NOT deleted"),
        clock_->now().micros);
    EXPECT_EQ(db_->doc("groups/g1/expenses/e1").get().data(), (ValueMap{{"title", "Again"}}));
}

TEST_F(PostgresDocumentStoreTest, QuotesAndSqlInNamesAndValuesAreOnlyData) {
    // Pasted into a quoted literal, the quote and bracket would end the statement and the rest
    // would run as a second one.
    const QString evil = QStringLiteral("x'); DROP TABLE documents; --");
    const QString path = QStringLiteral("groups/g'1\"/expenses/e;1");
    db_->doc(path).set({{evil, evil}, {"it's", ValueMap{{"a\"b", evil}}}, {"plain", 1}});
    EXPECT_EQ(db_->doc(path).get().data().value(evil), Value(evil));
    CollectionReference expenses = db_->collection("groups/g'1\"/expenses");
    EXPECT_EQ(expenses.whereEqualTo(evil, evil).get().size(), 1u);
    // The dot leads into the map: the field is "it's" and the key inside it is a"b, so both kinds
    // of quote pass through a nested field path.
    EXPECT_EQ(expenses.whereEqualTo("it's.a\"b", evil).get().size(), 1u);
    EXPECT_EQ(expenses.whereStartsWith(evil, "x');").get().size(), 1u);
    // An ordered query with a limit makes the hostile name a field of the order index too, so the
    // name has to survive there as well.
    EXPECT_EQ(expenses.orderByDescending(evil).limit(1).get().size(), 1u);
    // The count fails if the table was dropped, and gives something other than 1 if a row was lost
    // or added.
    EXPECT_EQ(number("SELECT COUNT(*) FROM documents"), 1);
}

TEST_F(PostgresDocumentStoreTest, StringsHoldingNulKeepEveryCharacterAndFilterExactly) {
    // PostgreSQL text cannot hold a NUL character, so a string with one needs special treatment on
    // its way into a filter. The other two notes are likely mix-ups: n3 is what remains if NUL is
    // dropped, n2 if it is swapped for U+0001.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const QString withOne = QStringLiteral("a") + QChar(1) + QStringLiteral("b");
    CollectionReference notes = db_->collection("users/u1/notes");
    notes.doc("n1").set({{"text", withNul}});
    notes.doc("n2").set({{"text", withOne}});
    notes.doc("n3").set({{"text", "ab"}});
    EXPECT_EQ(notes.doc("n1").get().data().value("text").toString(), withNul);
    // The limit of 1 makes the filter exact before the cut: a false match could take the only
    // place and push out the right note.
    ASSERT_EQ(notes.whereEqualTo("text", withNul).limit(1).get().size(), 1u);
    EXPECT_EQ(notes.whereEqualTo("text", withNul).limit(1).get().docs[0].id(), QStringLiteral("n1"));
    ASSERT_EQ(notes.whereEqualTo("text", withOne).limit(1).get().size(), 1u);
    EXPECT_EQ(notes.whereEqualTo("text", withOne).limit(1).get().docs[0].id(), QStringLiteral("n2"));
}

TEST_F(PostgresDocumentStoreTest, TwoStoresOnOneDatabaseSeeEachOthersCommitsLive) {
    auto other = PostgresDocumentStore::open(database_.conninfo(), clock_, testOptions());
    QObject context;
    std::vector<QuerySnapshot> seen;
    ListenerRegistration registration =
        other->collection("groups/g1/expenses")
            .orderByDescending("n")
            .limit(2)
            .listen(&context, [&](const QuerySnapshot& snapshot) { seen.push_back(snapshot); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 10000));
    EXPECT_TRUE(seen[0].empty());
    for (int n = 1; n <= 3; ++n) db_->doc(QStringLiteral("groups/g1/expenses/e%1").arg(n)).set({{"n", n}});
    // Three commits may arrive as separate snapshots or merged into fewer, so the wait is for the
    // final state, e3 in front of two documents, and not for a number of deliveries.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !seen.empty() && seen.back().size() == 2 && seen.back().docs[0].id() == "e3"; }, 10000));
    EXPECT_EQ(seen.back().docs[1].id(), QStringLiteral("e2"));
}

TEST_F(PostgresDocumentStoreTest, LiveReadCatchesUpWithAChangeThatSentNoNotification) {
    db_->doc("groups/g1").set({{"name", "Flat"}});
    QObject context;
    std::vector<DocumentSnapshot> seen;
    ListenerRegistration registration =
        db_->doc("groups/g1").listen(&context, [&](const DocumentSnapshot& s) { seen.push_back(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 10000));
    // Another writer changed the row without notifying (or its notification was lost).
    auto quiet = PostgresDocumentStore::open(database_.conninfo(), clock_, [] {
        PostgresDocumentStore::Options options = testOptions();
        // This store commits to the same database but announces on a channel the listener does not
        // follow, which leaves the regular check as the way to notice the change.
        options.channel = QStringLiteral("nobody_listens_here");
        return options;
    }());
    quiet->doc("groups/g1").set({{"name", "Renamed"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 15000));
    EXPECT_EQ(seen[1].data().value("name"), Value("Renamed"));
}

TEST_F(PostgresDocumentStoreTest, ReadsWritesAndLiveReadsSurviveDroppedConnections) {
    db_->doc("groups/g1").set({{"name", "Flat"}});
    QObject context;
    std::vector<DocumentSnapshot> seen;
    ListenerRegistration registration =
        db_->doc("groups/g1").listen(&context, [&](const DocumentSnapshot& s) { seen.push_back(s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 10000));

    // As a server restart would: every connection of the store is cut.
    PgConnection admin(database_.conninfo());
    // The filter on datname spares the other databases of the cluster, and excluding its own
    // process keeps this connection alive to finish the query.
    admin.exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> "
        "pg_backend_pid()",
        {database_.name().toUtf8()});
    // The store's connections were just cut, so this read has to get through on a new one without
    // an error reaching the caller.
    EXPECT_EQ(db_->doc("groups/g1").get().data().value("name"), Value("Flat"));
    db_->doc("groups/g1").update({{"name", "After"}});
    // Looks at the newest snapshot and not at the count, since reconnecting might deliver the old
    // state once more.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !seen.empty() && seen.back().data().value("name") == Value("After"); }, 15000));
    EXPECT_EQ(db_->collection("groups").get().size(), 1u);
}

TEST_F(PostgresDocumentStoreTest, PoolLendsNoMoreThanItsSizeAndEveryThreadGetsItsTurn) {
    PgConnectionPool pool(database_.conninfo(), 2);
    std::atomic<int> inUse{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                // The lease lasts until the end of the loop body. inUse goes up after it is taken
                // and down before it is returned, so the counter can lag behind the real number
                // but never exceed it.
                PgConnectionPool::Lease lease = pool.acquire();
                const int now = ++inUse;
                int seenMost = most.load();
                // Raises most to now unless another thread has already stored as much. A failed
                // exchange reloads seenMost, so with now = 2 the loop ends once either thread has
                // written 2.
                while (now > seenMost && !most.compare_exchange_weak(seenMost, now)) {
                }
                // Holding the connection for 10 ms makes the six threads overlap, so they really
                // compete for the two connections.
                lease->exec("SELECT pg_sleep(0.01)");
                --inUse;
            }
            ++done;
        });
    }
    // Joining comes first because the threads use pool and the counters by reference, and because
    // destroying a thread that was not joined ends the program.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(done.load(), 6);
    // An upper bound only: whether two leases overlap at a given moment depends on scheduling.
    EXPECT_LE(most.load(), 2);
    EXPECT_LE(pool.openConnections(), 2);
}

TEST_F(PostgresDocumentStoreTest, ExhaustedPoolReportsUnavailableAfterItsWaitLimit) {
    PgConnectionPool pool(database_.conninfo(), 1, std::chrono::milliseconds(200));
    // The lease needs a name to stay alive through the next line. The same thread asks again, so
    // nobody can return the only connection, and the 200 ms limit is what ends the wait.
    PgConnectionPool::Lease held = pool.acquire();
    EXPECT_EQ(errorCode([&] { pool.acquire(); }), "unavailable");
}

}  // namespace
