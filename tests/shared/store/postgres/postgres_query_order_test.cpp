/*
 * Runs the same queries against a PostgreSQL document store and an SQLite one and fails where the
 * paths, their order or the contents differ. A test fills both stores with the same documents,
 * builds a query, and passes it to expectSame(), which hands back the SQLite paths so that the
 * test can also check their number. No expected order is written down here, so a mistake both
 * stores share shows only where such a count catches it. A change made to one store has to be made
 * to the other as well, or the later comparisons mean nothing.
 */
#include "shared/store/postgres/postgres_document_store.h"

#include "postgres_test_database.h"
#include "shared/store/document_codec.h"
#include "shared/store/sqlite_document_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;
using quorvel::testing::PostgresTestDatabase;

namespace {

// Every query asked of both backends, over the same documents, must come back the same: the same documents
// in the same order. The embedded store is the reference.
class PostgresQueryOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // create() uses a fatal assertion, which returns only from create() itself. Without this
        // wrapper SetUp() would go on and open a store on a database that was never made.
        ASSERT_NO_FATAL_FAILURE(database_.create());
        ASSERT_TRUE(dir_.isValid());
        // Both stores are given the same clock object, so a time taken from it cannot be a reason
        // for them to differ.
        postgres_ = PostgresDocumentStore::open(database_.conninfo(), clock_);
        sqlite_ = SqliteDocumentStore::open(dir_.filePath("reference.db"), clock_);
    }

    // The only way the tests here write documents. The reference is worth comparing with only
    // while both stores have had the same writes in the same order.
    void setBoth(const QString& path, const ValueMap& data) {
        postgres_->doc(path).set(data);
        sqlite_->doc(path).set(data);
    }

    // Keeps the order of the snapshot, so comparing two of these lists checks the order of the
    // documents as well as which ones came back.
    static QStringList paths(const QuerySnapshot& snapshot) {
        QStringList result;
        for (const DocumentSnapshot& doc : snapshot.docs) result.append(doc.path());
        return result;
    }

    // Runs the query on both; returns the reference result so that callers can check it is not trivially
    // empty.
    QStringList expectSame(const QuerySpec& spec, const std::string& what) {
        // Paths are compared with EXPECT rather than ASSERT, so a loop over many limits goes on
        // after a mismatch and reports each limit that differs under its own label.
        const QStringList expected = paths(sqlite_->runQuery(spec, Source::ServerWithCacheFallback));
        const QuerySnapshot actual = postgres_->runQuery(spec, Source::ServerWithCacheFallback);
        EXPECT_EQ(paths(actual), expected) << what;
        // The documents themselves, not only their paths: compared in their stored form, which also keeps key
        // order and tells NaN from NaN-unequal doubles apart.
        const QuerySnapshot reference = sqlite_->runQuery(spec, Source::ServerWithCacheFallback);
        // After a failed path comparison the two results may differ in length; indexing both up to
        // the size of one would then run past the end of the other.
        if (actual.size() == reference.size()) {
            for (std::size_t i = 0; i < actual.size(); ++i) {
                EXPECT_EQ(DocumentCodec::encode(actual.docs[i].data()),
                          DocumentCodec::encode(reference.docs[i].data()))
                    << what << " at " << i;
            }
        }
        return expected;
    }

    // Values of every type and the awkward cases of each: integers against doubles, NaN, infinities, -0,
    // strings past ASCII (a character above U+E000 and one outside the BMP, which UTF-16 orders the other way
    // round), U+0000, lists and maps of different lengths.
    static std::vector<Value> awkwardValues() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Neighbours in this list are chosen to collide or nearly so: 0 beside -0.0, 2 beside 2.0
        // and 2.5, "a" beside "ab" and "a" followed by U+0000. There are 33 values; the tests take
        // the number from size(), so a value can be added without changing their counts.
        return {Value(),
                Value(false),
                Value(true),
                Value(-5),
                Value(0),
                Value(-0.0),
                Value(2),
                Value(2.0),
                Value(2.5),
                Value(nan),
                Value(inf),
                Value(-inf),
                Value(qint64{1} << 62),
                Value(1e300),
                Value(-1e-300),
                Value(Timestamp::fromMicros(1'700'000'000'000'001)),
                Value(Timestamp::fromMicros(-5)),
                Value(""),
                Value("a"),
                Value("B"),
                Value("ab"),
                Value(QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
                Value(QString::fromUtf8("\xC3\xA9")),          // é
                Value(QString::fromUtf8("\xEE\x80\x80")),      // U+E000
                Value(QString::fromUtf8("\xF0\x9F\x98\x80")),  // U+1F600
                Value("z"),
                Value(ValueList{}),
                Value(ValueList{1, 2}),
                Value(ValueList{1}),
                Value(ValueList{"a"}),
                Value(ValueMap{{"a", 1}}),
                Value(ValueMap{{"b", 0}}),
                Value(ValueMap{})};
    }

    // Each value in two documents (so that equal values tie and fall back to the path), ids not in value
    // order, some documents without the field and a few with it nested.
    void writeAwkwardCollection(const QString& collection) {
        const std::vector<Value> values = awkwardValues();
        for (std::size_t i = 0; i < values.size(); ++i) {
            for (int copy = 0; copy < 2; ++copy) {
                // The id is two digits from the formula and then the copy number. Value 0 gives
                // d000 and d111, value 1 gives d370 and d481. As 37 shares no factor with 97,
                // fewer than 97 values never give the same two digits twice within one copy, and
                // the last digit keeps the copies apart.
                const QString id =
                    QStringLiteral("d%1").arg((i * 37 + copy * 11) % 97, 2, 10, QLatin1Char('0')) +
                    QString::number(copy);
                // The value is stored three ways: as a field, as a list element and inside a map.
                // The nested one is taken five places further on, wrapping at the end, so ordering
                // by m.v gives another sequence than ordering by v: document pair 0 has null in v
                // and -0.0 in m.v.
                setBoth(collection + QLatin1Char('/') + id,
                        {{"v", values[i]},
                         {"kind", copy == 0 ? "first" : "second"},
                         {"tags", ValueList{values[i], Value(static_cast<int>(i % 3))}},
                         {"m", ValueMap{{"v", values[(i + 5) % values.size()]}}}});
            }
        }
        // Neither of these has v, and in none2 the field m is a number, so m.v leads nowhere. A
        // query ordered by v or m.v has to leave both out.
        setBoth(collection + QStringLiteral("/none1"), {{"kind", "first"}});
        setBoth(collection + QStringLiteral("/none2"), {{"kind", "second"}, {"m", 3}});
    }

    // Members are destroyed in reverse order, so the stores go before the temporary folder that
    // holds the SQLite file. Keep dir_ declared above them.
    PostgresTestDatabase database_;
    QTemporaryDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<PostgresDocumentStore> postgres_;
    std::shared_ptr<SqliteDocumentStore> sqlite_;
};

// With 33 values in two copies, 66 documents have each field; the two without it are not counted,
// while a stored null is. The limits run from 1 to 67, so every cut falls once between two tied
// documents or two different values, and the last limit asks for more than there is.
TEST_F(PostgresQueryOrderTest, OrderedQueriesOfEveryLimitMatchTheEmbeddedStore) {
    writeAwkwardCollection("groups/g1/expenses");
    for (const char* field : {"v", "m.v"}) {
        QuerySpec spec;
        spec.collectionPath = QStringLiteral("groups/g1/expenses");
        spec.orderByDescending = QString::fromLatin1(field);
        const QStringList all = expectSame(spec, field);
        EXPECT_EQ(all.size(), awkwardValues().size() * 2) << field;
        for (int limit = 1; limit <= static_cast<int>(all.size()) + 1; ++limit) {
            spec.limit = limit;
            expectSame(spec, std::string(field) + " limit " + std::to_string(limit));
        }
    }
}

// Here the ordered query comes before the documents, so the order index has to follow each later
// write, overwrite and removal, instead of being built from documents already there.
TEST_F(PostgresQueryOrderTest, OrderIndexKeptBeforeTheWritesStaysInStepWithThem) {
    QuerySpec spec;
    spec.collectionPath = QStringLiteral("groups/g1/expenses");
    spec.orderByDescending = QStringLiteral("v");
    spec.limit = 3;
    EXPECT_TRUE(expectSame(spec, "empty").isEmpty());  // the field is indexed from here on
    writeAwkwardCollection("groups/g1/expenses");
    // Changed, emptied of the field, and deleted after they were indexed.
    setBoth("groups/g1/expenses/none1", {{"v", 2.25}});
    // These writes replace the whole document, so none1 and none2 gain v and lose kind, and the
    // equality filter at the end no longer finds none2.
    setBoth("groups/g1/expenses/none2", {{"v", QString::fromUtf8("\xF0\x9F\x98\x80")}});
    // The limit is still 3, and the list of paths is made once, before the loop. Clearing a
    // document therefore does not bring a fourth one into the loop.
    for (const QString& path : paths(sqlite_->runQuery(spec, Source::ServerWithCacheFallback))) {
        setBoth(path, {{"kind", "cleared"}});
    }
    // d000 is the first copy of the null value, so this removes an entry whose key is that of
    // null, not one without a value.
    postgres_->doc("groups/g1/expenses/d000").remove();
    sqlite_->doc("groups/g1/expenses/d000").remove();
    spec.limit.reset();
    const QStringList all = expectSame(spec, "all");
    // 66 documents had v. Three were cleared and one removed, and none1 and none2 gained the
    // field: 66 - 3 - 1 + 2 = 64.
    EXPECT_EQ(all.size(), awkwardValues().size() * 2 - 3 - 1 + 2);
    for (int limit = 1; limit <= static_cast<int>(all.size()) + 1; ++limit) {
        spec.limit = limit;
        expectSame(spec, "limit " + std::to_string(limit));
    }
    // The filter is on another field than the order, so rows taken from the index in order may
    // have to be passed over before the limit is reached. Applying the limit before the filter
    // would return too few.
    spec.filters = {{"kind", FieldFilter::Op::Equal, "second"}};
    for (int limit = 1; limit <= 8; ++limit) {
        spec.limit = limit;
        expectSame(spec, "second, limit " + std::to_string(limit));
    }
}

// Each value is tried with four operators, and each pair runs three times: plain, limited to 1,
// and ordered by another field with a limit of 3. The operand is one of the stored values, so the
// range operators are tested exactly at their boundary.
TEST_F(PostgresQueryOrderTest, FiltersOnEveryValueMatchTheEmbeddedStore) {
    writeAwkwardCollection("groups/g1/expenses");
    for (const Value& value : awkwardValues()) {
        for (FieldFilter::Op op : {FieldFilter::Op::Equal, FieldFilter::Op::ArrayContains,
                                   FieldFilter::Op::GreaterOrEqual, FieldFilter::Op::LessThan}) {
            // Array membership is asked of tags, whose first element is the value itself; the
            // other operators are asked of v.
            const QString field =
                op == FieldFilter::Op::ArrayContains ? QStringLiteral("tags") : QStringLiteral("v");
            QuerySpec spec;
            spec.collectionPath = QStringLiteral("groups/g1/expenses");
            spec.filters = {{field, op, value}};
            const std::string what =
                value.debugString().toStdString() + " op " + std::to_string(static_cast<int>(op));
            const QStringList matched = expectSame(spec, what);
            if (op == FieldFilter::Op::Equal) {
                // This holds for NaN too: the filter has to find a stored NaN, although NaN is
                // unequal to itself as a C++ double.
                EXPECT_GE(matched.size(), 2) << what;  // both copies, at least
            }
            spec.limit = 1;
            expectSame(spec, what + " limit 1");
            spec.limit = 3;
            spec.orderByDescending = QStringLiteral("m.v");
            expectSame(spec, what + " ordered, limit 3");
        }
    }
}

TEST_F(PostgresQueryOrderTest, PrefixesAndCombinedFiltersMatchTheEmbeddedStore) {
    writeAwkwardCollection("groups/g1/expenses");
    // The range from the prefix up to the prefix plus U+F8FF stands for "starts with". For "a" it
    // takes in "a" and "ab" but not "B" or "z". U+1F600 lies above U+F8FF by code point and below
    // it by UTF-16 unit, so a store using the other string order gives a different answer.
    const QString high = QString(QChar(0xF8FF));
    for (const QString& prefix :
         {QString(), QStringLiteral("a"), QStringLiteral("A"), QString::fromUtf8("\xC3\xA9"),
          QString::fromUtf8("\xF0\x9F"), QStringLiteral("z")}) {
        QuerySpec spec;
        spec.collectionPath = QStringLiteral("groups/g1/expenses");
        spec.filters = {{"v", FieldFilter::Op::GreaterOrEqual, prefix},
                        {"v", FieldFilter::Op::LessThan, prefix + high}};
        expectSame(spec, "prefix " + prefix.toStdString());
        // Added to the two range filters, not in place of them, so three conditions, an order and
        // a limit now apply together.
        spec.filters.push_back({"kind", FieldFilter::Op::Equal, "second"});
        spec.orderByDescending = QStringLiteral("v");
        spec.limit = 2;
        expectSame(spec, "prefix, kind, ordered " + prefix.toStdString());
    }
    QuerySpec numbers;
    numbers.collectionPath = QStringLiteral("groups/g1/expenses");
    // The lower bound is an integer and the upper one a double, so the range has to compare across
    // both number types: the stored 2, 2.0 and 2.5 all lie inside it.
    numbers.filters = {{"v", FieldFilter::Op::GreaterOrEqual, 0}, {"v", FieldFilter::Op::LessThan, 3.0}};
    numbers.orderByDescending = QStringLiteral("v");
    EXPECT_FALSE(expectSame(numbers, "numeric range").isEmpty());
}

// The collections are picked for near misses. A scope of groups/g1 matched as bare text would also
// take in groups/g10, and groups/g1/expenses would take in groups/g1/expenses-old. The splits
// collection directly under groups/g1 lies in the document's scope but not in the collection's.
TEST_F(PostgresQueryOrderTest, CollectionGroupQueriesMatchTheEmbeddedStore) {
    writeAwkwardCollection("groups/g1/expenses/e1/splits");
    writeAwkwardCollection("groups/g10/expenses/e1/splits");
    writeAwkwardCollection(QString::fromUtf8("groups/g\xC3\xA9/payments/p1/splits"));
    setBoth("groups/g1/expenses-old/e3/splits/s4", {{"v", 1}});
    setBoth("groups/g1/splits/x", {{"v", 2}});
    for (const std::optional<QString>& withinDocument :
         {std::optional<QString>(), std::optional<QString>("groups/g1")}) {
        for (const std::optional<QString>& withinCollection :
             {std::optional<QString>(), std::optional<QString>("groups/g1/expenses")}) {
            QuerySpec spec;
            spec.collectionPath = QStringLiteral("splits");
            spec.collectionGroup = true;
            spec.withinDocument = withinDocument;
            spec.withinCollection = withinCollection;
            const std::string what = withinDocument.value_or("-").toStdString() + " " +
                                     withinCollection.value_or("-").toStdString();
            // The documents under groups/g1/expenses/e1/splits lie within both scopes, so none of
            // the four combinations may come back empty.
            EXPECT_FALSE(expectSame(spec, what).isEmpty()) << what;
            spec.limit = 5;
            expectSame(spec, what + " limit 5");
            // The spec is carried on from step to step: the limit of 5 still applies to the first
            // ordered query, and the filter and order stay when the limit is reset for the last
            // one.
            spec.filters = {{"kind", FieldFilter::Op::Equal, "first"}};
            spec.orderByDescending = QStringLiteral("v");
            expectSame(spec, what + " ordered, limit 5");
            spec.limit.reset();
            expectSame(spec, what + " ordered");
        }
    }
}

}  // namespace
