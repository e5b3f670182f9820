/*
 * Runs one set of parameterised tests against whatever backend the parameter makes, covering
 * writes, queries, live reads, use from several threads and bulk reads. For each test the fixture
 * makes a backend, lets it prepare an empty place and opens a store there; afterwards it settles
 * the writes, closes the store and drops the backend. Live deliveries arrive on the test's thread
 * and only while its event loop runs, which the waiting calls take care of. Documents are put
 * below groups that name the backend's writer as a member, since a server may refuse them
 * elsewhere.
 */
#pragma once

// The behaviour every document store backend shares, run against each of them: a program includes this
// header once and instantiates DocumentStoreCasesTest with its backends.
#include "shared/platform/clock.h"
#include "shared/store/document_codec.h"
#include "shared/store/document_database.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace quorvel::testing {

// One backend under test: where its data lives and how a test reaches behind the store's back.
class DocumentStoreBackend {
  public:
    virtual ~DocumentStoreBackend() = default;
    // Makes a fresh, empty place for the data (a file, a database).
    virtual void prepare() = 0;
    // Opens a store on that data; called again for a second store on the same data or after a close.
    virtual std::shared_ptr<DocumentDatabase> open(std::shared_ptr<Clock> clock) = 0;
    // Overwrites the stored form of documents with bytes that cannot be decoded, as a damaged disk would.
    virtual void damage(const QStringList& paths) = 0;
    // The same for one document, announced to live reads as another process's commit would be.
    virtual void damageAndAnnounce(const QString& path) = 0;
    // The account whose program writes; a server lets it write only groups naming it and its own user tree.
    virtual QString writer() const { return QStringLiteral("me"); }
    // Set when the data lives behind a server, so that a test can say what it cannot reach there.
    virtual bool remote() const { return false; }
    // Waits until what the store was given to write has landed where the data lives, failing the test when
    // any of it was refused there.
    virtual void settle(DocumentDatabase&) {}
};

struct DocumentStoreBackendParam {
    std::string name;
    // A factory and not a finished backend, so that each test gets one of its own, made when the
    // test runs and not when the suite is registered.
    std::function<std::unique_ptr<DocumentStoreBackend>()> make;

    // GoogleTest finds this through the argument's type; without it a failing test would print the
    // parameter as raw bytes.
    friend void PrintTo(const DocumentStoreBackendParam& param, std::ostream* out) { *out << param.name; }
};

inline std::string documentStoreBackendName(const ::testing::TestParamInfo<DocumentStoreBackendParam>& info) {
    // The name becomes part of the test's name, so it has to be unique within the suite and made
    // of letters, digits and underscores only.
    return info.param.name;
}

}  // namespace quorvel::testing

namespace {

using namespace quorvel;

class DocumentStoreCasesTest : public ::testing::TestWithParam<quorvel::testing::DocumentStoreBackendParam> {
  protected:
    void SetUp() override {
        backend_ = GetParam().make();
        // A failed ASSERT inside prepare only leaves prepare. This check ends SetUp as well, so no
        // store is opened on a place that was never made; db_ then stays null.
        ASSERT_NO_FATAL_FAILURE(backend_->prepare());
        db_ = backend_->open(clock_);
        me_ = backend_->writer();
    }

    void TearDown() override {
        // Has to come while the store is still open, as it is the store's own writes that are
        // waited for. The pointer is null when SetUp stopped early or the test closed the store
        // itself.
        if (db_) backend_->settle(*db_);
        // The store goes before the backend, which looks after the place where the data lives.
        db_.reset();
        backend_.reset();
    }

    QStringList ids(const QuerySnapshot& snapshot) {
        QStringList result;
        for (const DocumentSnapshot& doc : snapshot.docs) result.append(doc.id());
        return result;
    }

    // A group the writer belongs to, so that everything below it may be written.
    ValueMap asMember(ValueMap data) const {
        // A members list given by the test is kept as it is. The map was passed by value, so the
        // caller's own is not changed.
        if (!data.contains("members")) data.insert("members", ValueList{me_});
        return data;
    }

    void ownGroups(const QStringList& groupIds) {
        // Each call writes the group as a whole, so use it before giving a group other fields,
        // which it would wipe out.
        for (const QString& id : groupIds) db_->doc("groups/" + id).set(asMember({}));
    }

    std::string errorCode(const std::function<void()>& action) {
        try {
            // Only a StoreError is turned into its code; any other exception leaves this function
            // and fails the test. The text returned when nothing was thrown matches none of the
            // codes the tests expect.
            action();
        } catch (const StoreError& error) {
            return error.code().toStdString();
        }
        return "no error";
    }

    std::unique_ptr<quorvel::testing::DocumentStoreBackend> backend_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<DocumentDatabase> db_;
    QString me_;
};

// Leaves a case out for a store behind a server, saying why.
#define SKIP_BEHIND_SERVER(reason) \
    if (backend_->remote()) GTEST_SKIP() << reason

// Collects live deliveries on the test's thread.
template <typename Snapshot>
struct Deliveries {
    // The receiver on whose behalf the callbacks run. They refer to the vectors beside it, so
    // tests declare this struct before the registration, which is then destroyed first.
    QObject context;
    std::vector<Snapshot> received;
    std::vector<QString> errors;

    bool waitFor(std::size_t count) {
        // Takes more deliveries than asked for as success, so tests that forbid extra ones compare
        // the exact size afterwards. Returns false after five seconds.
        return QTest::qWaitFor([&] { return received.size() >= count; }, 5000);
    }
};

TEST_P(DocumentStoreCasesTest, SetKeepsTypesPrecisionAndKeyOrderAcrossReopen) {
    // 42.0 and 3 tell a double without a fraction from an integer, and the time has microseconds
    // that a store keeping milliseconds would lose. The keys of meta are not in alphabetical
    // order.
    const ValueMap data{{"title", "Dinner"},
                        {"amount", 42.0},
                        {"count", 3},
                        {"date", Timestamp::fromMicros(1'700'000'000'123'457)},
                        {"tags", ValueList{"a", 1}},
                        {"meta", ValueMap{{"z", 1}, {"a", Value()}}}};
    ownGroups({"g1"});
    db_->doc("groups/g1/expenses/e1").set(data);
    // Gives up the store before the read, so the document has to come through a newly opened one
    // and not from anything the first still held in memory.
    db_.reset();
    db_ = backend_->open(clock_);
    const DocumentSnapshot snapshot = db_->doc("groups/g1/expenses/e1").get();
    ASSERT_TRUE(snapshot.exists());
    EXPECT_EQ(snapshot.id(), QStringLiteral("e1"));
    EXPECT_EQ(snapshot.path(), QStringLiteral("groups/g1/expenses/e1"));
    EXPECT_EQ(snapshot.data(), data);
    EXPECT_EQ(snapshot.data().keys(), data.keys());
    EXPECT_TRUE(snapshot.data().value("amount").isDouble());
    EXPECT_TRUE(snapshot.data().value("count").isInteger());
    EXPECT_EQ(snapshot.data().value("date").toTimestamp()->micros, 1'700'000'000'123'457);

    // A set without the merge flag replaces the whole document, so the other five fields are gone
    // afterwards.
    db_->doc("groups/g1/expenses/e1").set({{"title", "Lunch"}});
    EXPECT_EQ(db_->doc("groups/g1/expenses/e1").get().data(), (ValueMap{{"title", "Lunch"}}));
}

TEST_P(DocumentStoreCasesTest, MissingDocumentReadsAsAbsent) {
    // A missing document is an answer and not an error, even for a read that insists on the
    // server. The snapshot takes its id from the path asked for.
    const DocumentSnapshot snapshot = db_->doc("users/nobody").get(Source::ServerOnly);
    EXPECT_FALSE(snapshot.exists());
    EXPECT_TRUE(snapshot.data().empty());
    EXPECT_EQ(snapshot.id(), QStringLiteral("nobody"));
}

TEST_P(DocumentStoreCasesTest, AddReturnsGeneratedIdAndNewReferenceKnowsItsIdBeforeWriting) {
    const QString id = db_->collection("groups").add(asMember({{"name", "Trip"}}));
    EXPECT_EQ(id.size(), 20);
    EXPECT_EQ(db_->collection("groups").doc(id).get().data().value("name"), Value("Trip"));

    // The id is made together with the reference, without a write, so a caller can use it in other
    // documents before this one exists.
    const DocumentReference fresh = db_->collection("groups").doc();
    EXPECT_EQ(fresh.id().size(), 20);
    EXPECT_FALSE(fresh.get().exists());
    fresh.set(asMember({{"name", "Home"}}));
    EXPECT_TRUE(db_->doc("groups/" + fresh.id()).get().exists());
}

TEST_P(DocumentStoreCasesTest, MergeChangesOnlyGivenFieldsAndMergesNestedMaps) {
    DocumentReference group = db_->doc("groups/g1");
    group.set(asMember({{"name", "Flat"},
                        {"memberRates", ValueMap{{"u1", ValueMap{{"type", "budgetCap"}, {"value", 10}}}}}}));
    // Maps are merged entry by entry at each level: u1 keeps its type while its value goes from 10
    // to 20, u2 is added, and name and members stay because they are not mentioned.
    group.set({{"archived", true},
               {"memberRates", ValueMap{{"u1", ValueMap{{"value", 20}}}, {"u2", ValueMap{{"value", 5}}}}}},
              true);
    const ValueMap expected{{"name", "Flat"},
                            {"memberRates", ValueMap{{"u1", ValueMap{{"type", "budgetCap"}, {"value", 20}}},
                                                     {"u2", ValueMap{{"value", 5}}}}},
                            {"archived", true},
                            {"members", ValueList{me_}}};
    EXPECT_EQ(group.get().data(), expected);

    // A merge into a document that does not exist creates it, whereas an update would fail with
    // not-found.
    db_->doc("groups/g2").set(asMember({{"name", "New"}}), true);
    EXPECT_EQ(db_->doc("groups/g2").get().data(), (ValueMap{{"name", "New"}, {"members", ValueList{me_}}}));
}

TEST_P(DocumentStoreCasesTest, UpdateReachesIntoMapsWithDottedPaths) {
    DocumentReference group = db_->doc("groups/g1");
    group.set(asMember(
        {{"name", "Flat"},
         {"memberRates", ValueMap{{"u1", ValueMap{{"value", 1}}}, {"u2", ValueMap{{"value", 2}}}}}}));
    // A dotted key is a path, and the value at its end is replaced as a whole: u1 loses its old
    // value of 1 and has only the type. The path to u3.value creates the missing map for u3 on the
    // way, and u2 is untouched.
    group.update({{"memberRates.u1", ValueMap{{"type", "weightedParticipant"}}},
                  {"memberRates.u3.value", 7},
                  {"name", "Flat 2"}});
    const ValueMap expected{{"name", "Flat 2"},
                            {"memberRates", ValueMap{{"u1", ValueMap{{"type", "weightedParticipant"}}},
                                                     {"u2", ValueMap{{"value", 2}}},
                                                     {"u3", ValueMap{{"value", 7}}}}},
                            {"members", ValueList{me_}}};
    EXPECT_EQ(group.get().data(), expected);
}

TEST_P(DocumentStoreCasesTest, UpdateOfMissingDocumentIsNotFoundAndCreatesNothing) {
    EXPECT_EQ(errorCode([&] { db_->doc("groups/missing").update({{"name", "x"}}); }), "not-found");
    EXPECT_FALSE(db_->doc("groups/missing").get().exists());
}

TEST_P(DocumentStoreCasesTest, DeleteLeavesSubcollections) {
    db_->doc("groups/g1").set(asMember({{"name", "Flat"}}));
    db_->doc("groups/g1/expenses/e1").set({{"title", "Rent"}});
    // Only the document named goes. Whatever lies below it stays readable under its own path and
    // needs deletes of its own.
    db_->doc("groups/g1").remove();
    EXPECT_FALSE(db_->doc("groups/g1").get().exists());
    EXPECT_TRUE(db_->doc("groups/g1/expenses/e1").get().exists());
    db_->doc("users/" + me_ + "/notes/never").remove();  // deleting an absent document is not an error
}

TEST_P(DocumentStoreCasesTest, SpecialValuesResolveInEveryWriteKind) {
    SKIP_BEHIND_SERVER("the server stamps its own time, which the test's clock does not set");
    const Timestamp commitTime = Timestamp::fromMicros(1'750'000'000'654'321);
    // The store takes its server time from this clock, so the stamps can be compared to the
    // microsecond.
    clock_->set(commitTime);
    DocumentReference ref = db_->doc("groups/g1");

    // Nothing is there yet, so both array changes start from an empty list: the union of a, b, a
    // gives a, b without the repeat, and the removal leaves an empty list where the field would
    // otherwise be missing.
    ref.set({{"createdAt", Value::serverTimestamp()},
             {"members", Value::arrayUnion({"a", "b", "a"})},
             {"admins", Value::arrayRemove({"a"})},
             {"nested", ValueMap{{"at", Value::serverTimestamp()}}}});
    EXPECT_EQ(ref.get().data(), (ValueMap{{"createdAt", commitTime},
                                          {"members", ValueList{"a", "b"}},
                                          {"admins", ValueList{}},
                                          {"nested", ValueMap{{"at", commitTime}}}}));

    clock_->advanceSeconds(1);
    // The union adds only what is missing, at the end, so members becomes a, b, c although c was
    // given before a. In a merge a field may also be deleted inside a nested map: nested loses at
    // and gains by.
    ref.set({{"members", Value::arrayUnion({"c", "a"})},
             {"admins", Value::arrayUnion({"x"})},
             {"nested", ValueMap{{"at", Value::deleteField()}, {"by", "u"}}},
             {"archivedAt", Value::serverTimestamp()}},
            true);
    clock_->advanceSeconds(1);
    // Taking b and zz out of a, b, c leaves a, c; a value that is not in the list is ignored. In
    // an update the nested fields are reached by dotted paths, for a delete as well as for a time
    // stamp.
    ref.update({{"members", Value::arrayRemove({"b", "zz"})},
                {"createdAt", Value::deleteField()},
                {"nested.by", Value::deleteField()},
                {"nested.when", Value::serverTimestamp()}});
    // archivedAt was stamped by the merge, one second after the first write, and nested.when by
    // the update, two seconds after it. Each commit thus takes the time anew.
    const Timestamp later{commitTime.micros + 1'000'000};
    const Timestamp latest{commitTime.micros + 2'000'000};
    EXPECT_EQ(ref.get().data(), (ValueMap{{"members", ValueList{"a", "c"}},
                                          {"admins", ValueList{"x"}},
                                          {"nested", ValueMap{{"when", latest}}},
                                          {"archivedAt", later}}));
}

TEST_P(DocumentStoreCasesTest, BatchIsAppliedAsOneWhole) {
    db_->doc("groups/g1").set({{"name", "Flat"}, {"members", ValueList{me_}}});
    db_->doc("groups/g1/payments/p1").set({{"amount", 5}});
    WriteBatch batch = db_->batch();
    // The operations run in order and see what earlier ones did: the second change to e1 is an
    // update, which would fail with not-found if the set before it had not taken effect yet.
    batch.set(db_->doc("groups/g1/expenses/e1"), {{"title", "Rent"}})
        .update(db_->doc("groups/g1"), {{"members", Value::arrayUnion({"b"})}})
        .update(db_->doc("groups/g1/expenses/e1"), {{"amount", 12.5}})
        .remove(db_->doc("groups/g1/payments/p1"));
    batch.commit();
    EXPECT_EQ(db_->doc("groups/g1").get().data().value("members"), Value(ValueList{me_, "b"}));
    EXPECT_EQ(db_->doc("groups/g1/expenses/e1").get().data(),
              (ValueMap{{"title", "Rent"}, {"amount", 12.5}}));
    EXPECT_FALSE(db_->doc("groups/g1/payments/p1").get().exists());
}

TEST_P(DocumentStoreCasesTest, BadInputIsRefusedAndWritesNothing) {
    const QString good = QStringLiteral("groups/g1/expenses/ok");
    struct Case {
        const char* what;
        WriteOperation bad;
        const char* code;
    } cases[] = {
        {"empty path", {WriteOperation::Kind::Set, "", {{"a", 1}}}, "invalid-argument"},
        {"empty segment", {WriteOperation::Kind::Set, "groups//expenses/e", {{"a", 1}}}, "invalid-argument"},
        {"collection path",
         {WriteOperation::Kind::Set, "groups/g1/expenses", {{"a", 1}}},
         "invalid-argument"},
        {"update of a missing document",
         {WriteOperation::Kind::Update, "groups/none", {{"a", 1}}},
         "not-found"},
        {"empty field path segment",
         {WriteOperation::Kind::Update, "groups/g1", {{"memberRates..u1", 1}}},
         "invalid-argument"},
        {"empty field name", {WriteOperation::Kind::Set, "groups/g2", {{"", 1}}}, "invalid-argument"},
        {"special value in a list",
         {WriteOperation::Kind::Set, "groups/g2", {{"l", ValueList{Value::serverTimestamp()}}}},
         "invalid-argument"},
        {"special value in an array union",
         {WriteOperation::Kind::SetMerge, "groups/g2", {{"l", Value::arrayUnion({Value::deleteField()})}}},
         "invalid-argument"},
        {"delete field in a plain set",
         {WriteOperation::Kind::Set, "groups/g2", {{"a", Value::deleteField()}}},
         "invalid-argument"},
        {"delete field inside an updated map",
         {WriteOperation::Kind::Update, "groups/g1", {{"m", ValueMap{{"x", Value::deleteField()}}}}},
         "invalid-argument"},
    };
    db_->doc("groups/g1").set(asMember({{"name", "Flat"}}));
    for (const Case& c : cases) {
        // The bad write comes last, behind two good ones. A store that applied them one by one
        // without undoing them would leave the new expense or the changed name behind.
        const std::vector<WriteOperation> batch{
            {WriteOperation::Kind::Set, good, {{"title", "x"}}},
            {WriteOperation::Kind::Update, "groups/g1", {{"name", "Changed"}}},
            c.bad};
        // Skips the batch builder and hands the operations straight to the store, so the store
        // itself has to refuse the bad ones.
        EXPECT_EQ(errorCode([&] { db_->commit(batch); }), c.code) << c.what;
        EXPECT_FALSE(db_->doc(good).get().exists()) << c.what;
        EXPECT_EQ(db_->doc("groups/g1").get().data().value("name"), Value("Flat")) << c.what;
        // Many of the bad writes aim at g2, which never existed, so a refused write must not leave
        // even an empty document there.
        EXPECT_FALSE(db_->doc("groups/g2").get().exists()) << c.what;
    }
}

TEST_P(DocumentStoreCasesTest, BadReferencesAreRefused) {
    // Segments alternate between collection and document, so a document path has an even number of
    // them and a collection path an odd one. "groups" has one and "groups/g1" has two, and each is
    // refused as the other kind.
    EXPECT_EQ(errorCode([&] { db_->doc("groups"); }), "invalid-argument");
    EXPECT_EQ(errorCode([&] { db_->collection("groups/g1"); }), "invalid-argument");
    // A slash in an id would quietly turn it into further segments of the path.
    EXPECT_EQ(errorCode([&] { db_->collection("groups").doc("a/b"); }), "invalid-argument");
    EXPECT_EQ(errorCode([&] { db_->collectionGroup(""); }), "invalid-argument");
    EXPECT_EQ(errorCode([&] { db_->collection("groups").limit(0).get(); }), "invalid-argument");
    // Reads by a bare path have no reference that was checked when it was made, so the path is
    // checked here too. The trailing slash leaves an empty second segment.
    EXPECT_EQ(errorCode([&] { db_->getDocument("groups/", Source::ServerWithCacheFallback); }),
              "invalid-argument");
}

TEST_P(DocumentStoreCasesTest, DamagedRowFailsOnlyItsOwnDocument) {
    SKIP_BEHIND_SERVER("only a local store file can be damaged behind the store's back");
    ownGroups({"g1"});
    for (const char* id : {"a", "b", "c"})
        db_->doc(QStringLiteral("groups/g1/expenses/%1").arg(QLatin1String(id))).set({{"n", 1}});
    backend_->damage({"groups/g1/expenses/b"});

    EXPECT_EQ(errorCode([&] { db_->doc("groups/g1/expenses/b").get(); }), "data-loss");
    EXPECT_TRUE(db_->doc("groups/g1/expenses/a").get().exists());
    // A query leaves the damaged document out and still returns the others, while asking for it by
    // its path reports the damage.
    EXPECT_EQ(ids(db_->collection("groups/g1/expenses").get()), QStringList({"a", "c"}));
    // An update and a merge both build on the old content, so they fail as long as it cannot be
    // read. A plain set does not need it and can replace it.
    EXPECT_EQ(errorCode([&] { db_->doc("groups/g1/expenses/b").update({{"n", 2}}); }), "data-loss");
    EXPECT_EQ(errorCode([&] { db_->doc("groups/g1/expenses/b").set({{"n", 2}}, true); }), "data-loss");

    db_->doc("groups/g1/expenses/b").set({{"n", 3}});  // a full replace repairs it
    EXPECT_EQ(db_->doc("groups/g1/expenses/b").get().data().value("n"), Value(3));
}

TEST_P(DocumentStoreCasesTest, LargeReadsKeepPathOrderFiltersAndSkipOnlyDamagedRows) {
    // Large enough that the rows are decoded on several threads.
    SKIP_BEHIND_SERVER("only a local store file can be damaged behind the store's back");
    // Has to stay a multiple of 1000, as the loop below writes full batches of that size.
    constexpr int kDocs = 9000;
    ownGroups({"g1"});
    CollectionReference expenses = db_->collection("groups/g1/expenses");
    for (int start = 0; start < kDocs; start += 1000) {
        WriteBatch batch = db_->batch();
        for (int i = start; i < start + 1000; ++i) {
            batch.set(expenses.doc(QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0'))),
                      {{"n", i}, {"even", i % 2 == 0}, {"tags", ValueList{"x", i}}});
        }
        batch.commit();
    }
    // Damages the first row, the middle one and the last, so that gaps at both ends of the result
    // are covered as well as one inside it.
    backend_->damage({"groups/g1/expenses/e00000", "groups/g1/expenses/e04500", "groups/g1/expenses/e08999"});

    const QuerySnapshot all = expenses.get();
    ASSERT_EQ(all.size(), std::size_t{kDocs - 3});
    QStringList expected;
    for (int i = 0; i < kDocs; ++i) {
        if (i != 0 && i != 4500 && i != 8999)
            expected << QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0'));
    }
    EXPECT_EQ(ids(all), expected);
    // Position and number differ because of the gaps, as the first document is e00001. The id is
    // therefore checked against the number in the document's own data, which would show content
    // that had been paired with another row's path.
    for (std::size_t k = 0; k < all.size(); ++k) {
        const int n = all.docs[k].data().value("n").toInt();
        ASSERT_EQ(all.docs[k].id(),
                  QStringLiteral("e%1").arg(n, 5, 10, QLatin1Char('0')));  // data stays with its path
        ASSERT_EQ(all.docs[k].data().value("tags").toList().at(1), Value(n));
    }

    const QuerySnapshot even = expenses.whereEqualTo("even", true).get();
    EXPECT_EQ(even.size(), std::size_t{kDocs / 2 - 2});  // e00000 and e04500 are damaged
    // e08999 has the highest number but cannot be read. The limit still yields three documents, so
    // damaged rows do not use it up.
    const QuerySnapshot top = expenses.orderByDescending("n").limit(3).get();
    EXPECT_EQ(ids(top), QStringList({"e08998", "e08997", "e08996"}));
}

TEST_P(DocumentStoreCasesTest, OrderDescendingComparesIntegersWithDoublesAndLeavesOutDocsWithoutTheField) {
    ownGroups({"g1"});
    CollectionReference expenses = db_->collection("groups/g1/expenses");
    expenses.doc("a").set({{"amount", 2}});
    expenses.doc("b").set({{"amount", 2.5}});
    expenses.doc("c").set({{"amount", 10}});
    expenses.doc("d").set({{"title", "no amount"}});
    expenses.doc("e").set({{"amount", 2.0}});
    // Integers and doubles are compared by value: 10, then 2.5, then the two that equal 2. Among
    // equals the path decides, descending too, so e comes before a. Document d has no amount and
    // is left out.
    EXPECT_EQ(ids(expenses.orderByDescending("amount").get()), QStringList({"c", "b", "e", "a"}));
    EXPECT_EQ(ids(expenses.orderByDescending("amount").limit(2).get()), QStringList({"c", "b"}));
    // Without an ordering the documents come by path, and d is among them again.
    EXPECT_EQ(ids(expenses.get()), QStringList({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(ids(expenses.limit(2).get()), QStringList({"a", "b"}));
}

TEST_P(DocumentStoreCasesTest, FiltersCompareOnlyValuesOfTheSameTypeClass) {
    // People kept in the writer's own group, which he may fill with anyone.
    ownGroups({"g1"});
    CollectionReference users = db_->collection("groups/g1/people");
    // The five people hold the same fields in different types: the age is an integer, a double, a
    // text, a fraction and null. Each filter below should see only the values of its own class.
    users.doc("u1").set(
        {{"name", "anna"}, {"age", 30}, {"tags", ValueList{"x", 1}}, {"home", ValueMap{{"city", "Oslo"}}}});
    users.doc("u2").set({{"name", "annabel"}, {"age", 30.0}, {"tags", ValueList{"y"}}});
    users.doc("u3").set({{"name", "anna\xEF\xA3\xBF"}, {"age", "30"}, {"tags", "x"}});
    users.doc("u4").set({{"name", "bob"}, {"age", 45.5}, {"home", ValueMap{{"city", "Rome"}}}});
    users.doc("u5").set({{"name", 7}, {"age", Value()}});

    struct Case {
        // 30 finds both the integer and the double but not the text "30", and the comparison with
        // 100 leaves out the text and the null. A search in tags needs a list, so u3, whose tags
        // is the plain text "x", is not found. The prefix filter leaves out u3 as well, although
        // its name starts with anna: a name that goes on with that last character is not taken in.
        Query query;
        QStringList expected;
    } cases[] = {
        {users.whereEqualTo("age", 30), {"u1", "u2"}},
        {users.whereEqualTo("age", "30"), {"u3"}},
        {users.whereEqualTo("age", Value()), {"u5"}},
        {users.whereGreaterOrEqual("age", 30.5), {"u4"}},
        {users.whereLessThan("age", 100), {"u1", "u2", "u4"}},
        {users.whereStartsWith("name", "anna"), {"u1", "u2"}},
        {users.whereGreaterOrEqual("name", ""), {"u1", "u2", "u3", "u4"}},
        {users.whereArrayContains("tags", "x"), {"u1"}},
        {users.whereArrayContains("tags", 1.0), {"u1"}},
        {users.whereEqualTo("home.city", "Rome"), {"u4"}},
        {users.whereEqualTo("age", 30).orderByDescending("name"), {"u2", "u1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(c.query.get()), c.expected) << c.query.spec().filters.size();
}

TEST_P(DocumentStoreCasesTest, CollectionGroupQuerySpansEveryParent) {
    ownGroups({"g1", "g2"});
    db_->doc("groups/g1/expenses/e1/splits/s1").set({{"userId", "u1"}});
    db_->doc("groups/g1/expenses/e2/splits/s2").set({{"userId", "u2"}});
    db_->doc("groups/g2/expenses/e3/splits/s3").set({{"userId", "u1"}});
    db_->doc("groups/g2/expenses/e3/items/s4").set({{"userId", "u1"}});
    // Takes in each collection called splits, whatever lies above it. s4 has the right user but
    // belongs to items, s2 has another user, and the remaining two come in order of their full
    // paths.
    const QuerySnapshot all = db_->collectionGroup("splits").whereEqualTo("userId", "u1").get();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.docs[0].path(), QStringLiteral("groups/g1/expenses/e1/splits/s1"));
    EXPECT_EQ(all.docs[1].path(), QStringLiteral("groups/g2/expenses/e3/splits/s3"));
    EXPECT_EQ(db_->collectionGroup("splits").limit(1).get().size(), 1u);
    EXPECT_EQ(db_->collection("groups/g1/expenses/e1/splits").get().size(), 1u);
}

TEST_P(DocumentStoreCasesTest, CollectionGroupQueryWithinDocumentKeepsToItsSubtree) {
    // g1-x and g10 sort on either side of "groups/g1/", because '-' comes before '/' and '0' after
    // it. A bound without the slash would let them in.
    ownGroups({"g1", "g10", "g1-x", "g2"});
    db_->doc("groups/g1/expenses/e1/splits/s1").set({{"userId", "u1"}});
    db_->doc("groups/g1/expenses/e2/splits/s2").set({{"userId", "u2"}});
    db_->doc("groups/g10/expenses/e3/splits/s3").set({{"userId", "u1"}});  // shares the prefix "groups/g1"
    db_->doc("groups/g1-x/expenses/e4/splits/s4").set({{"userId", "u1"}});
    db_->doc("groups/g2/expenses/e5/splits/s5").set({{"userId", "u1"}});
    EXPECT_EQ(ids(db_->collectionGroup("splits").withinDocument("groups/g1").get()),
              (QStringList{"s1", "s2"}));
    EXPECT_EQ(
        ids(db_->collectionGroup("splits").withinDocument("groups/g1").whereEqualTo("userId", "u1").get()),
        QStringList{"s1"});
    EXPECT_TRUE(db_->collectionGroup("splits").withinDocument("groups/none").get().empty());
    // The bound applies only to collection group queries and has to name a document, so both a
    // plain collection query and a path with one segment are refused.
    EXPECT_EQ(errorCode([&] { db_->collection("groups").withinDocument("groups/g1"); }), "invalid-argument");
    EXPECT_EQ(errorCode([&] { db_->collectionGroup("splits").withinDocument("groups"); }),
              "invalid-argument");
}

TEST_P(DocumentStoreCasesTest, CollectionGroupQueryWithinCollectionKeepsToItsDocumentsSubtrees) {
    ownGroups({"g1", "g10"});
    db_->doc("groups/g1/expenses/e1/splits/s1").set({{"userId", "u1"}});
    db_->doc("groups/g1/expenses/e2/splits/s2").set({{"userId", "u2"}});
    db_->doc("groups/g1/payments/p1/splits/s3").set({{"userId", "u1"}});  // another collection of the group
    db_->doc("groups/g1/expenses-old/e3/splits/s4").set({{"userId", "u1"}});  // shares the prefix
    db_->doc("groups/g10/expenses/e4/splits/s6").set({{"userId", "u1"}});
    db_->doc("groups/g1/expenses/e1/items/i1").set({{"userId", "u1"}});
    // The splits of a payment, of expenses-old and of g10 all share part of the path, yet only
    // those below a document of this very collection count. i1 is below one but belongs to items.
    EXPECT_EQ(ids(db_->collectionGroup("splits").withinCollection("groups/g1/expenses").get()),
              (QStringList{"s1", "s2"}));
    EXPECT_EQ(ids(db_->collectionGroup("splits")
                      .withinCollection("groups/g1/expenses")
                      .whereEqualTo("userId", "u2")
                      .get()),
              QStringList{"s2"});
    // With a document too, only what lies below both.
    EXPECT_EQ(ids(db_->collectionGroup("splits")
                      .withinDocument("groups/g1")
                      .withinCollection("groups/g1/expenses")
                      .get()),
              (QStringList{"s1", "s2"}));
    // Both bounds hold at once and neither replaces the other. No path lies below g10 and below
    // the expenses of g1, so the result is empty.
    EXPECT_TRUE(db_->collectionGroup("splits")
                    .withinDocument("groups/g10")
                    .withinCollection("groups/g1/expenses")
                    .get()
                    .empty());
    EXPECT_TRUE(db_->collectionGroup("splits").withinCollection("groups/none/expenses").get().empty());
    EXPECT_EQ(errorCode([&] { db_->collection("groups").withinCollection("groups/g1/expenses"); }),
              "invalid-argument");
    EXPECT_EQ(errorCode([&] { db_->collectionGroup("splits").withinCollection("groups/g1"); }),
              "invalid-argument");
}

TEST_P(DocumentStoreCasesTest, LiveDocumentDeliversCurrentStateThenEachChange) {
    Deliveries<DocumentSnapshot> seen;
    ListenerRegistration registration =
        db_->doc("groups/g1").listen(&seen.context, [&](const DocumentSnapshot& s) {
            seen.received.push_back(s);
        });
    // The first delivery tells the state at the start, here that the document is missing. Waiting
    // for it ensures that the set below counts as a change.
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_FALSE(seen.received[0].exists());

    db_->doc("groups/g1").set(asMember({{"name", "Flat"}}));
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.received[1].data().value("name"), Value("Flat"));

    db_->doc("groups/g1").set(asMember({{"name", "Flat"}}));   // same content: not delivered again
    db_->doc("groups/g2").set(asMember({{"name", "Other"}}));  // another document: not delivered
    // Follows the two writes that must go unnoticed. If this one arrives as the third delivery,
    // neither of them was delivered, and the test need not sit out a timeout to show it.
    db_->doc("groups/g1").update({{"name", "Flat 2"}});
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(seen.received[2].data().value("name"), Value("Flat 2"));
    EXPECT_EQ(seen.received.size(), 3u);

    db_->doc("groups/g1").remove();
    ASSERT_TRUE(seen.waitFor(4));
    EXPECT_FALSE(seen.received[3].exists());
}

TEST_P(DocumentStoreCasesTest, LiveQueryRedeliversOnlyWhenItsResultChanges) {
    ownGroups({"g1", "g2"});
    Deliveries<QuerySnapshot> seen;
    Query query = db_->collection("groups/g1/expenses").whereEqualTo("kind", "food");
    ListenerRegistration registration =
        query.listen(&seen.context, [&](const QuerySnapshot& s) { seen.received.push_back(s); });
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_TRUE(seen.received[0].empty());

    db_->doc("groups/g1/expenses/e1").set({{"kind", "food"}});
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(ids(seen.received[1]), QStringList({"e1"}));

    db_->doc("groups/g1/expenses/e2").set({{"kind", "rent"}});  // same collection, result unchanged
    db_->doc("groups/g2/expenses/e3").set({{"kind", "food"}});  // other collection
    // Removing e1 empties the result and so forces a delivery. Had e2 or e3 caused one as well, it
    // would have come earlier and the third would not be empty.
    db_->doc("groups/g1/expenses/e1").remove();
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_TRUE(seen.received[2].empty());
    EXPECT_EQ(seen.received.size(), 3u);
}

TEST_P(DocumentStoreCasesTest, EndedRegistrationAndDestroyedContextGetNoMoreDeliveries) {
    Deliveries<QuerySnapshot> removed, kept;
    // Held by a pointer so that the test can destroy this context in the middle, while its
    // registration still exists.
    auto doomed = std::make_unique<QObject>();
    int doomedCalls = 0;
    CollectionReference groups = db_->collection("groups");
    ListenerRegistration first =
        groups.listen(&removed.context, [&](const QuerySnapshot& s) { removed.received.push_back(s); });
    ListenerRegistration second =
        groups.listen(&kept.context, [&](const QuerySnapshot& s) { kept.received.push_back(s); });
    ListenerRegistration third = groups.listen(doomed.get(), [&](const QuerySnapshot&) { ++doomedCalls; });
    ASSERT_TRUE(removed.waitFor(1));
    ASSERT_TRUE(kept.waitFor(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doomedCalls == 1; }, 5000));

    first.remove();
    EXPECT_FALSE(first.active());
    doomed.reset();
    db_->doc("groups/g1").set(asMember({{"name", "Flat"}}));
    // The kept listener hears of the same commit, so its second delivery shows that the change has
    // gone out. The events run after it give a stray call to the other two the chance to arrive
    // and be counted.
    ASSERT_TRUE(kept.waitFor(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(removed.received.size(), 1u);
    EXPECT_EQ(doomedCalls, 1);
    third.remove();  // after its context is gone: harmless
}

TEST_P(DocumentStoreCasesTest, ClosingTheStoreEndsItsLiveReads) {
    Deliveries<DocumentSnapshot> seen;
    ListenerRegistration registration =
        db_->doc("groups/g1").listen(&seen.context, [&](const DocumentSnapshot& s) {
            seen.received.push_back(s);
        });
    // No events run between the listen and the closing of the store, so neither the first state
    // nor this change can have reached the callback yet.
    db_->doc("groups/g1").set(asMember({{"name", "Flat"}}));
    db_.reset();  // joins the watcher; what it posted is still queued, as no events ran yet
    // Runs what was still in the queue. Closing the store has to make those calls do nothing, or
    // the callback would be called for a store that is gone.
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.received.empty());

    // Another store on the same file changes the document: the closed one delivers nothing more.
    auto other = backend_->open(clock_);
    Deliveries<DocumentSnapshot> fresh;
    ListenerRegistration watching =
        other->doc("groups/g1").listen(&fresh.context, [&](const DocumentSnapshot& s) {
            fresh.received.push_back(s);
        });
    other->doc("groups/g1").set(asMember({{"name", "Changed"}}));
    // Waits for the content and not for a count, since the first delivery may show the group
    // before or after the write.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !fresh.received.empty() && fresh.received.back().data().value("name") == Value("Changed");
        },
        5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.received.empty());
    // The registration has outlived its store, and ending it then must still work.
    registration.remove();
}

TEST_P(DocumentStoreCasesTest, LiveDocumentReportsDamagedRowToItsErrorHandler) {
    SKIP_BEHIND_SERVER("only a local store file can be damaged behind the store's back");
    db_->doc("groups/g1").set(asMember({{"name", "Flat"}}));
    Deliveries<DocumentSnapshot> seen;
    ListenerRegistration registration =
        db_->doc("groups/g1")
            .listen(
                &seen.context, [&](const DocumentSnapshot& s) { seen.received.push_back(s); },
                [&](const StoreError& error) { seen.errors.push_back(error.code()); });
    // The good state has to arrive first, so that the damage counts as a change to a document
    // already delivered.
    ASSERT_TRUE(seen.waitFor(1));
    backend_->damageAndAnnounce("groups/g1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.errors.empty(); }, 5000));
    EXPECT_EQ(seen.errors[0], QStringLiteral("data-loss"));
    // An error does not end the live read. Once a full set has replaced the damaged content, the
    // same listener gets the document again as its second delivery.
    db_->doc("groups/g1").set(asMember({{"name", "Repaired"}}));
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.received[1].data().value("name"), Value("Repaired"));
}

TEST_P(DocumentStoreCasesTest, WritersOnManyThreadsLoseNoUpdate) {
    db_->doc("groups/g1").set({{"members", ValueList{me_}}});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the threads run; the rest is captured by
        // reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // A union reads the list and writes it back, and each of the 100 values is added
                // just once. If those two steps were not one unit, two threads could start from
                // the same list and one of the values would be lost.
                db_->doc("groups/g1")
                    .update({{"members", Value::arrayUnion({QStringLiteral("u%1-%2").arg(t).arg(i)})}});
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(db_->doc("groups/g1").get().data().value("members").toList().size(),
              101u);  // the writer and 100 more
}

TEST_P(DocumentStoreCasesTest, ReadersOnManyThreadsSeeCommittedData) {
    ownGroups({"g1"});
    for (int i = 0; i < 20; ++i)
        db_->doc(QStringLiteral("groups/g1/expenses/e%1").arg(i, 2, 10, QLatin1Char('0'))).set({{"i", i}});
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                // A result counts only if it holds all 20 documents. The threads just add to an
                // atomic counter, and the check is made on the main thread: 4 threads with 20
                // rounds each make 80.
                if (db_->collection("groups/g1/expenses").get().size() == 20) ++good;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 80);
}

// What a bulk read handed over, as "parent/id=title" in the order the parts joined give it.
QStringList bulkRows(const std::map<std::size_t, QStringList>& parts) {
    // The map goes through the parts by number, so the order in which they were finished does not
    // show in the result.
    QStringList rows;
    for (const auto& [part, partRows] : parts) rows << partRows;
    return rows;
}

QString bulkRowText(const DocumentDatabase::StoredRow& row) {
    // A bulk read hands over the stored bytes as they are, so decoding is up to the reader. The
    // text returned is a copy and does not refer to the row any more.
    const ValueMap data = DocumentCodec::decode(row.bytes, row.size);
    return QString::fromUtf8(row.parent) + QLatin1Char('/') + QString::fromUtf8(row.id) + QLatin1Char('=') +
           data.value(QStringLiteral("title")).toString();
}

void writeExpenseTree(DocumentDatabase& db) {
    // Expenses and splits are written out of id order, so that sorted output can only come from
    // the read itself.
    db.doc("groups/g1/expenses/e2").set({{"title", "Taxi"}});
    db.doc("groups/g1/expenses/e1").set({{"title", "Dinner"}});
    db.doc("groups/g1/expenses/e1/splits/s2").set({{"title", "Bob"}});
    db.doc("groups/g1/expenses/e1/splits/s1").set({{"title", "Ann"}});
    db.doc("groups/g1/expenses/e2/splits/s3").set({{"title", "Cy"}});
    // Written and then removed, so that a bulk read which still gave a deleted document would show
    // it as "Gone".
    db.doc("groups/g1/expenses/e3").set({{"title", "Gone"}});
    db.doc("groups/g1/expenses/e3").remove();
    // Beside the collection, or only sharing the start of its path: never part of its tree.
    db.doc("groups/g1/payments/p1").set({{"title", "Paid"}});
    db.doc("groups/g1/expenses2/x1").set({{"title", "Other"}});
    db.doc("groups/g2/expenses/e9").set({{"title", "Elsewhere"}});
}

TEST_P(DocumentStoreCasesTest, ABulkTreeReadGivesTheCollectionThenEverythingBelowItInOrder) {
    ownGroups({"g1", "g2"});
    writeExpenseTree(*db_);

    // Parts may be read on different threads at the same time, so the callbacks lock this before
    // they touch either map.
    std::mutex mutex;
    std::map<std::size_t, QStringList> parts;
    std::map<std::size_t, int> done;
    const std::size_t count = db_->readCollectionTree(
        "groups/g1/expenses",
        [&](std::size_t part) -> DocumentDatabase::RowReader {
            {
                std::lock_guard lock(mutex);
                // Makes an entry even for a part that turns out to have no rows. Without it the
                // number of parts would not match the count returned.
                parts[part];
            }
            return [&, part](const DocumentDatabase::StoredRow& row) {
                // Decoding happens before the lock is taken, so only the appending has to wait for
                // other parts.
                const QString text = bulkRowText(row);
                std::lock_guard lock(mutex);
                parts[part] << text;
            };
        },
        [&](std::size_t part) {
            std::lock_guard lock(mutex);
            ++done[part];
        });

    EXPECT_EQ(count, parts.size());
    ASSERT_FALSE(parts.empty());
    // The collection's own documents make up part 0, and what lies below them comes in the parts
    // after it. A caller can rely on that to treat the two apart.
    EXPECT_EQ(parts.at(0), (QStringList{"groups/g1/expenses/e1=Dinner", "groups/g1/expenses/e2=Taxi"}));
    EXPECT_EQ(bulkRows(parts),
              (QStringList{"groups/g1/expenses/e1=Dinner", "groups/g1/expenses/e2=Taxi",
                           "groups/g1/expenses/e1/splits/s1=Ann", "groups/g1/expenses/e1/splits/s2=Bob",
                           "groups/g1/expenses/e2/splits/s3=Cy"}));
    // Each part has to be reported as finished once. One that never was reads as 0 here, because
    // the lookup adds a missing entry with that value.
    for (const auto& [part, rows] : parts) EXPECT_EQ(done[part], 1) << "part " << part;
}

TEST_P(DocumentStoreCasesTest, ABulkReadOfOneCollectionGivesItsDocumentsInIdOrder) {
    ownGroups({"g1", "g2"});
    writeExpenseTree(*db_);

    QStringList rows;
    // Gives back the number of rows, whereas the tree read returns the number of parts. The rows
    // are collected without a lock, so this read must call its reader for one row at a time.
    const std::size_t count = db_->readCollection(
        "groups/g1/expenses", [&](const DocumentDatabase::StoredRow& row) { rows << bulkRowText(row); });

    EXPECT_EQ(rows, (QStringList{"groups/g1/expenses/e1=Dinner", "groups/g1/expenses/e2=Taxi"}));
    EXPECT_EQ(count, 2u);
}

TEST_P(DocumentStoreCasesTest, ABulkReadOfAnEmptyCollectionGivesNothing) {
    ownGroups({"g1", "g2"});
    writeExpenseTree(*db_);

    QStringList rows;
    // The callback for finished parts is optional and left out here. A collection that never
    // existed is no error, neither for the tree nor for the single collection.
    db_->readCollectionTree("groups/g3/expenses", [&](std::size_t) -> DocumentDatabase::RowReader {
        return [&](const DocumentDatabase::StoredRow& row) { rows << bulkRowText(row); };
    });
    db_->readCollection("groups/g3/expenses",
                        [&](const DocumentDatabase::StoredRow& row) { rows << bulkRowText(row); });

    EXPECT_TRUE(rows.isEmpty()) << rows.join(", ").toStdString();
}

TEST_P(DocumentStoreCasesTest, AReaderThatThrowsEndsTheBulkReadWithItsError) {
    ownGroups({"g1", "g2"});
    writeExpenseTree(*db_);

    EXPECT_EQ(errorCode([&] {
                  // The reader throws on its first row although there are two. The error has to
                  // reach the caller with its own code, neither swallowed nor turned into another,
                  // so that a reader can stop a long read this way.
                  db_->readCollection("groups/g1/expenses", [](const DocumentDatabase::StoredRow&) {
                      throw StoreError(QStringLiteral("cancelled"), QStringLiteral("enough"));
                  });
              }),
              "cancelled");
}

}  // namespace
