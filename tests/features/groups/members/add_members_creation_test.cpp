/*
 * Calls AddMembersCreation::createNewMembers directly, without a screen, to check what is left in
 * the store when a group cannot take a new guest. Creating a guest touches two documents, the user
 * and the group, so a failure of the second must not leave the first behind.
 */
#include "features/groups/members/add_members_creation.h"
#include "features/groups/members/group_members_test_world.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupMembersWorld;

class AddMembersCreationTest : public ::testing::Test {
  protected:
    // Runs before a test installs its write failure, so creating the group is not counted there.
    void SetUp() override { w_.addGroup(QStringLiteral("g1"), {w_.me}); }

    // Every user document carrying this name.
    int usersNamed(const QString& name) const {
        return static_cast<int>(w_.store->collection(QStringLiteral("users"))
                                    .whereEqualTo(QStringLiteral("displayName"), name)
                                    .get()
                                    .size());
    }

    GroupMembersWorld w_;
};

TEST_F(AddMembersCreationTest, AnEntryWhoseGroupCannotBeWrittenLeavesNoGuestBehind) {
    // The group refuses Lee's addition only: Lee must not stay as a guest outside every group.
    auto groupWrites = std::make_shared<std::atomic<int>>(0);
    // The counter rises only for writes to this group: Sam's is the first, Lee's the second and
    // refused, Kim's the third. It sits behind a shared pointer because an atomic cannot be
    // copied, and copies of the lambda must count together.
    w_.db->failWrites([groupWrites](const WriteOperation& write) {
        return write.documentPath == QStringLiteral("groups/g1") && ++*groupWrites == 2;
    });
    const GuestCreationResult result = AddMembersCreation::createNewMembers(
        w_.services(), QStringLiteral("g1"),
        {GuestEntry{QStringLiteral("Sam"), {}},
         GuestEntry{QStringLiteral("Lee"), QStringLiteral("lee@example.com")},
         GuestEntry{QStringLiteral("Kim"), {}}});

    EXPECT_EQ(result.message(), QStringLiteral("2 added. Failed: Lee"));
    EXPECT_EQ(usersNamed(QStringLiteral("Lee")), 0);
    const QStringList members = w_.group(QStringLiteral("g1")).value("members").toStringList();
    // The signed-in user comes first, then Sam and Kim in the order they were entered; one failure
    // does not stop the entries after it.
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(w_.user(members[1]).value("displayName").toString(), QStringLiteral("Sam"));
    EXPECT_EQ(w_.user(members[2]).value("displayName").toString(), QStringLiteral("Kim"));
}

TEST_F(AddMembersCreationTest, AGroupThatIsGoneTakesNobody) {
    const GuestCreationResult result = AddMembersCreation::createNewMembers(
        w_.services(), QStringLiteral("gone"),
        {GuestEntry{QStringLiteral("Sam"), QStringLiteral("sam@example.com")}});
    EXPECT_EQ(result.message(), QStringLiteral("0 added. Failed: Sam"));
    // Nobody was added, so the screen has to stay open.
    EXPECT_FALSE(result.closesScreen());
    EXPECT_EQ(usersNamed(QStringLiteral("Sam")), 0);
}

}  // namespace
}  // namespace quorvel
