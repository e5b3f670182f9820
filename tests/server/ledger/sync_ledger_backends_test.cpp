// The server's ledger on each of its backends, in the server's own process: the embedded store's file and a
// fresh PostgreSQL database.
#include "postgres_sync_ledger.h"

#include "shared/store/postgres/postgres_document_store.h"
#include "shared/store/postgres/postgres_test_database.h"
#include "shared/store/sqlite_document_store.h"
#include "sync_ledger.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace quorvel {
namespace {

// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the pointer, so nothing here may delete it.
const auto* const kCluster =
    ::testing::AddGlobalTestEnvironment(new quorvel::testing::PostgresClusterEnvironment);

// A ledger and, beside it, the document store another program would open on the same data.
struct LedgerWorld {
    std::shared_ptr<SyncLedgerBase> ledger;
    // Lets a test see what a commit really stored without asking the ledger, and so without naming
    // an account.
    std::shared_ptr<DocumentDatabase> documents;
};

// Owns the storage beneath a LedgerWorld and has to outlive the world it opened.
class LedgerBackend {
  public:
    virtual ~LedgerBackend() = default;
    virtual LedgerWorld open() = 0;
};

class SqliteLedgerBackend : public LedgerBackend {
  public:
    LedgerWorld open() override {
        // EXPECT rather than ASSERT, since the fatal macros need a function that returns void.
        EXPECT_TRUE(folder_.isValid());
        const QString path = folder_.filePath(QStringLiteral("quorvel.db"));
        auto store = SqliteDocumentStore::open(path);
        // The file is opened twice, so the ledger and the test read and write through separate
        // stores and meet only in the data on disk.
        return {std::make_shared<SyncLedger>(store), SqliteDocumentStore::open(path)};
    }

  private:
    QTemporaryDir folder_;
};

class PostgresLedgerBackend : public LedgerBackend {
  public:
    LedgerWorld open() override {
        // The database has to exist before the ledger and the document store connect to it by its
        // conninfo.
        database_.create();
        auto ledger = std::make_shared<server::PostgresSyncLedger>(database_.conninfo());
        return {ledger, PostgresDocumentStore::open(database_.conninfo())};
    }

  private:
    quorvel::testing::PostgresTestDatabase database_;
};

struct BackendParam {
    const char* name;
    // A factory rather than an instance, so each test gets a backend of its own with empty
    // storage.
    std::function<std::unique_ptr<LedgerBackend>()> make;
    friend void PrintTo(const BackendParam& param, std::ostream* out) { *out << param.name; }
};

class SyncLedgerBackendsTest : public ::testing::TestWithParam<BackendParam> {
  protected:
    void SetUp() override {
        backend_ = GetParam().make();
        // A fatal failure inside open() would only leave the helper that raised it; the macro
        // makes it end SetUp too, and the test body is then skipped.
        ASSERT_NO_FATAL_FAILURE(world_ = backend_->open());
        // ledger() dereferences this pointer unchecked.
        ASSERT_TRUE(world_.ledger);
    }
    void TearDown() override {
        // The ledger and the store go first, because they still use the folder or database that
        // the backend removes when it is destroyed.
        world_ = {};
        backend_.reset();
    }

    SyncLedgerBase& ledger() { return *world_.ledger; }

    // Leaves the preconditions empty; tests that need some add them to the returned batch. The id
    // is the client's mutation number, which the tests raise by one for each batch a client sends.
    static SyncLedgerBase::Batch batch(const QString& uid, const QString& client, qint64 id,
                                       std::vector<WriteOperation> writes) {
        SyncLedgerBase::Batch b;
        b.uid = uid;
        b.clientId = client;
        b.mutationId = id;
        b.writes = std::move(writes);
        return b;
    }
    static WriteOperation set(const QString& path, ValueMap data) {
        return WriteOperation{WriteOperation::Kind::Set, path, std::move(data)};
    }
    static WriteOperation remove(const QString& path) {
        return WriteOperation{WriteOperation::Kind::Delete, path, {}};
    }
    // The member list decides who may read and write the group and what lies beneath it, so the
    // tests change access by writing this document.
    static ValueMap group(const QStringList& members) {
        return ValueMap{{QStringLiteral("members"), Value(members)}};
    }

    std::unique_ptr<LedgerBackend> backend_;
    LedgerWorld world_;
};

TEST_P(SyncLedgerBackendsTest, ClientIdsBelongToOneAccount) {
    // The first commit ties the client id "pc" to Ann.
    EXPECT_EQ(ledger()
                  .commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 1,
                                {set(QStringLiteral("groups/g1"), group({QStringLiteral("ann")}))}))
                  .httpStatus,
              200);
    try {
        // The batch has no writes, so only the client id can be the reason for the refusal. It
        // arrives as an exception, whereas a refused write or precondition comes back as a result
        // with its httpStatus set.
        ledger().commit(batch(QStringLiteral("bob"), QStringLiteral("pc"), 1, {}));
        ADD_FAILURE() << "another account's client id was accepted";
    } catch (const SyncLedgerBase::Refusal& refusal) {
        EXPECT_EQ(refusal.httpStatus(), 403);
    }
}

TEST_P(SyncLedgerBackendsTest, PreconditionsMayNameOnlyReadableDocuments) {
    ledger().commit(batch(QStringLiteral("bob"), QStringLiteral("bob-pc"), 1,
                          {set(QStringLiteral("groups/b"), group({QStringLiteral("bob")}))}));
    ledger().commit(batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 1,
                          {set(QStringLiteral("groups/a"), group({QStringLiteral("ann")}))}));
    // Probing whether Bob's group changed is refused like reading it.
    SyncLedgerBase::Batch probe = batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 2,
                                        {set(QStringLiteral("groups/a/expenses/e"), {})});
    // Bob's group was written by a single first commit, just like Ann's, whose stamp is 1. The
    // refusal is therefore about who may read the group and not about a wrong number.
    probe.preconditions.push_back({QStringLiteral("groups/b"), 1});
    EXPECT_EQ(ledger().commit(probe).httpStatus, 403);
    EXPECT_FALSE(world_.documents->doc(QStringLiteral("groups/a/expenses/e")).get().exists());
    // One based on an older stamp of her own group is refused as changed, and writes nothing either.
    SyncLedgerBase::Batch stale = batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 3,
                                        {set(QStringLiteral("groups/a/expenses/e"), {})});
    // Ann's group has stamp 1, so 7 does not match. She may read the group, which is why the
    // answer is 409 and not 403.
    stale.preconditions.push_back({QStringLiteral("groups/a"), 7});
    EXPECT_EQ(ledger().commit(stale).httpStatus, 409);
    EXPECT_FALSE(world_.documents->doc(QStringLiteral("groups/a/expenses/e")).get().exists());
    SyncLedgerBase::Batch fair = batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 4,
                                       {set(QStringLiteral("groups/a/expenses/e"), {})});
    // The matching stamp is 1 although Bob's commit came before Ann's, so stamps are not counted
    // across the whole ledger. The same write now goes through, which shows that the preconditions
    // alone stopped the two earlier tries.
    fair.preconditions.push_back({QStringLiteral("groups/a"), 1});
    EXPECT_EQ(ledger().commit(fair).httpStatus, 200);
    EXPECT_TRUE(world_.documents->doc(QStringLiteral("groups/a/expenses/e")).get().exists());
}

TEST_P(SyncLedgerBackendsTest, DeletionLeavesAMarkerForClientsThatHadTheDocument) {
    ledger().commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 1,
                          {set(QStringLiteral("groups/g1"), group({QStringLiteral("ann")})),
                           set(QStringLiteral("groups/g1/expenses/e1"), {{QStringLiteral("a"), 1}})}));
    // A pull with an empty cursor starts from the beginning; the cursor it returns marks what this
    // client has already seen.
    const SyncLedgerBase::Cursor cursor = ledger().pull(QStringLiteral("ann"), {}).cursor;
    ledger().commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 2,
                          {remove(QStringLiteral("groups/g1/expenses/e1"))}));

    const SyncLedgerBase::PullResult changed = ledger().pull(QStringLiteral("ann"), cursor);
    // The group document has not changed since the cursor and is not sent again. The check is
    // fatal because the next lines read element 0.
    ASSERT_EQ(changed.documents.size(), 1u);
    EXPECT_EQ(changed.documents[0].path, QStringLiteral("groups/g1/expenses/e1"));
    // A document without data is the deletion marker.
    EXPECT_FALSE(changed.documents[0].data.has_value());
    // The first batch wrote two documents and the deletion still gets 2, so the number goes up per
    // commit and not per document.
    EXPECT_EQ(changed.documents[0].seq, 2);
    // A client starting afresh gets no marker for what it never had.
    for (const auto& document : ledger().pull(QStringLiteral("ann"), {}).documents)
        EXPECT_TRUE(document.data.has_value());

    // Removing Ann from the group takes the scope away from her next pull.
    ledger().commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 3,
                          {set(QStringLiteral("groups/g1"), group({QStringLiteral("bob")}))}));
    // Ann was still a member when she wrote the list naming only Bob, so that commit was hers to
    // make. Her next pull names the lost group by its scope, "g:" followed by the group id, which
    // tells the client to drop what it holds of it.
    EXPECT_EQ(ledger().pull(QStringLiteral("ann"), changed.cursor).removed,
              QStringList{QStringLiteral("g:g1")});
}

TEST_P(SyncLedgerBackendsTest, AGroupIdIsTakenAgainOnlyByAMemberOfTheDeletedGroup) {
    ledger().commit(batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 1,
                          {set(QStringLiteral("groups/g1"), group({QStringLiteral("ann")}))}));
    ledger().commit(
        batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 2, {remove(QStringLiteral("groups/g1"))}));
    // The group no longer exists, yet its id stays bound to its last members. Eve uses a client id
    // of her own, so the 403 can only come from the group id.
    EXPECT_EQ(ledger()
                  .commit(batch(QStringLiteral("eve"), QStringLiteral("eve-pc"), 1,
                                {set(QStringLiteral("groups/g1"), group({QStringLiteral("eve")}))}))
                  .httpStatus,
              403);
    // The same write by Ann succeeds because she belonged to the group when it was deleted.
    EXPECT_EQ(ledger()
                  .commit(batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 3,
                                {set(QStringLiteral("groups/g1"), group({QStringLiteral("ann")}))}))
                  .httpStatus,
              200);
    // A fresh id is anyone's.
    EXPECT_EQ(ledger()
                  .commit(batch(QStringLiteral("eve"), QStringLiteral("eve-pc"), 2,
                                {set(QStringLiteral("groups/g2"), group({QStringLiteral("eve")}))}))
                  .httpStatus,
              200);
}

TEST_P(SyncLedgerBackendsTest, DocumentsTheLedgerWritesAreInTheStoresOrderedReads) {
    const QString expenses = QStringLiteral("groups/g1/expenses");
    ledger().commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 1,
                          {set(QStringLiteral("groups/g1"), group({QStringLiteral("ann")})),
                           set(expenses + QStringLiteral("/a"), {{QStringLiteral("amount"), 5}})}));
    // The store starts keeping the field in order the first time an ordered, limited read asks for it.
    const auto newest = [&] {
        QStringList ids;
        for (const DocumentSnapshot& doc : world_.documents->collection(expenses)
                                               .orderByDescending(QStringLiteral("amount"))
                                               .limit(2)
                                               .get()
                                               .docs)
            ids << doc.id();
        return ids;
    };
    // This read has to come before the next commit: it makes the store start keeping the order, so
    // the later writes must be added to an order that already exists.
    EXPECT_EQ(newest(), QStringList{QStringLiteral("a")});
    ledger().commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 2,
                          {set(expenses + QStringLiteral("/b"), {{QStringLiteral("amount"), 30}}),
                           set(expenses + QStringLiteral("/c"), {{QStringLiteral("amount"), 20}})}));
    // The amounts are now 30, 20 and 5, and the limit of 2 cuts off "a".
    EXPECT_EQ(newest(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    ledger().commit(
        batch(QStringLiteral("ann"), QStringLiteral("pc"), 3, {remove(expenses + QStringLiteral("/b"))}));
    // With "b" gone, "a" moves back within the limit. An entry left behind for "b" would show up
    // here as a wrong or shorter list.
    EXPECT_EQ(newest(), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
}

// Runs each of the tests above once per backend, so both must give the same statuses, stamps and
// orders. The last argument puts the backend's name into the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Backends, SyncLedgerBackendsTest,
    ::testing::Values(BackendParam{"Sqlite", [] { return std::make_unique<SqliteLedgerBackend>(); }},
                      BackendParam{"Postgres", [] { return std::make_unique<PostgresLedgerBackend>(); }}),
    [](const ::testing::TestParamInfo<BackendParam>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
