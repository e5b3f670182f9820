/*
 * Checks how the client store judges writes and reads before or without the server's answer.
 * Writes outside the account's rights must throw from the call itself and leave no trace in the
 * queue or the local copy, while allowed ones must pass both the local check and the server. The
 * tests share a world with two accounts, Gina and Hal, and a group of Hal's that is on the server
 * before a test body starts. Most tests write, wait for `pendingCount` to reach zero, and then
 * look at `rejectedBatches` and the server's copy, because a commit that returns has only been
 * queued.
 */
#include "shared/store/remote/remote_document_store.h"
#include "shared/store/value_json.h"

#include "remote_store_world.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using remotetest::Account;
using remotetest::RemoteStoreWorld;

constexpr int kWaitMs = 30000;

class RemoteStorePrecheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.server().start();
        gina_ = world_.signUp(QStringLiteral("gina"));
        hal_ = world_.signUp(QStringLiteral("hal"));
        // Hal's own group, which Gina is not in.
        auto hal = world_.open(hal_);
        hal->doc(QStringLiteral("groups/hals")).set(group(QStringLiteral("Hal's"), {hal_.uid}));
        // The group must be on the server before Hal's store goes out of scope; otherwise the
        // tests would run against a group that does not exist yet.
        ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
    }

    // Builds the smallest group used here. The member list decides who is in it, so each caller
    // names the members itself.
    static ValueMap group(const QString& name, const QStringList& members) {
        return ValueMap{{QStringLiteral("name"), name}, {QStringLiteral("members"), Value(members)}};
    }

    RemoteStoreWorld world_;
    Account gina_;
    Account hal_;
};

TEST_F(RemoteStorePrecheckTest, AWriteTheServerWouldRefuseFailsAtOnceAndIsNotQueued) {
    auto gina = world_.open(gina_);
    const QString halUser = QStringLiteral("users/") + hal_.uid;
    // Each row is one batch, committed as a whole. The last row mixes a write to Gina's own user
    // document with a payment in Hal's group, to show that one refused write holds back the
    // allowed one too.
    const struct {
        const char* what;
        std::vector<WriteOperation> writes;
    } refused[] = {
        {"an expense in a group she is not in",
         {{WriteOperation::Kind::Set,
           QStringLiteral("groups/hals/expenses/e1"),
           {{QStringLiteral("title"), Value(QStringLiteral("Taxi"))}}}}},
        {"removing a group she is not in",
         {{WriteOperation::Kind::Delete, QStringLiteral("groups/hals"), {}}}},
        {"another user's notifications",
         {{WriteOperation::Kind::Set,
           halUser + QStringLiteral("/notifications/n1"),
           {{QStringLiteral("title"), Value(QStringLiteral("Hi"))}}}}},
        {"a collection no rule allows",
         {{WriteOperation::Kind::Set,
           QStringLiteral("secrets/s1"),
           {{QStringLiteral("x"), Value(qint64(1))}}}}},
        {"an allowed write alongside a refused one",
         {{WriteOperation::Kind::Set,
           QStringLiteral("users/") + gina_.uid,
           {{QStringLiteral("name"), Value(QStringLiteral("Gina"))}}},
          {WriteOperation::Kind::Set,
           QStringLiteral("groups/hals/payments/p1"),
           {{QStringLiteral("amount"), Value(qint64(5))}}}}},
    };
    for (const auto& c : refused) {
        try {
            gina->commit(c.writes);
            // Records the failure without leaving the test, so the remaining rows are still tried.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("permission-denied")) << c.what;
        }
        // Checked after every row, so a batch left in the queue is blamed on the row that put it
        // there.
        EXPECT_EQ(gina->pendingCount(), 0) << c.what;
        // Looks at every document the batch named. For the mixed row this includes Gina's own user
        // document, which must not have been written locally although she may write it.
        for (const WriteOperation& write : c.writes)
            EXPECT_FALSE(gina->doc(write.documentPath).get().exists())
                << c.what << ": " << write.documentPath.toStdString();
    }
    // No refusal from the server may be recorded either: the error must have come from the call,
    // not from a queued batch that was turned down later.
    EXPECT_TRUE(gina->rejectedBatches().empty());
}

// The counterpart of the refusals: a local check that is too strict would throw here, and one that
// is looser than the server would show up in `rejectedBatches`.
TEST_F(RemoteStorePrecheckTest, WritesTheRulesAllowAreQueuedAsBefore) {
    auto gina = world_.open(gina_);
    // Her own group, created with herself in it, and in a later batch an expense in it (the first batch is
    // still unsent, and counts).
    gina->doc(QStringLiteral("groups/ginas")).set(group(QStringLiteral("Gina's"), {gina_.uid}));
    gina->doc(QStringLiteral("groups/ginas/expenses/e1"))
        .set({{QStringLiteral("title"), Value(QStringLiteral("Bread"))}});
    // Her own user document, and a pending guest added to her group in the same batch.
    gina->doc(QStringLiteral("users/") + gina_.uid)
        .set({{QStringLiteral("name"), Value(QStringLiteral("Gina"))}});
    // The guest's document and the membership go into one batch, so the check has to accept them
    // together, with the group itself created only a few writes earlier.
    WriteBatch guest = gina->batch();
    guest.set(gina->doc(QStringLiteral("users/guest1")),
              {{QStringLiteral("isPending"), Value(true)},
               {QStringLiteral("emailNormalised"), Value(QStringLiteral("ivy@example.com"))}});
    guest.update(gina->doc(QStringLiteral("groups/ginas")),
                 {{QStringLiteral("members"), Value::arrayUnion({Value(QStringLiteral("guest1"))})}});
    guest.commit();

    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    EXPECT_TRUE(gina->rejectedBatches().empty());
    // Read back from the server, since Gina's own store would show these documents from her local
    // copy as well.
    EXPECT_TRUE(world_.serverCopy(gina_, QStringLiteral("groups/ginas/expenses/e1")).has_value());
    EXPECT_TRUE(world_.serverCopy(gina_, QStringLiteral("users/guest1")).has_value());
}

// Two programs of one account, `desk` and `laptop`, have separate cache files and meet only
// through the server.
TEST_F(RemoteStorePrecheckTest, AGuestAddedOnAnotherComputerCanBeEditedHere) {
    auto desk = world_.open(gina_);
    desk->doc(QStringLiteral("groups/ginas")).set(group(QStringLiteral("Gina's"), {gina_.uid}));
    WriteBatch guest = desk->batch();
    guest.set(desk->doc(QStringLiteral("users/guest1")),
              {{QStringLiteral("isPending"), Value(true)},
               {QStringLiteral("displayName"), Value(QStringLiteral("Ivy"))},
               {QStringLiteral("emailNormalised"), Value(QStringLiteral("ivy@example.com"))},
               {QStringLiteral("invitedToGroups"), Value(QStringList{QStringLiteral("ginas")})}});
    guest.update(desk->doc(QStringLiteral("groups/ginas")),
                 {{QStringLiteral("members"), Value::arrayUnion({Value(QStringLiteral("guest1"))})}});
    guest.commit();
    // The laptop can learn of the group and the guest only after the desk's batches have arrived.
    ASSERT_TRUE(waitUntil([&] { return desk->pendingCount() == 0; }, kWaitMs));

    // Her laptop never held the guest's document: renaming the guest there still works and reaches the
    // server.
    auto laptop = world_.open(gina_, QStringLiteral("laptop"));
    // Waits until the laptop has pulled the group, so that the rename is tried on a store that has
    // synchronised and not on an empty one.
    ASSERT_TRUE(
        waitUntil([&] { return laptop->doc(QStringLiteral("groups/ginas")).get().exists(); }, kWaitMs));
    laptop->doc(QStringLiteral("users/guest1"))
        .update({{QStringLiteral("displayName"), Value(QStringLiteral("Ivy B."))}});
    ASSERT_TRUE(waitUntil([&] { return laptop->pendingCount() == 0; }, kWaitMs));
    EXPECT_TRUE(laptop->rejectedBatches().empty());
    const auto copy = world_.serverCopy(gina_, QStringLiteral("users/guest1"));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(ValueJson::decodeMap(*copy).value(QStringLiteral("displayName")).toString(),
              QStringLiteral("Ivy B."));
    // The rename sent only `displayName`. If it had replaced the document instead of changing one
    // field, the address set on the desk would be gone.
    EXPECT_EQ(ValueJson::decodeMap(*copy).value(QStringLiteral("emailNormalised")).toString(),
              QStringLiteral("ivy@example.com"));

    // A guest that exists nowhere is not found, as before.
    EXPECT_THROW(laptop->doc(QStringLiteral("users/nobody"))
                     .update({{QStringLiteral("displayName"), Value(QStringLiteral("X"))}}),
                 StoreError);
}

// The order of steps matters: Gina reads Hal's document while the server runs, and the offline
// part later relies on that read.
TEST_F(RemoteStorePrecheckTest, PeopleAreFoundOnTheServerAndOnlyThere) {
    auto hal = world_.open(hal_);
    hal->doc(QStringLiteral("users/") + hal_.uid)
        .set({{QStringLiteral("name"), Value(QStringLiteral("Hal"))},
              {QStringLiteral("emailNormalised"), Value(QStringLiteral("hal@example.com"))}});
    // The search is answered by the server, so Hal's document has to be there first.
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));

    auto gina = world_.open(gina_);
    const QuerySnapshot found =
        gina->collection(QStringLiteral("users"))
            .whereStartsWith(QStringLiteral("emailNormalised"), QStringLiteral("hal@"))
            .limit(20)
            .get();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.docs.front().id(), hal_.uid);
    EXPECT_EQ(found.docs.front().get(QStringLiteral("name")).toString(), QStringLiteral("Hal"));

    // Another member's user document is read from the server, though it is not in her copy.
    const DocumentSnapshot halDoc = gina->doc(QStringLiteral("users/") + hal_.uid).get();
    ASSERT_TRUE(halDoc.exists());
    EXPECT_EQ(halDoc.get(QStringLiteral("name")).toString(), QStringLiteral("Hal"));

    // Offline: the search fails clearly; the user read earlier still answers; an unknown one is no proof
    // that the person does not exist.
    world_.server().kill();
    try {
        gina->collection(QStringLiteral("users"))
            .whereStartsWith(QStringLiteral("emailNormalised"), QStringLiteral("hal@"))
            .get();
        FAIL() << "searched offline";
    } catch (const StoreError& error) {
        // An offline search has to throw with this code. An empty result would look as if no such
        // person existed.
        EXPECT_EQ(error.code(), QStringLiteral("unavailable"));
        EXPECT_TRUE(error.message().contains(QStringLiteral("connection to the server")))
            << error.message().toStdString();
    }
    // Succeeds without a server only because the same document was fetched before the kill.
    EXPECT_TRUE(gina->doc(QStringLiteral("users/") + hal_.uid).get().exists());
    EXPECT_THROW(gina->doc(QStringLiteral("users/someoneelse")).get(), StoreError);
}

}  // namespace
}  // namespace quorvel
