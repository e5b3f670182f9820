// Reading only the fields a record needs straight from stored bytes (DocumentCodec::pick), and the bulk read
// of a collection with everything below it (SqliteDocumentStore::readCollectionTree).
#include "shared/store/document_codec.h"
#include "shared/store/order_index.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/store/store_error.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

// The position in this list is the slot number the tests use: title is 0, amount 1, when 2, tags 3
// and missing 4. Adding a name anywhere but at the end shifts the numbers written in the tests. No
// document here has a field called missing, so slot 4 covers a selected field that is not found.
const FieldSelection& selection() {
    static const FieldSelection fields{QLatin1StringView("title"), QLatin1StringView("amount"),
                                       QLatin1StringView("when"), QLatin1StringView("tags"),
                                       QLatin1StringView("missing")};
    return fields;
}

// Selected and unselected fields are mixed, and the unselected ones include a map holding a list
// holding a map. pick() has to step over all of that and still land exactly on the next key.
ValueMap sample() {
    return ValueMap{
        {"skipped", ValueMap{{"deep", ValueList{1, "two", ValueMap{{"x", Timestamp::fromMicros(5)}}}}}},
        {"title", QStringLiteral("Café ☕")},
        {"other", ValueList{true, Value(), 2.5}},
        {"amount", 12.5},
        {"when", Timestamp::fromMicros(1'700'000'000'000'000)},
        {"tags", ValueList{"a", "b"}},
        {"count", 7},
    };
}

// A stored map with the same key twice, as no writer makes but a damaged or foreign file may hold.
QByteArray twiceStored() {
    // Version 1, two entries: "title" -> "first", "title" -> 3 (an integer).
    QByteArray bytes;
    bytes.append(char(1));
    bytes.append(char(2));
    // A key is its length and its text; then comes a type byte, 5 for a string and 3 for an
    // integer, and then the value. The string value again has its length in front, which is why 5
    // stands here three times with two meanings.
    bytes.append(char(5)).append("title").append(char(5)).append(char(5)).append("first");
    // The second value has another type than the first, so a test can tell from the type alone
    // which of the two was kept.
    bytes.append(char(5)).append("title").append(char(3)).append(char(6));
    return bytes;
}

}  // namespace

// decode() is the measure: for each slot, pick() has to agree with the full map on whether the
// field is there and on its value. has() is compared separately because an absent field and a
// stored null both read as null.
TEST(RecordDecodingPick, TakesTheSelectedFieldsAsDecodeReadsThem) {
    const QByteArray bytes = DocumentCodec::encode(sample());
    const ValueMap full = DocumentCodec::decode(bytes);
    PickedFields picked(selection());
    DocumentCodec::pick(bytes.constData(), bytes.size(), selection(), picked);
    for (std::size_t i = 0; i < selection().size(); ++i) {
        const QString& name = selection().name(i);
        EXPECT_EQ(picked.has(i), full.contains(name)) << name.toStdString();
        EXPECT_EQ(picked[i], full.value(name)) << name.toStdString();
    }
    // These expected values are written out, so they still fail if decode() and pick() should go
    // wrong in the same way.
    EXPECT_EQ(picked[0].toString(), QStringLiteral("Café ☕"));
    EXPECT_TRUE(picked[1].isDouble());
    EXPECT_FALSE(picked.has(4));
    EXPECT_TRUE(picked[4].isNull());

    // The same fields from a decoded map.
    const PickedFields fromMap = PickedFields::fromMap(full, selection());
    for (std::size_t i = 0; i < selection().size(); ++i) {
        EXPECT_EQ(fromMap.has(i), picked.has(i));
        EXPECT_EQ(fromMap[i], picked[i]);
    }
}

// One PickedFields object is filled twice. The second document has only amount, so title and when
// must be gone rather than left from the first, and slot 1 has to change from the double 12.5 to
// the integer 3.
TEST(RecordDecodingPick, ReusedFieldsForgetTheLastDocument) {
    PickedFields picked(selection());
    const QByteArray first = DocumentCodec::encode(sample());
    DocumentCodec::pick(first.constData(), first.size(), selection(), picked);
    ASSERT_TRUE(picked.has(0));
    const QByteArray second = DocumentCodec::encode(ValueMap{{"amount", 3}});
    DocumentCodec::pick(second.constData(), second.size(), selection(), picked);
    EXPECT_FALSE(picked.has(0));
    EXPECT_TRUE(picked[0].isNull());
    EXPECT_FALSE(picked.has(2));
    ASSERT_TRUE(picked.has(1));
    EXPECT_TRUE(picked[1].isInteger());
    EXPECT_EQ(picked[1].toInt(), 3);
}

TEST(RecordDecodingPick, ANameStoredTwiceKeepsTheLaterValueAsDecodeDoes) {
    const QByteArray bytes = twiceStored();
    const ValueMap full = DocumentCodec::decode(bytes);
    // The first stored value is a string, so an integer here shows that decode() kept the later
    // entry. Without this check the comparison below would show only that the two agree, not which
    // value they agree on.
    ASSERT_TRUE(full.value("title").isInteger());
    PickedFields picked(selection());
    DocumentCodec::pick(bytes.constData(), bytes.size(), selection(), picked);
    ASSERT_TRUE(picked.has(0));
    EXPECT_EQ(picked[0], full.value("title"));
}

// Every damage decode() refuses, pick() refuses too, wherever it lies (in a field picked or skipped), and a
// document decode() reads is never refused.
TEST(RecordDecodingPick, RefusesExactlyWhatDecodeRefuses) {
    const QByteArray good = DocumentCodec::encode(sample());
    std::vector<QByteArray> cases;
    for (qsizetype cut = 0; cut < good.size(); ++cut) cases.push_back(good.left(cut));  // every truncation
    cases.push_back(good + '\0');                                                       // trailing bytes
    for (qsizetype at = 0; at < good.size(); ++at) {                                    // one byte changed
        for (char replacement : {char(0x7F), char(0xFF), char(0x09), char(0x00)}) {
            QByteArray damaged = good;
            damaged[at] = replacement;
            cases.push_back(damaged);
        }
    }
    // Nesting deeper than the codec allows, in a field that is not picked. Spelt out byte by byte, since the
    // writer refuses to make it: each level is a map of one entry "n" whose value is the next map.
    QByteArray deep;
    deep.append(char(1)).append(char(1)).append(char(4)).append("deep").append(char(8));
    for (int i = 0; i < 120; ++i) deep.append(char(1)).append(char(1)).append('n').append(char(8));
    deep.append(char(1)).append(char(4)).append("leaf").append(char(3)).append(char(2));
    cases.push_back(deep);

    int refused = 0;
    for (const QByteArray& bytes : cases) {
        bool decodeRefused = false;
        try {
            DocumentCodec::decode(bytes);
        } catch (const StoreError& error) {
            decodeRefused = true;
            EXPECT_EQ(error.code(), QStringLiteral("data-loss"));
        }
        bool pickRefused = false;
        PickedFields picked(selection());
        try {
            DocumentCodec::pick(bytes.constData(), bytes.size(), selection(), picked);
        } catch (const StoreError& error) {
            pickRefused = true;
            EXPECT_EQ(error.code(), QStringLiteral("data-loss"));
        }
        EXPECT_EQ(pickRefused, decodeRefused) << bytes.toHex().toStdString();
        refused += decodeRefused;
    }
    EXPECT_GT(refused, good.size());  // the cases really are damaged, most of them
}

// --- one read of a collection and everything below it
// --------------------------------------------------------------

namespace {

// Holds its own copies of the path, id and decoded fields, so the rows can be joined and compared
// after the read has ended.
struct TreeRow {
    QString parent;
    QString id;
    ValueMap data;
};

class RecordDecodingTree : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = SqliteDocumentStore::open(dir_.filePath(QStringLiteral("tree.db")));
    }

    // The whole tree, the parts joined in order; each part is checked to come in order on one thread, and to
    // be told done on that thread once, after its last row.
    std::vector<TreeRow> readTree(const QString& collection, std::size_t* partCount = nullptr) {
        std::mutex mutex;
        std::map<std::size_t, std::vector<TreeRow>> parts;
        std::map<std::size_t, std::thread::id> threads;
        std::map<std::size_t, std::size_t> rowsWhenDone;
        const std::size_t count = db_->readCollectionTree(
            collection,
            [&](std::size_t part) {
                std::vector<TreeRow>* rows = nullptr;
                const std::thread::id thread = std::this_thread::get_id();
                {
                    std::lock_guard lock(mutex);
                    auto [it, added] = parts.try_emplace(part);
                    EXPECT_TRUE(added) << "part " << part << " started twice";
                    rows = &it->second;
                    threads[part] = thread;
                }
                return [rows, thread](const SqliteDocumentStore::StoredRow& row) {
                    EXPECT_EQ(std::this_thread::get_id(), thread) << "a part's rows came on two threads";
                    rows->push_back({QString::fromUtf8(row.parent), QString::fromUtf8(row.id),
                                     DocumentCodec::decode(row.bytes, row.size)});
                };
            },
            [&](std::size_t part) {
                std::lock_guard lock(mutex);
                EXPECT_EQ(threads.at(part), std::this_thread::get_id())
                    << "part " << part << " done elsewhere";
                EXPECT_TRUE(rowsWhenDone.emplace(part, parts.at(part).size()).second)
                    << "part " << part << " done twice";
            });
        if (partCount) *partCount = count;
        EXPECT_EQ(parts.size(), count);
        EXPECT_EQ(rowsWhenDone.size(), count);
        for (const auto& [part, rows] : rowsWhenDone)
            EXPECT_EQ(rows, parts.at(part).size()) << "part " << part;
        std::vector<TreeRow> all;
        std::size_t expected = 0;
        for (auto& [index, rows] : parts) {
            EXPECT_EQ(index, expected++);  // numbered 0, 1, ... without a gap
            for (TreeRow& row : rows) all.push_back(std::move(row));
        }
        return all;
    }

    // Expenses with three splits each, written in batches.
    void writeExpenses(int count) {
        // Each batch holds up to 250 expenses with their splits, 1000 writes in all. std::min ends
        // the last batch at count when it is not a multiple of 250.
        for (int start = 0; start < count; start += 250) {
            WriteBatch batch = db_->batch();
            for (int i = start; i < std::min(count, start + 250); ++i) {
                const QString id = expenseId(i);
                batch.set(db_->doc("groups/g/expenses/" + id), {{"n", i}});
                for (int s = 0; s < 3; ++s) {
                    batch.set(db_->doc("groups/g/expenses/" + id + "/splits/s" + QString::number(s)),
                              {{"n", i}, {"s", s}});
                }
            }
            batch.commit();
        }
    }
    // Padded to five digits, 7 becoming e00007, so that order by id is also order by number. The
    // tests rely on this when they work out a row's place from i, and it holds up to 99999.
    static QString expenseId(int i) { return QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')); }

    // Declared before the store so that it is destroyed after it, and the folder is not removed
    // while the database in it is still open.
    QTemporaryDir dir_;
    std::shared_ptr<SqliteDocumentStore> db_;
};

QStringList pathsOf(const std::vector<TreeRow>& rows) {
    QStringList paths;
    for (const TreeRow& row : rows) paths << row.parent + QLatin1Char('/') + row.id;
    return paths;
}

}  // namespace

TEST_F(RecordDecodingTree, ReadsTheCollectionThenWhatLiesBelowItsDocumentsAndNothingElse) {
    WriteBatch batch = db_->batch();
    // Written in the opposite order to the one expected back, as are the splits below, so that
    // order of writing cannot pass for order by id.
    batch.set(db_->doc("groups/g/expenses/b"), {{"title", "B"}});
    batch.set(db_->doc("groups/g/expenses/a"), {{"title", "A"}});
    batch.set(db_->doc("groups/g/expenses/a/splits/s2"), {{"userId", "bob"}});
    batch.set(db_->doc("groups/g/expenses/a/splits/s1"), {{"userId", "ada"}});
    batch.set(db_->doc("groups/g/expenses/b/items/i1"), {{"name", "bread"}});
    batch.set(db_->doc("groups/g/expenses/a/splits/s1/notes/n1"), {{"text", "deep"}});
    // Neighbours that must stay out: a collection whose name starts the same, another group, the group's
    // other collections and the group document itself.
    batch.set(db_->doc("groups/g/expenses-old/x"), {{"title", "old"}});
    batch.set(db_->doc("groups/g/expenses-old/x/splits/y"), {{"userId", "old"}});
    batch.set(db_->doc("groups/g/expensesX/z"), {{"title", "z"}});
    batch.set(db_->doc("groups/g/payments/p"), {{"amount", 5}});
    batch.set(db_->doc("groups/g2/expenses/c"), {{"title", "C"}});
    batch.set(db_->doc("groups/g"), {{"name", "G"}});
    batch.commit();

    const std::vector<TreeRow> rows = readTree(QStringLiteral("groups/g/expenses"));
    // Below the collection the rows are ordered by parent path first and by id second. The note
    // under s1 therefore comes after s2: its parent, a/splits/s1/notes, sorts after a/splits,
    // which holds both splits.
    EXPECT_EQ(pathsOf(rows),
              (QStringList{"groups/g/expenses/a", "groups/g/expenses/b", "groups/g/expenses/a/splits/s1",
                           "groups/g/expenses/a/splits/s2", "groups/g/expenses/a/splits/s1/notes/n1",
                           "groups/g/expenses/b/items/i1"}));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].data.value("title").toString(), QStringLiteral("A"));
    EXPECT_EQ(rows[3].data.value("userId").toString(), QStringLiteral("bob"));

    // A collection without documents gives no rows and no error, and the checks on the parts
    // inside readTree() still apply.
    EXPECT_TRUE(readTree(QStringLiteral("groups/none/expenses")).empty());
}

TEST_F(RecordDecodingTree, ALargeReadComesInOrderedPartsThatJoinToTheWhole) {
    constexpr int kExpenses = 3000;
    writeExpenses(kExpenses);
    // Threads may interleave differently from one round to the next; the joined result has to be
    // the same each time.
    for (int round = 0; round < 5; ++round) {
        std::size_t parts = 0;
        const std::vector<TreeRow> rows = readTree(QStringLiteral("groups/g/expenses"), &parts);
        ASSERT_EQ(rows.size(), std::size_t(kExpenses * 4));
        EXPECT_GE(parts, 2u);  // the collection's own documents, then what lies below them
        // The expenses first, in id order, then each expense's splits in turn: every row once.
        for (int i = 0; i < kExpenses; ++i) {
            ASSERT_EQ(rows[std::size_t(i)].data.value("n").toInt(), i);
            for (int s = 0; s < 3; ++s) {
                // The 3000 expenses fill the first places and each one then has three places for
                // its splits: split 1 of expense 2 is row 3000 + 2 * 3 + 1 = 3007.
                const TreeRow& split = rows[std::size_t(kExpenses + i * 3 + s)];
                ASSERT_EQ(split.data.value("n").toInt(), i);
                ASSERT_EQ(split.data.value("s").toInt(), s);
                ASSERT_EQ(split.parent, "groups/g/expenses/" + expenseId(i) + "/splits");
            }
        }
    }
}

// The writer replaces documents that exist and adds none, so the number of rows is 8000 at every
// moment and only the round tells one commit from another.
TEST_F(RecordDecodingTree, ReadsOneCommitWhileAnotherThreadKeepsWriting) {
    constexpr int kExpenses = 2000;
    writeExpenses(kExpenses);
    // Every commit moves all of one expense's splits to a new round number together; a read that mixed two
    // commits would see the splits of one expense, or the two lanes' halves, at different rounds.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int round = 1; !stop; ++round) {
            WriteBatch batch = db_->batch();
            // Takes expenses 0, 97, 194 and so on up to 1940, which is 21 of them and 63 splits in
            // one commit. They are spread over the whole range, so a read that changed commits
            // partway would meet both rounds.
            for (int i = 0; i < kExpenses; i += 97) {
                for (int s = 0; s < 3; ++s) {
                    batch.set(
                        db_->doc("groups/g/expenses/" + expenseId(i) + "/splits/s" + QString::number(s)),
                        {{"n", i}, {"s", s}, {"round", round}});
                }
            }
            batch.commit();
        }
    });
    for (int read = 0; read < 20; ++read) {
        const std::vector<TreeRow> rows = readTree(QStringLiteral("groups/g/expenses"));
        ASSERT_EQ(rows.size(), std::size_t(kExpenses * 4));
        std::optional<qint64> round;
        for (const TreeRow& row : rows) {
            // Looks only at splits the writer touches, using the same 97 as its step. The expense
            // documents also have n but never a round, so without the check on the parent they
            // would be taken for another commit.
            if (!row.parent.endsWith(QStringLiteral("/splits")) || row.data.value("n").toInt() % 97 != 0)
                continue;
            const qint64 seen = row.data.value("round").toInt();
            // The first split seen sets the round for the whole read. Before the writer's first
            // commit no split has the field, so they all still give one and the same answer.
            if (!round) round = seen;
            ASSERT_EQ(seen, *round) << "read " << read << " mixed two commits at "
                                    << row.parent.toStdString();
        }
    }
    // The writer looks at the flag only between commits, so join() waits for the batch in hand. It
    // has to finish before the locals it holds by reference go out of scope.
    stop = true;
    writer.join();
}

TEST_F(RecordDecodingTree, AFailingReaderEndsTheReadWithItsError) {
    writeExpenses(3000);
    // A reader failing on the collection's own documents, and one failing on what lies below them.
    for (const std::size_t failingPart : {std::size_t{0}, std::size_t{1}}) {
        // These are atomic because readers of different parts may touch them from different
        // threads at the same time.
        std::atomic<int> rowsAfterFailure{0};
        std::atomic<bool> failed{false};
        std::atomic<bool> failingPartDone{false};
        // EXPECT_THROW sees only what is thrown on this thread, so an error raised in a reader on
        // another thread has to be carried over to the caller, and still as a StoreError.
        EXPECT_THROW(db_->readCollectionTree(
                         QStringLiteral("groups/g/expenses"),
                         [&](std::size_t part) -> SqliteDocumentStore::RowReader {
                             // seen belongs to the one reader made for this part, so the failure
                             // comes at the 100th row of the chosen part however the other parts
                             // get on.
                             return [&, part, seen = 0](const SqliteDocumentStore::StoredRow&) mutable {
                                 if (failed) ++rowsAfterFailure;
                                 if (part == failingPart && ++seen == 100) {
                                     failed = true;
                                     throw StoreError(QStringLiteral("internal"), QStringLiteral("no"));
                                 }
                             };
                         },
                         [&](std::size_t part) {
                             if (part == failingPart) failingPartDone = true;
                         }),
                     StoreError)
            << "part " << failingPart;
        // A part cut short is not told done.
        EXPECT_FALSE(failingPartDone.load()) << "part " << failingPart;
        // The other lane stops soon after instead of reading on to its end.
        EXPECT_LT(rowsAfterFailure.load(), 6000) << "part " << failingPart;
        // The store is still usable after it.
        EXPECT_EQ(readTree(QStringLiteral("groups/g/expenses")).size(), 12000u);
    }
}

TEST_F(RecordDecodingTree, RefusesAPathThatIsNotACollection) {
    // Makes a reader that does nothing, since only the path is being tested. The callback for
    // finished parts is optional and is left out here.
    const auto ignore = [](std::size_t) -> SqliteDocumentStore::RowReader {
        return [](const SqliteDocumentStore::StoredRow&) {};
    };
    // Collection and document names alternate along a path, so two segments name a document and
    // three, as in groups/g/expenses, a collection.
    EXPECT_THROW(db_->readCollectionTree(QStringLiteral("groups/g"), ignore), StoreError);
    EXPECT_THROW(db_->readCollectionTree(QStringLiteral(""), ignore), StoreError);
}

// One collection alone: its own documents in id order, nothing below them or beside them; a reader's error
// ends the read, and the store reads on afterwards.
TEST_F(RecordDecodingTree, ACollectionAloneComesInIdOrderAndAFailingReaderEndsIt) {
    WriteBatch batch = db_->batch();
    batch.set(db_->doc("groups/g/payments/p2"), {{"amount", 2}});
    batch.set(db_->doc("groups/g/payments/p1"), {{"amount", 1}});
    batch.set(db_->doc("groups/g/payments/p1/notes/n"), {{"amount", 10}});
    batch.set(db_->doc("groups/g/payments-old/p0"), {{"amount", 0}});
    batch.set(db_->doc("groups/g2/payments/p3"), {{"amount", 3}});
    batch.commit();
    std::vector<TreeRow> rows;
    const auto keep = [&rows](const SqliteDocumentStore::StoredRow& row) {
        rows.push_back({QString::fromUtf8(row.parent), QString::fromUtf8(row.id),
                        DocumentCodec::decode(row.bytes, row.size)});
    };
    EXPECT_EQ(db_->readCollection(QStringLiteral("groups/g/payments"), keep), 2u);
    EXPECT_EQ(pathsOf(rows), (QStringList{"groups/g/payments/p1", "groups/g/payments/p2"}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].data.value("amount"), Value(2));

    int calls = 0;
    EXPECT_THROW(db_->readCollection(QStringLiteral("groups/g/payments"),
                                     [&calls](const SqliteDocumentStore::StoredRow&) {
                                         ++calls;
                                         throw StoreError(QStringLiteral("internal"), QStringLiteral("no"));
                                     }),
                 StoreError);
    EXPECT_EQ(calls, 1);
    rows.clear();
    EXPECT_EQ(db_->readCollection(QStringLiteral("groups/none/payments"), keep), 0u);
    EXPECT_EQ(db_->readCollection(QStringLiteral("groups/g2/payments"), keep), 1u);
    EXPECT_THROW(db_->readCollection(QStringLiteral("groups/g"), keep), StoreError);
}

// --- checking an indexed key against a document's value
// -----------------------------------------------------------

TEST(RecordDecodingSortKey, AKeyIsRecognisedExactlyWhenItIsTheValuesOwn) {
    // Covers each kind of value along with cases close to one another, such as 0 and -0.0, false
    // and 0, or the times 0 and -1 microseconds.
    const std::vector<Value> values{Value(),
                                    false,
                                    true,
                                    0,
                                    -0.0,
                                    1,
                                    1.5,
                                    -2.25,
                                    std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<qint64>::min(),
                                    Timestamp::fromMicros(0),
                                    Timestamp::fromMicros(-1),
                                    Timestamp::fromMicros(1'700'000'000'000'001),
                                    "",
                                    "text",
                                    ValueList{1},
                                    ValueMap{{"a", 1}}};
    for (const Value& value : values) {
        for (const Value& other : values) {
            const QByteArray key = OrderIndex::sortKey(other);
            // The expected answer comes from building the value's own key and comparing bytes, not
            // from whether both loops stand at the same entry. Two different entries may share a
            // key, and hasSortKey() then has to say yes for both.
            EXPECT_EQ(OrderIndex::hasSortKey(value, key), OrderIndex::sortKey(value) == key)
                << value.debugString().toStdString() << " against " << other.debugString().toStdString();
        }
        // A key cut short or with a byte changed is not the value's.
        QByteArray damaged = OrderIndex::sortKey(value);
        // Drops the last byte of the key; a key of one byte becomes empty this way. The literal
        // "x" is used only if the key has no bytes at all, when there would be nothing to cut.
        EXPECT_FALSE(OrderIndex::hasSortKey(
            value, QByteArrayView(damaged).chopped(damaged.size() > 1 ? 1 : 0).isEmpty()
                       ? QByteArrayView("x")
                       : QByteArrayView(damaged).chopped(1)))
            << value.debugString().toStdString();
        // Flips the lowest bit of the last byte. The length and everything before it stay the
        // same, so a check that compared only the length or the beginning of the key would wrongly
        // accept it. This needs a key of at least one byte.
        damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 0x01);
        EXPECT_FALSE(OrderIndex::hasSortKey(value, damaged)) << value.debugString().toStdString();
    }
}
