#include "sync_ledger.h"

#include "support/record_store_fixture.h"

namespace quorvel {
namespace {

// What a tool wrote into the file while no server ran; the rest of the ledger runs on both backends in the
// server's ledger tests.
class SyncLedgerTest : public RecordStoreFixture {};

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
    EXPECT_EQ(pulled.cursor.scopes.at(QStringLiteral("g:g1")), 1);

    // Reopening adopts nothing twice and keeps the epoch.
    const QString epoch = ledger.epoch();
    SyncLedger again(db_);
    EXPECT_EQ(again.epoch(), epoch);
    EXPECT_TRUE(again.pull(QStringLiteral("ann"), pulled.cursor).documents.empty());
}

}  // namespace
}  // namespace quorvel
