/*
 * Exercises a sync ledger laid over a document store: who may commit and pull what, and how
 * changes are numbered for clients that catch up later. A commit names an account, a client id and
 * a mutation number, and ends in an HTTP-style status or a thrown refusal. A pull takes the cursor
 * of an earlier pull and returns what changed since, a new cursor and the scopes the account has
 * lost. Groups are the scopes, named "g:" plus the group id, and their members list decides
 * access, so most tests first commit a group and then act on it.
 */
#include "shared/store/sync_ledger.h"

#include "support/record_store_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {
namespace {

class SyncLedgerTest : public RecordStoreFixture {
  protected:
    SyncLedger::Batch batch(const QString& uid, const QString& client, qint64 id,
                            std::vector<WriteOperation> writes) {
        SyncLedger::Batch b;
        b.uid = uid;
        b.clientId = client;
        b.mutationId = id;
        b.writes = std::move(writes);
        return b;
    }
    static WriteOperation set(const QString& path, ValueMap data) {
        return WriteOperation{WriteOperation::Kind::Set, path, std::move(data)};
    }
};

TEST_F(SyncLedgerTest, DocumentsWrittenWithoutTheLedgerAreAdoptedOnOpen) {
    // Written by a tool while no server ran.
    db_->doc(QStringLiteral("groups/g1"))
        .set(ValueMap{{QStringLiteral("members"), Value(QStringList{QStringLiteral("ann")})}});
    db_->doc(QStringLiteral("groups/g1/expenses/e1")).set(ValueMap{{QStringLiteral("amount"), 5}});
    db_->doc(QStringLiteral("groups/g2"))
        .set(ValueMap{{QStringLiteral("members"), Value(QStringList{QStringLiteral("bob")})}});

    SyncLedger ledger(db_);
    EXPECT_TRUE(ledger.isMember(QStringLiteral("g1"), QStringLiteral("ann")));
    EXPECT_FALSE(ledger.isMember(QStringLiteral("g2"), QStringLiteral("ann")));
    const SyncLedger::PullResult pulled = ledger.pull(QStringLiteral("ann"), {});
    QStringList paths;
    for (const auto& document : pulled.documents) paths << document.path;
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("groups/g1"), QStringLiteral("groups/g1/expenses/e1")}));
    // The group and its expense were adopted together and share one step, so the scope stands at 1
    // although it holds two documents.
    EXPECT_EQ(pulled.cursor.scopes.at(QStringLiteral("g:g1")), 1);

    // Reopening adopts nothing twice and keeps the epoch.
    const QString epoch = ledger.epoch();
    // The second ledger runs over the same database. Had it adopted the documents again under new
    // numbers, the pull from the old cursor would return them once more.
    SyncLedger again(db_);
    EXPECT_EQ(again.epoch(), epoch);
    EXPECT_TRUE(again.pull(QStringLiteral("ann"), pulled.cursor).documents.empty());
}

TEST_F(SyncLedgerTest, ClientIdsBelongToOneAccount) {
    SyncLedger ledger(db_);
    const ValueMap group{{QStringLiteral("members"), Value(QStringList{QStringLiteral("ann")})}};
    // This first commit ties the client id "pc" to ann.
    EXPECT_EQ(ledger
                  .commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 1,
                                {set(QStringLiteral("groups/g1"), group)}))
                  .httpStatus,
              200);
    // A try block rather than EXPECT_THROW, because the status carried by the refusal is checked
    // too. The batch has no writes, so nothing but the pairing of account and client id can be at
    // fault.
    try {
        ledger.commit(batch(QStringLiteral("bob"), QStringLiteral("pc"), 1, {}));
        ADD_FAILURE() << "another account's client id was accepted";
    } catch (const SyncLedger::Refusal& refusal) {
        EXPECT_EQ(refusal.httpStatus(), 403);
    }
}

TEST_F(SyncLedgerTest, PreconditionsMayNameOnlyReadableDocuments) {
    SyncLedger ledger(db_);
    ledger.commit(batch(QStringLiteral("bob"), QStringLiteral("bob-pc"), 1,
                        {set(QStringLiteral("groups/b"),
                             {{QStringLiteral("members"), Value(QStringList{QStringLiteral("bob")})}})}));
    ledger.commit(batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 1,
                        {set(QStringLiteral("groups/a"),
                             {{QStringLiteral("members"), Value(QStringList{QStringLiteral("ann")})}})}));
    // Probing whether Bob's group changed is refused like reading it.
    SyncLedger::Batch probe = batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 2,
                                    {set(QStringLiteral("groups/a/expenses/e"), {})});
    // Bob's group has seen one commit, so the number 1 fits its state just as it fits Ann's group
    // below. The 403 thus comes from who is asking, not from a stale number.
    probe.preconditions.push_back({QStringLiteral("groups/b"), 1});
    const SyncLedger::BatchResult result = ledger.commit(probe);
    EXPECT_EQ(result.httpStatus, 403);
    // The write itself lies in Ann's own group; that it is missing shows that a refused
    // precondition stops the whole batch.
    EXPECT_FALSE(db_->doc(QStringLiteral("groups/a/expenses/e")).get().exists());
    // The same write, with a precondition on a group Ann can read, goes through. Its new mutation
    // number keeps the outcome independent of the refused attempt's number 2.
    SyncLedger::Batch fair = batch(QStringLiteral("ann"), QStringLiteral("ann-pc"), 3,
                                   {set(QStringLiteral("groups/a/expenses/e"), {})});
    fair.preconditions.push_back({QStringLiteral("groups/a"), 1});
    EXPECT_EQ(ledger.commit(fair).httpStatus, 200);
}

TEST_F(SyncLedgerTest, DeletionLeavesAMarkerForClientsThatHadTheDocument) {
    SyncLedger ledger(db_);
    const ValueMap group{{QStringLiteral("members"), Value(QStringList{QStringLiteral("ann")})}};
    ledger.commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 1,
                        {set(QStringLiteral("groups/g1"), group),
                         set(QStringLiteral("groups/g1/expenses/e1"), {{QStringLiteral("a"), 1}})}));
    // Taken while the expense still exists, this cursor stands for a client that holds a copy of
    // it.
    const SyncLedger::Cursor cursor = ledger.pull(QStringLiteral("ann"), {}).cursor;
    ledger.commit(
        batch(QStringLiteral("ann"), QStringLiteral("pc"), 2,
              {WriteOperation{WriteOperation::Kind::Delete, QStringLiteral("groups/g1/expenses/e1"), {}}}));

    const SyncLedger::PullResult changed = ledger.pull(QStringLiteral("ann"), cursor);
    // Only the deleted expense comes back; the group document has not changed since the cursor.
    ASSERT_EQ(changed.documents.size(), 1u);
    EXPECT_EQ(changed.documents[0].path, QStringLiteral("groups/g1/expenses/e1"));
    // The marker is an entry with a path and a number but no data. Its number is 2 because the
    // first commit gave both of its documents 1 and the deletion took the next step.
    EXPECT_FALSE(changed.documents[0].data.has_value());
    EXPECT_EQ(changed.documents[0].seq, 2);
    // A client starting afresh gets no marker for what it never had.
    for (const auto& document : ledger.pull(QStringLiteral("ann"), {}).documents)
        EXPECT_TRUE(document.data.has_value());

    // Removing Ann from the group takes the scope away from her next pull.
    ledger.commit(batch(QStringLiteral("ann"), QStringLiteral("pc"), 3,
                        {set(QStringLiteral("groups/g1"),
                             {{QStringLiteral("members"), Value(QStringList{QStringLiteral("bob")})}})}));
    // Ann's own commit drops her from the members, and her next pull names the lost scope under
    // removed instead of leaving it out silently.
    EXPECT_EQ(ledger.pull(QStringLiteral("ann"), changed.cursor).removed,
              QStringList{QStringLiteral("g:g1")});
}

}  // namespace
}  // namespace quorvel
