/*
 * Writes store files in two earlier table layouts, opens them with SqliteDocumentStore and checks
 * that documents, order keys and query results survive the move to the current layout. Each result
 * is looked at from two sides: through the store's queries, and with plain SQL over a separate
 * connection. The last test starts from a new file and pins down the order of collection group
 * results.
 */
#include "shared/store/sqlite_document_store.h"

#include "shared/platform/clock.h"
#include "support/legacy_store_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

using namespace quorvel;

namespace {

// Reads the file directly, as a tool looking at it would.
std::string firstText(const QString& file, const char* sql) {
    // Every outcome is turned into text. A statement that cannot be prepared, for example because
    // a table is missing, gives "(no row)" and a NULL gives "(null)", so neither can pass for an
    // expected value.
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string value = "(no row)";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        // SQLite converts numbers to text here, which is why counts are compared with strings such
        // as "42". The pointer is valid only until the statement is finalized, so the text is
        // copied first.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        value = text ? text : "(null)";
    }
    // Finalizing a null statement does nothing, so this also serves the case where preparing
    // failed. It has to come before the close, which refuses while a statement is still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Keeps the order of the result, since most callers check the order as well as the content.
QStringList paths(const QuerySnapshot& snapshot) {
    QStringList result;
    for (const DocumentSnapshot& doc : snapshot.docs) result.append(doc.path());
    return result;
}

const std::vector<std::pair<QString, ValueMap>>& firstLayoutDocuments() {
    // The set is uneven on purpose: e2 is written before e1, whole numbers stand beside fractions,
    // a nested map holds a null, and s9 lies below a group and an expense that have no document of
    // their own. The same list is written and later compared, so both sides always agree on what
    // is expected.
    static const std::vector<std::pair<QString, ValueMap>> documents{
        {"groups/g1", {{"name", "Flat"}, {"members", ValueList{"u1", "u2"}}}},
        {"groups/g1/expenses/e2",
         {{"title", "Gas"}, {"amount", 40.5}, {"expenseDate", Timestamp::fromMicros(2'000)}}},
        {"groups/g1/expenses/e1",
         {{"title", "Rent"}, {"amount", 900}, {"expenseDate", Timestamp::fromMicros(1'000)}}},
        {"groups/g1/expenses/e1/splits/s1", {{"userId", "u1"}, {"amount", 450.0}}},
        {"groups/g1/expenses/e1/splits/s2", {{"userId", "u2"}, {"amount", 450.0}}},
        {"groups/g1/expenses/e2/splits/s3", {{"userId", "u1"}, {"amount", 40.5}}},
        {"groups/g2/expenses/e9/splits/s9", {{"userId", "u1"}, {"amount", 1}}},
        {"groups/g1/activity/a1", {{"type", "expenseAdded"}, {"timestamp", Timestamp::fromMicros(5)}}},
        {"groups/g1/activity/a2", {{"type", "memberAdded"}, {"timestamp", Timestamp::fromMicros(9)}}},
        {"users/u1", {{"displayName", "Ann"}, {"meta", ValueMap{{"z", 1}, {"a", Value()}}}}},
    };
    return documents;
}

class SqliteDocumentStoreLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Only a name so far. Each test decides which layout is written there before the store
        // opens it.
        file_ = dir_.filePath("old.db");
    }

    QTemporaryDir dir_;
    QString file_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(SqliteDocumentStoreLayoutTest, FileInTheFirstLayoutIsMigratedInPlaceKeepingEveryDocument) {
    quorvel::testing::writeFirstLayoutFile(file_, firstLayoutDocuments());
    {
        // Puts a table that does not belong to the documents into the same file, to show that the
        // migration leaves it alone. The connection is closed again before the store opens the
        // file.
        sqlite3* db = nullptr;
        sqlite3_open(file_.toUtf8().constData(), &db);
        sqlite3_exec(db, "CREATE TABLE auth_accounts(id TEXT); INSERT INTO auth_accounts VALUES('u1')",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    auto db = SqliteDocumentStore::open(file_, clock_);
    EXPECT_EQ(firstText(file_, "PRAGMA user_version"), std::to_string(SqliteDocumentStore::kSchemaVersion));
    // The schema text of the table shows that it was really rebuilt in the new form, and not just
    // given a new version number.
    EXPECT_NE(firstText(file_, "SELECT sql FROM sqlite_master WHERE name='documents'").find("WITHOUT ROWID"),
              std::string::npos);
    // No helper table of the migration may remain. In LIKE the underscore stands for any one
    // character, so the pattern is slightly wider than it looks.
    EXPECT_EQ(firstText(file_, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'documents_v%'"), "0");
    EXPECT_EQ(firstText(file_, "SELECT COUNT(*) FROM auth_accounts"), "1");
    EXPECT_EQ(firstText(file_, "PRAGMA integrity_check"), "ok");

    for (const auto& [path, data] : firstLayoutDocuments()) {
        const DocumentSnapshot snapshot = db->doc(path).get();
        ASSERT_TRUE(snapshot.exists()) << path.toStdString();
        EXPECT_EQ(snapshot.data(), data) << path.toStdString();
        EXPECT_EQ(snapshot.data().keys(), data.keys()) << path.toStdString();
    }
    EXPECT_EQ(paths(db->collection("groups/g1/expenses").get()),
              QStringList({"groups/g1/expenses/e1", "groups/g1/expenses/e2"}));
    // The dates are 2000 for e2 and 1000 for e1, so the expected order is the reverse of the path
    // order above.
    EXPECT_EQ(paths(db->collection("groups/g1/expenses").orderByDescending("expenseDate").get()),
              QStringList({"groups/g1/expenses/e2", "groups/g1/expenses/e1"}));
    EXPECT_EQ(paths(db->collectionGroup("splits").withinDocument("groups/g1").get()),
              QStringList({"groups/g1/expenses/e1/splits/s1", "groups/g1/expenses/e1/splits/s2",
                           "groups/g1/expenses/e2/splits/s3"}));
    // Without a limit to one group this finds s1, s3 and s9. Only s2 belongs to the other user.
    EXPECT_EQ(db->collectionGroup("splits").whereEqualTo("userId", "u1").get().size(), 3u);
    EXPECT_EQ(paths(db->collection("groups/g1/activity").orderByDescending("timestamp").limit(1).get()),
              QStringList({"groups/g1/activity/a2"}));

    // The migrated file takes writes and opens again at the new version without another step.
    db->doc("groups/g1/activity/a3")
        .set({{"type", "paymentAdded"}, {"timestamp", Timestamp::fromMicros(20)}});
    // Removing an expense does not remove what lies below it, so split s1 must still be there
    // after the file is opened again.
    db->doc("groups/g1/expenses/e1").remove();
    // The store is released first, so that the second open really starts from the file, which by
    // now is at the current version.
    db.reset();
    db = SqliteDocumentStore::open(file_, clock_);
    EXPECT_FALSE(db->doc("groups/g1/expenses/e1").get().exists());
    EXPECT_TRUE(db->doc("groups/g1/expenses/e1/splits/s1").get().exists());
    EXPECT_EQ(paths(db->collection("groups/g1/activity").orderByDescending("timestamp").limit(2).get()),
              QStringList({"groups/g1/activity/a3", "groups/g1/activity/a2"}));
}

TEST_F(SqliteDocumentStoreLayoutTest, FileInTheSecondLayoutKeepsItsOrderIndexAndItsDocuments) {
    std::vector<std::pair<QString, ValueMap>> documents = firstLayoutDocuments();
    // The factor 7 shares no divisor with 40, so the timestamps are the values 100 to 139, each
    // used once and in a different order from the ids: b00 has 100, b01 has 107 and b06 has 102.
    // There are no ties, so the order by timestamp is unambiguous, with b17 first at 139.
    for (int i = 0; i < 40; ++i) {
        documents.push_back(
            {QStringLiteral("groups/g1/activity/b%1").arg(i, 2, 10, QLatin1Char('0')),
             {{"type", "expenseAdded"}, {"timestamp", Timestamp::fromMicros((i * 7) % 40 + 100)}}});
    }
    quorvel::testing::writeSecondLayoutFile(file_, documents, "activity", "timestamp");

    auto db = SqliteDocumentStore::open(file_, clock_);
    EXPECT_EQ(firstText(file_, "PRAGMA user_version"), std::to_string(SqliteDocumentStore::kSchemaVersion));
    EXPECT_EQ(firstText(file_, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(firstText(file_, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'order_keys_v%'"), "0");
    // Every key came over, now with the document it stands for.
    EXPECT_EQ(firstText(file_, "SELECT COUNT(*) FROM order_keys"), "42");
    // Counts only keys that have a document with the same parent and id and that carry the same
    // data. Getting 42 again, the 40 generated entries plus a1 and a2, means that no key is
    // orphaned or holds different data.
    EXPECT_EQ(firstText(file_,
                        "SELECT COUNT(*) FROM order_keys AS k JOIN documents AS d ON d.parent=k.parent "
                        "AND d.id=k.id WHERE k.data IS d.data"),
              "42");

    const Query activity = db->collection("groups/g1/activity").orderByDescending("timestamp");
    // The full result is the yardstick: each limited query below must return exactly its first 1,
    // 5 or 20 entries, with the same data.
    QuerySnapshot all = activity.get();
    ASSERT_EQ(all.docs.size(), 42u);
    for (int limit : {1, 5, 20}) {
        const QuerySnapshot limited = activity.limit(limit).get();
        ASSERT_EQ(limited.docs.size(), static_cast<std::size_t>(limit));
        for (int i = 0; i < limit; ++i) {
            EXPECT_EQ(limited.docs[i].path(), all.docs[i].path()) << limit << " " << i;
            EXPECT_EQ(limited.docs[i].data(), all.docs[i].data()) << limit << " " << i;
        }
    }

    // A write after the step is in the index at once.
    db->doc("groups/g1/activity/c1")
        .set({{"type", "paymentAdded"}, {"timestamp", Timestamp::fromMicros(999)}});
    // The new timestamp 999 lies above the highest migrated one, 139, so c1 has to lead.
    EXPECT_EQ(paths(activity.limit(1).get()), QStringList({"groups/g1/activity/c1"}));
}

TEST_F(SqliteDocumentStoreLayoutTest, EmptyFirstLayoutFileMigratesAndFillsUp) {
    // The old tables exist but hold no rows, so the migration has nothing to copy and must still
    // leave a store that can be written to.
    quorvel::testing::writeFirstLayoutFile(file_, {});
    auto db = SqliteDocumentStore::open(file_, clock_);
    EXPECT_TRUE(db->collection("groups").get().empty());
    db->collection("groups").doc("g1").set({{"name", "New"}});
    EXPECT_EQ(db->doc("groups/g1").get().data().value("name"), Value("New"));
    EXPECT_EQ(firstText(file_, "SELECT path FROM documents"), "groups/g1");
}

// Rows are kept by (parent, id); results must still come in path order where that differs: a name holding a
// character that sorts below "/", and a collection nested below one of the same name.
TEST_F(SqliteDocumentStoreLayoutTest, CollectionGroupResultsKeepPathOrderWhereParentOrderDiffers) {
    // "!" sorts below "/", so g/a/s!/t/s/y comes before g/a/s/z by path, while its parent
    // g/a/s!/t/s comes after the parent g/a/s. In the same way s/b has the lower parent, s, but
    // s/a/s/z has the lower path. Returning rows in stored order would swap both pairs.
    auto db = SqliteDocumentStore::open(file_, clock_);
    db->doc("g/a/s/z").set({{"n", 1}});
    db->doc("g/a/s!/t/s/y").set({{"n", 2}});
    db->doc("s/b").set({{"n", 3}});
    db->doc("s/a/s/z").set({{"n", 4}});
    const QStringList expected{"g/a/s!/t/s/y", "g/a/s/z", "s/a/s/z", "s/b"};
    EXPECT_EQ(paths(db->collectionGroup("s").get()), expected);
    EXPECT_EQ(paths(db->collectionGroup("s").limit(2).get()), expected.mid(0, 2));
    EXPECT_EQ(paths(db->collectionGroup("s").withinDocument("g/a").get()), expected.mid(0, 2));
    // The condition drops only g/a/s/z, which has 1. The rest come with the values 2, 4 and 3, so
    // the order is still by path and not by the compared field.
    EXPECT_EQ(paths(db->collectionGroup("s").whereGreaterOrEqual("n", 2).get()),
              QStringList({"g/a/s!/t/s/y", "s/a/s/z", "s/b"}));
}

}  // namespace
