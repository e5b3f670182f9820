/*
 * Checks that a limited query sorted descending returns the same documents, in the same order and
 * with the same data, as sorting the whole collection would. The fixture opens a store on a file
 * in a temporary directory, and many tests compare a limited read with the head of the unlimited
 * one. In tests that watch the index being maintained, a first limited read comes before the
 * writes, so those writes meet an index already in use. Changes arrive through the store, through
 * a second store on the same file, or as raw SQL that bypasses both. Helpers further down read the
 * index table directly, to tell a correct answer from a correct index.
 */
#include "shared/store/order_index.h"

#include "shared/platform/clock.h"
#include "shared/store/document_codec.h"
#include "shared/store/sqlite_document_store.h"
#include "support/wait_until.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace quorvel;

namespace {

// Keeps the snapshot's order, so comparing two of these lists checks the sequence as well as the
// membership.
QStringList ids(const QuerySnapshot& snapshot) {
    QStringList result;
    for (const DocumentSnapshot& doc : snapshot.docs) result.append(doc.id());
    return result;
}

// Each document as path and data in words, so that a NaN field (unequal to itself) compares too.
QStringList contents(const QuerySnapshot& snapshot) {
    QStringList result;
    for (const DocumentSnapshot& doc : snapshot.docs)
        result.append(doc.path() + " " + Value(doc.data()).debugString());
    return result;
}

// The first n documents of the unlimited query, which sorts every document of the collection itself: what
// the limited query, read through the order index, must return.
QuerySnapshot firstOf(const Query& unlimited, std::size_t n) {
    QuerySnapshot all = unlimited.get();
    // The size check lets resize only shrink the list. A limit of 500 over at most 300 documents
    // must expect all of them, not a list padded with empty entries.
    if (all.docs.size() > n) all.docs.resize(n);
    return all;
}

// Each test gets a fresh directory and database file, so no index or document carries over between
// tests.
class OrderIndexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("ordered.db");
        db_ = SqliteDocumentStore::open(path_, clock_);
    }

    // Asserts that every limit gives the start of the full order, data included.
    void expectLimitsAgree(const Query& unlimited, std::initializer_list<int> limits) {
        for (int limit : limits) {
            // Both reads run with no write between them, so any difference comes from how the
            // result was found and not from changed data.
            const QuerySnapshot limited = unlimited.limit(limit).get();
            const QuerySnapshot expected = firstOf(unlimited, static_cast<std::size_t>(limit));
            EXPECT_EQ(ids(limited), ids(expected)) << "limit " << limit;
            // The ids alone would still match if the index returned the right document with
            // outdated fields; this comparison catches that.
            EXPECT_EQ(contents(limited), contents(expected)) << "limit " << limit;
        }
    }

    // Members are destroyed in reverse order, so the fixture lets go of the store before the
    // directory is deleted. Keep the directory declared first.
    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<SqliteDocumentStore> db_;
};

TEST_F(OrderIndexTest, SortKeysOrderLikeTheValuesTheyComeFrom) {
    const QString longStart(80, QLatin1Char('x'));
    // Runs through null, booleans, numbers, timestamps, strings, lists and maps, with edge values
    // inside each group. NaN sorts below negative infinity, and integers and doubles share one
    // scale, so -2.5 comes before the integer -1. A new value must go in at its sorted place, or
    // the check of the list itself fails.
    const std::vector<Value> ascending{
        Value(),
        Value(false),
        Value(true),
        Value(std::numeric_limits<double>::quiet_NaN()),
        Value(-std::numeric_limits<double>::infinity()),
        Value(std::numeric_limits<qint64>::min()),
        Value(-2.5),
        Value(-1),
        Value(0),
        Value(1e-300),
        Value(1),
        Value(1.5),
        Value(std::numeric_limits<qint64>::max()),
        Value(std::numeric_limits<double>::infinity()),
        Value(Timestamp::fromMicros(-5)),
        Value(Timestamp::fromMicros(0)),
        Value(Timestamp::fromMicros(1'700'000'000'000'000)),
        Value(""),
        Value("A"),
        Value("a"),
        Value("ab"),
        Value(QString::fromUtf8("é")),
        Value(QString::fromUtf8("\xF0\x9F\x98\x80")),  // beyond U+FFFF
        Value(ValueList{1}),
        Value(ValueMap{{"a", 1}}),
    };
    // Comparing neighbours is enough, because less-than carries over from pair to pair. Writing
    // the bound as i + 1 avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        ASSERT_LT(compareValues(ascending[i], ascending[i + 1]), 0) << i;  // the list itself is in order
        EXPECT_LT(OrderIndex::sortKey(ascending[i]), OrderIndex::sortKey(ascending[i + 1]))
            << ascending[i].debugString().toStdString() << " vs "
            << ascending[i + 1].debugString().toStdString();
    }
    // Equal values share a key, whatever their stored type.
    EXPECT_EQ(OrderIndex::sortKey(Value(3)), OrderIndex::sortKey(Value(3.0)));
    // Negative zero equals zero but has a different bit pattern, so a key made from the raw bits
    // would wrongly separate the two.
    EXPECT_EQ(OrderIndex::sortKey(Value(-0.0)), OrderIndex::sortKey(Value(0)));
    // Long strings are cut: never out of order, at worst equal.
    EXPECT_LE(OrderIndex::sortKey(Value(longStart + "a")), OrderIndex::sortKey(Value(longStart + "b")));
}

TEST_F(OrderIndexTest, LimitedNewestFirstEqualsTheFullSortOverMixedValues) {
    CollectionReference items = db_->collection("groups/g1/activity");
    const QString longStart(100, QLatin1Char('p'));
    // The fixed seed makes each run draw the same numbers, so a failure can be repeated.
    std::mt19937 random(7);
    // Holds values that tie, such as 2 with 2.0 and -0.0 with 0, and two strings that differ only
    // after 100 equal characters. Ties and long common starts are where an index and a full sort
    // would most easily disagree.
    std::vector<Value> pool{Value(),
                            Value(true),
                            Value(false),
                            Value(2),
                            Value(2.0),
                            Value(-0.0),
                            Value(0),
                            Value(std::numeric_limits<double>::quiet_NaN()),
                            Value(longStart + "b"),
                            Value(longStart + "a"),
                            Value("short"),
                            Value(ValueList{"x"}),
                            Value(ValueMap{{"k", 1}}),
                            Value(Timestamp::fromMicros(42))};
    WriteBatch batch = db_->batch();
    for (int i = 0; i < 300; ++i) {
        // The random part makes path order differ from write order, and the loop number keeps ids
        // unique because the part before it has a fixed width. A draw of 42 at i = 7 gives
        // "a0427".
        const QString id =
            QStringLiteral("a%1").arg(random() % 1000, 3, 10, QLatin1Char('0')) + QString::number(i);
        ValueMap data{{"i", i}};
        switch (random() % 4) {
            case 0:
                data.insert("timestamp", pool[random() % pool.size()]);
                break;
            case 1:
                // Only 50 different timestamps are possible, so repeats are likely and the path
                // has to settle them.
                data.insert("timestamp", Timestamp::fromMicros(static_cast<qint64>(random() % 50)));
                break;
            case 2:
                // Gives 0 to 9.5 in steps of a half. A draw of 4 gives 2.0, which ties with the 2
                // and 2.0 of the pool.
                data.insert("timestamp", static_cast<double>(random() % 20) / 2);
                break;
            default:
                break;  // no field: never in an ordered result
        }
        batch.set(items.doc(id), data);
    }
    batch.commit();
    // The same collection id under another group must not leak in.
    db_->doc("groups/g2/activity/z").set({{"timestamp", Timestamp::fromMicros(1'000'000)}});

    const Query newestFirst = items.orderByDescending("timestamp");
    // The small limits cut inside the result, and 500 is more than the documents written, so
    // running out of entries is covered too.
    expectLimitsAgree(newestFirst, {1, 2, 3, 5, 17, 60, 299, 500});
    EXPECT_EQ(ids(db_->collection("groups/g2/activity").orderByDescending("timestamp").limit(5).get()),
              QStringList({"z"}));
}

TEST_F(OrderIndexTest, TiesGoToTheGreaterPathAndEqualNumbersOfEitherTypeTie) {
    CollectionReference items = db_->collection("groups/g1/activity");
    items.doc("a").set({{"timestamp", 5}});
    items.doc("b").set({{"timestamp", 5.0}});
    items.doc("c").set({{"timestamp", 4}});
    items.doc("d").set({{"timestamp", 5}});
    items.doc("e").set({{"other", 9}});
    EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(1).get()), QStringList({"d"}));
    // Documents a, b and d tie at 5, and this limit cuts through the tie. The path decides in
    // descending order as well, so d and b are kept and a is dropped.
    EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(2).get()), QStringList({"d", "b"}));
    EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(4).get()), QStringList({"d", "b", "a", "c"}));
    // Asking for nine still gives four, because e has no timestamp and is left out of the ordered
    // result.
    EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(9).get()), QStringList({"d", "b", "a", "c"}));

    // Strings alike in their first 64 bytes are still told apart.
    const QString start(70, QLatin1Char('s'));
    // The write order matters to the check: if the three names counted as equal, the greater path
    // would win and give h, g. Only the last letter puts g before h.
    items.doc("f").set({{"name", start + "a"}});
    items.doc("g").set({{"name", start + "c"}});
    items.doc("h").set({{"name", start + "b"}});
    EXPECT_EQ(ids(items.orderByDescending("name").limit(2).get()), QStringList({"g", "h"}));
}

TEST_F(OrderIndexTest, EveryKindOfWriteKeepsTheLimitedResultCurrent) {
    CollectionReference items = db_->collection("groups/g1/activity");
    for (int i = 0; i < 10; ++i)
        items.doc(QStringLiteral("d%1").arg(i)).set({{"timestamp", i}, {"kind", i % 2 ? "odd" : "even"}});
    const Query newestFirst = items.orderByDescending("timestamp");
    ASSERT_EQ(ids(newestFirst.limit(3).get()),
              QStringList({"d9", "d8", "d7"}));  // from here on it is indexed

    items.doc("new").set({{"timestamp", 100}});                     // set
    items.doc("d0").update({{"timestamp", 50}});                    // update moves one up
    items.doc("d9").remove();                                       // delete
    items.doc("d8").update({{"timestamp", Value::deleteField()}});  // field removed
    // A string sorts above every number, so d7 moves ahead of the new document with 100.
    items.doc("d7").set({{"timestamp", "late"}}, true);             // merge changes the type
    WriteBatch batch = db_->batch();
    batch.set(items.doc("d6"), {{"timestamp", -1}}).remove(items.doc("d5"));  // batch
    batch.commit();
    // After the writes the order is d7 ("late"), new (100), d0 (50), d4 (4), d3, d2, d1, d6 (-1).
    // That makes eight documents, so the limit of 8 below takes exactly all of them and 20 goes
    // past the end.
    EXPECT_EQ(ids(newestFirst.limit(4).get()), QStringList({"d7", "new", "d0", "d4"}));
    expectLimitsAgree(newestFirst, {1, 3, 8, 20});
    // Only d0, d4 and d2 are left here: d8 is still even but has no timestamp, and the batch
    // replaced d6 without its kind.
    expectLimitsAgree(items.whereEqualTo("kind", "even").orderByDescending("timestamp"), {1, 2, 10});
}

TEST_F(OrderIndexTest, FiltersAndNestedOrderFieldsGoThroughTheIndexToo) {
    CollectionReference items = db_->collection("users/u1/notifications");
    for (int i = 0; i < 40; ++i) {
        items.doc(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')))
            .set({{"isRead", i % 3 == 0}, {"meta", ValueMap{{"rank", (i * 7) % 13}}}});
    }
    // The limit must count matching documents, not those passed on the way. By rank alone n37
    // comes first, with 7 * 37 % 13 = 12, but it is unread, so the first match is n24.
    EXPECT_EQ(ids(items.whereEqualTo("isRead", true).orderByDescending("meta.rank").limit(3).get()),
              QStringList({"n24", "n09", "n33"}));  // ranks 12, 11, 10
    // Of the 40 documents 14 are read and 26 are not, so the limits 14 and 26 end exactly on the
    // last match and the larger ones go beyond it.
    expectLimitsAgree(items.whereEqualTo("isRead", true).orderByDescending("meta.rank"), {1, 3, 7, 14, 40});
    expectLimitsAgree(items.whereEqualTo("isRead", false).orderByDescending("meta.rank"), {1, 5, 26, 30});
}

TEST_F(OrderIndexTest, WritesOfAnotherStoreOnTheFileKeepTheIndexWhicheverStartedIt) {
    // A second store on the same file with its own state, so what one has learned about indexed
    // fields is not simply shared in memory.
    auto other = SqliteDocumentStore::open(path_, clock_);
    CollectionReference mine = db_->collection("groups/g1/activity");
    CollectionReference theirs = other->collection("groups/g1/activity");
    for (int i = 0; i < 5; ++i) mine.doc(QStringLiteral("m%1").arg(i)).set({{"timestamp", i}});
    ASSERT_EQ(ids(mine.orderByDescending("timestamp").limit(2).get()), QStringList({"m4", "m3"}));
    theirs.doc("t1").set({{"timestamp", 10}});  // the other store never ran the query itself
    theirs.doc("m4").remove();
    // Trusting the index as it stood before the other store's writes would give m4, m3: the added
    // t1 would be missing and the removed m4 still there.
    EXPECT_EQ(ids(mine.orderByDescending("timestamp").limit(2).get()), QStringList({"t1", "m3"}));

    // And the other way round: the other store starts indexing a field, this one writes.
    other->doc("groups/g1/payments/p1").set({{"date", 1}});
    ASSERT_EQ(ids(other->collection("groups/g1/payments").orderByDescending("date").limit(1).get()),
              QStringList({"p1"}));
    db_->doc("groups/g1/payments/p2").set({{"date", 2}});
    EXPECT_EQ(ids(other->collection("groups/g1/payments").orderByDescending("date").limit(1).get()),
              QStringList({"p2"}));
}

TEST_F(OrderIndexTest, DocumentChangedBehindTheStoresBackStillReadsCorrectly) {
    CollectionReference items = db_->collection("groups/g1/activity");
    for (int i = 0; i < 6; ++i) items.doc(QStringLiteral("d%1").arg(i)).set({{"timestamp", i}});
    ASSERT_EQ(ids(items.orderByDescending("timestamp").limit(2).get()), QStringList({"d5", "d4"}));
    // A tool rewrites one document directly in the file, so its indexed key is out of date.
    sqlite3* raw = nullptr;
    sqlite3_open(path_.toUtf8().constData(), &raw);
    // Hex lets the encoded bytes be written as an SQL blob literal, x'...', without any escaping.
    const QByteArray lowered = DocumentCodec::encode({{"timestamp", -7}}).toHex();
    ASSERT_EQ(
        sqlite3_exec(
            raw,
            ("UPDATE documents SET data=x'" + lowered + "' WHERE path='groups/g1/activity/d5'").constData(),
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    // The old key would still put d5 first with 5, but its document now says -7, so d4 and d3 must
    // be returned.
    EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(2).get()), QStringList({"d4", "d3"}));
}

// Runs SQL on the file as a tool outside the store would; returns the first column of the first row.
std::string rawFirst(const QString& file, const QByteArray& sql) {
    sqlite3* raw = nullptr;
    sqlite3_open(file.toUtf8().constData(), &raw);
    sqlite3_stmt* statement = nullptr;
    std::string result = "(no row)";
    // Errors come back as text and are not thrown, so a caller's comparison fails and shows the
    // SQLite message.
    if (sqlite3_prepare_v2(raw, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        result = std::string("error: ") + sqlite3_errmsg(raw);
    } else if (const int rc = sqlite3_step(statement); rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // SQL NULL gives a null pointer, from which a std::string must not be built. The text
        // belongs to the statement, so it is copied before the statement is finalized.
        result = text ? text : "(null)";
    } else if (rc != SQLITE_DONE) {
        result = std::string("error: ") + sqlite3_errmsg(raw);
    }
    // Finalizing must come before closing, since sqlite3_close refuses while a statement is open.
    // After a failed prepare the statement is null, and finalizing null does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    return result;
}

// Rows of the order index whose copy of the document is missing or differs from the document.
std::string staleCopies(const QString& file) {
    // The left join keeps index rows whose document is gone, and IS NOT treats NULL as a
    // comparable value, so such rows are counted; with <> they would drop out. A document that has
    // no index row is not counted.
    return rawFirst(file,
                    "SELECT COUNT(*) FROM order_keys AS k LEFT JOIN documents AS d ON d.parent=k.parent "
                    "AND d.id=k.id WHERE k.data IS NULL OR k.data IS NOT d.data");
}

TEST_F(OrderIndexTest, EveryToolChangeToTheFileIsSeenByTheNextLimitedRead) {
    const QByteArray hexLow = DocumentCodec::encode({{"timestamp", -7}}).toHex();
    const QByteArray hexHigh = DocumentCodec::encode({{"timestamp", 100}}).toHex();
    // The timestamp equals the one d5 already has, so its sort key stays right and only the copied
    // data is out of date.
    const QByteArray hexSame = DocumentCodec::encode({{"timestamp", 5}, {"note", "edited"}}).toHex();
    struct Case {
        const char* what;
        QByteArray sql;
        QStringList newestTwo;
        QString d5Note;  // what the read shows of d5's note, when d5 is among the two
    };
    const std::vector<Case> cases{
        {"lowered", "UPDATE documents SET data=x'" + hexLow + "' WHERE id='d5'", {"d4", "d3"}, {}},
        {"raised", "UPDATE documents SET data=x'" + hexHigh + "' WHERE id='d2'", {"d2", "d5"}, {}},
        {"same key, other fields",
         "UPDATE documents SET data=x'" + hexSame + "' WHERE id='d5'",
         {"d5", "d4"},
         "edited"},
        {"deleted", "DELETE FROM documents WHERE id='d5'", {"d4", "d3"}, {}},
        {"replaced",
         "INSERT OR REPLACE INTO documents(parent, id, collection_id, data) VALUES('groups/g1/activity', "
         "'d5', 'activity', x'" +
             hexLow + "')",
         {"d4", "d3"},
         {}},
        {"added",
         "INSERT INTO documents(parent, id, collection_id, data) VALUES('groups/g1/activity', 'd9', "
         "'activity', x'" +
             hexHigh + "')",
         {"d9", "d5"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own file, numbered by its position in the vector. This works only
        // while c is a reference into the vector; a copy would have an unrelated address.
        const QString file = dir_.filePath(QStringLiteral("tool-%1.db").arg(&c - cases.data()));
        auto db = SqliteDocumentStore::open(file, clock_);
        CollectionReference items = db->collection("groups/g1/activity");
        for (int i = 0; i < 6; ++i) items.doc(QStringLiteral("d%1").arg(i)).set({{"timestamp", i}});
        // This read comes before the tool's change so that the index already holds the keys that
        // the change makes outdated.
        ASSERT_EQ(ids(items.orderByDescending("timestamp").limit(2).get()), QStringList({"d5", "d4"}));

        // A change that succeeds yields no rows, so "(no row)" shows that the SQL ran to its end
        // without an error.
        ASSERT_EQ(rawFirst(file, c.sql), "(no row)");
        const QuerySnapshot newest = items.orderByDescending("timestamp").limit(2).get();
        EXPECT_EQ(ids(newest), c.newestTwo);
        if (!c.d5Note.isEmpty()) {
            EXPECT_EQ(newest.docs.front().data().value("note"), Value(c.d5Note));
        }
        // That read had the index mended, so the next one needs no long way and still agrees.
        EXPECT_EQ(staleCopies(file), "0");
        EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(2).get()), c.newestTwo);

        // The store's next write of the document brings its row of the index back in step.
        items.doc("d5").set({{"timestamp", 500}});
        // 500 is above the highest value a tool writes, 100, so d5 must lead in each case, also
        // where it had been deleted and is created again.
        EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(1).get()), QStringList({"d5"}));
    }
}

TEST_F(OrderIndexTest, TheIndexCarriesEachDocumentAsStoredThroughEveryKindOfWrite) {
    CollectionReference items = db_->collection("groups/g1/activity");
    for (int i = 0; i < 5; ++i) items.doc(QStringLiteral("d%1").arg(i)).set({{"timestamp", i}, {"n", i}});
    ASSERT_EQ(ids(items.orderByDescending("timestamp").limit(1).get()), QStringList({"d4"}));
    EXPECT_EQ(rawFirst(path_, "SELECT COUNT(*) FROM order_keys"), "5");
    EXPECT_EQ(staleCopies(path_), "0");

    items.doc("d5").set({{"timestamp", 7}});
    items.doc("d1").update({{"n", 11}});          // key unchanged
    items.doc("d2").update({{"timestamp", 9}});   // key changed
    items.doc("d3").set({{"title", "x"}}, true);  // merged
    items.doc("d0").remove();
    items.doc("d4").set({{"n", 4}});  // no longer ordered: leaves the index
    // Five rows, plus d5, minus the removed d0 and minus d4, whose replacement has no timestamp,
    // leaves four.
    EXPECT_EQ(rawFirst(path_, "SELECT COUNT(*) FROM order_keys"), "4");
    EXPECT_EQ(staleCopies(path_), "0");
    EXPECT_EQ(ids(items.orderByDescending("timestamp").limit(9).get()),
              QStringList({"d2", "d5", "d3", "d1"}));
    // The last document is d1, whose timestamp never changed. Its n of 11 shows that an update
    // which leaves the key alone still reaches the result.
    EXPECT_EQ(items.orderByDescending("timestamp").limit(9).get().docs.back().data().value("n"), Value(11));
}

TEST_F(OrderIndexTest, LiveLimitedQueryDeliversTheNewestAfterEachChange) {
    CollectionReference items = db_->collection("groups/g1/activity");
    for (int i = 0; i < 5; ++i) items.doc(QStringLiteral("d%1").arg(i)).set({{"timestamp", i}});
    QObject context;
    std::vector<QStringList> seen;
    // Declared after context and seen, so it is destroyed before them; the callback writes to seen
    // by reference.
    ListenerRegistration registration =
        items.orderByDescending("timestamp").limit(2).listen(&context, [&](const QuerySnapshot& snapshot) {
            seen.push_back(ids(snapshot));
        });
    // Waiting for each delivery before the next write keeps the snapshots apart, and the assertion
    // guards the element access that follows.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], QStringList({"d4", "d3"}));

    items.doc("d9").set({{"timestamp", 9}});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], QStringList({"d9", "d4"}));

    // The top two stay d9 and d4. A delivery for this write would take the third place, which the
    // check below expects to hold the result of removing d9.
    items.doc("d0").set({{"timestamp", -1}});  // below the top two: nothing to deliver
    items.doc("d9").remove();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2], QStringList({"d4", "d3"}));
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
