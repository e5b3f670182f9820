#include "shared/services/group_repository.h"
#include "shared/store/remote/remote_document_store.h"
#include "shared/store/value_json.h"

#include "remote_store_world.h"
#include "support/wait_until.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

namespace quorvel {
namespace {

using remotetest::Account;
using remotetest::RemoteStoreWorld;

constexpr int kWaitMs = 30000;

// Hal made the group and is its only admin; Gina is a member. Each works through the program's own store.
class RemoteStoreGroupRolesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.server().start();
        gina_ = world_.signUp(QStringLiteral("gina"));
        hal_ = world_.signUp(QStringLiteral("hal"));
        hal = world_.open(hal_);
        hal->doc(kGroup).set({{QStringLiteral("name"), Value(QStringLiteral("Flat"))},
                              {QStringLiteral("members"), Value(QStringList{hal_.uid, gina_.uid})},
                              {QStringLiteral("admins"), Value(QStringList{hal_.uid})},
                              {QStringLiteral("createdBy"), Value(hal_.uid)}});
        hal->doc(kGroup + QStringLiteral("/expenses/e1"))
            .set({{QStringLiteral("title"), Value(QStringLiteral("Rent"))}});
        ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
        gina = world_.open(gina_);
        ASSERT_TRUE(waitUntil([&] { return gina->doc(kGroup).get().exists(); }, kWaitMs));
    }

    // The server's copy of a document, as the account may read it; none when it may not or there is none.
    std::optional<ValueMap> stored(const Account& account, const QString& path) {
        const std::optional<QJsonObject> copy = world_.serverCopy(account, path);
        if (!copy) return std::nullopt;
        return ValueJson::decodeMap(*copy);
    }

    const QString kGroup = QStringLiteral("groups/flat");
    RemoteStoreWorld world_;
    Account gina_;
    Account hal_;
    std::shared_ptr<RemoteDocumentStore> hal;
    std::shared_ptr<RemoteDocumentStore> gina;
};

TEST_F(RemoteStoreGroupRolesTest, TheProgramRefusesAMembersActionsForEveryoneBeforeQueuingThem) {
    GroupRepository groups(gina, nullptr);
    const QString id = QStringLiteral("flat");
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"delete the group", [&] { groups.deleteGroup(id); }},
        {"archive it for everyone", [&] { groups.archiveGroup(id); }},
        {"archive the only admin", [&] { groups.archiveMember(id, hal_.uid); }},
        {"make herself admin", [&] { groups.addAdmin(id, gina_.uid); }},
    };
    for (const auto& [what, write] : refused) {
        try {
            write();
            ADD_FAILURE() << what << ": accepted";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("permission-denied")) << what;
        }
        EXPECT_EQ(gina->pendingCount(), 0) << what;
    }
    const std::optional<ValueMap> group = stored(hal_, kGroup);
    ASSERT_TRUE(group.has_value());
    EXPECT_FALSE(group->value(QStringLiteral("deleted")).toBool());
    EXPECT_FALSE(group->value(QStringLiteral("archived")).toBool());
    EXPECT_EQ(group->value(QStringLiteral("members")).toStringList(), (QStringList{hal_.uid, gina_.uid}));

    // Leaving is hers to do.
    groups.archiveMember(id, gina_.uid);
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    EXPECT_TRUE(gina->rejectedBatches().empty());
    EXPECT_EQ(stored(hal_, kGroup)->value(QStringLiteral("members")).toStringList(), QStringList{hal_.uid});
}

TEST_F(RemoteStoreGroupRolesTest, TheAdminsDeletionIsRestoredWithEverythingInIt) {
    GroupRepository groups(hal, nullptr);
    groups.deleteGroup(QStringLiteral("flat"));
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
    EXPECT_TRUE(stored(gina_, kGroup)->value(QStringLiteral("deleted")).toBool());
    groups.restoreGroup(QStringLiteral("flat"));
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
    EXPECT_TRUE(hal->rejectedBatches().empty());
    EXPECT_FALSE(stored(gina_, kGroup)->contains(QStringLiteral("deleted")));
    EXPECT_TRUE(world_.serverCopy(gina_, kGroup + QStringLiteral("/expenses/e1")).has_value());
}

// Gina's program pulls on its own only every ten minutes here: only the server's poke can make it drop the
// group while the test waits.
TEST_F(RemoteStoreGroupRolesTest, AMemberTakenOutDropsTheGroupOnThePokeOfThatCommit) {
    RemoteDocumentStore::Options slow = RemoteStoreWorld::fastOptions();
    slow.pullInterval = std::chrono::minutes(10);
    gina.reset();
    gina = world_.open(gina_, QStringLiteral("laptop"), slow);
    ASSERT_TRUE(waitUntil([&] { return gina->doc(kGroup).get().exists(); }, kWaitMs));
    std::atomic<bool> told{false};
    gina->setGroupsChangedHandler([&](const QStringList& groupIds) {
        if (groupIds.contains(QStringLiteral("flat"))) told = true;
    });
    // Her stream is open once a change of Hal's reaches her (by a poke: she does not pull on her own).
    hal->doc(kGroup + QStringLiteral("/expenses/e2"))
        .set({{QStringLiteral("title"), Value(QStringLiteral("Gas"))}});
    ASSERT_TRUE(waitUntil([&] { return gina->doc(kGroup + QStringLiteral("/expenses/e2")).get().exists(); },
                          kWaitMs));
    told = false;

    QElapsedTimer taken;
    taken.start();
    GroupRepository(hal, nullptr).removeMember(QStringLiteral("flat"), gina_.uid);
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return !gina->doc(kGroup).get().exists(); }, kWaitMs));
    std::cout << "[ measured ] group dropped " << taken.elapsed() << " ms after the removal was saved\n";
    EXPECT_FALSE(gina->doc(kGroup + QStringLiteral("/expenses/e1")).get().exists());
    // The program is told once the pull that dropped it is in the cache.
    EXPECT_TRUE(waitUntil([&] { return told.load(); }, kWaitMs));
    EXPECT_TRUE(hal->doc(kGroup).get().exists());
}

}  // namespace
}  // namespace quorvel
