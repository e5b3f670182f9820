#include "shared/store/access_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quorvel {
namespace {

// Memberships before the batch, and the touched documents before and after it.
struct RulesWorld {
    std::set<std::pair<QString, QString>> members;  // (group, uid)
    std::map<QString, std::optional<ValueMap>> before, after;

    AccessRules::BatchFacts facts() {
        return AccessRules::BatchFacts{
            [this](const QString& group, const QString& uid) {
                return members.count({group, uid}) > 0;
            },
            [this](const QString& path) { return before.count(path) ? before[path] : std::nullopt; },
            [this](const QString& path) {
                return after.count(path) ? after[path] : (before.count(path) ? before[path] : std::nullopt);
            },
        };
    }
    std::optional<QString> check(const QString& uid, const QStringList& touched) {
        return AccessRules::checkBatch(uid, touched, facts());
    }
};

ValueMap group(const QStringList& members) { return ValueMap{{QStringLiteral("members"), Value(members)}}; }

ValueMap pendingGuest(const QString& invitedTo) {
    return ValueMap{{QStringLiteral("isPending"), true},
                    {QStringLiteral("emailNormalised"), QStringLiteral("guest@example.org")},
                    {QStringLiteral("invitedToGroups"), ValueList{Value(invitedTo)}}};
}

TEST(AccessRulesTest, ScopesAndRulesFollowThePath) {
    struct Case {
        const char* path;
        const char* scope;
        bool hasRule;
    };
    const Case cases[] = {
        {"groups/g1", "g:g1", true},     {"groups/g1/expenses/e1/splits/s1", "g:g1", true},
        {"users/u1", "u:u1", true},      {"users/u1/contacts/c1", "u:u1", true},
        {"netWorthItems/n1", "", false}, {"other/x/groups/g1", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AccessRules::scopeOf(QString::fromLatin1(c.path)), QString::fromLatin1(c.scope));
        EXPECT_EQ(AccessRules::ruleFor(QString::fromLatin1(c.path)) != nullptr, c.hasRule);
    }
}

TEST(AccessRulesTest, ReadsFollowMembershipAndOwnership) {
    const auto member = [](const QString& group, const QString& uid) {
        return group == QLatin1String("g1") && uid == QLatin1String("ann");
    };
    EXPECT_TRUE(AccessRules::canRead(QStringLiteral("ann"), QStringLiteral("groups/g1/expenses/e1"), member));
    EXPECT_FALSE(
        AccessRules::canRead(QStringLiteral("bob"), QStringLiteral("groups/g1/expenses/e1"), member));
    EXPECT_FALSE(AccessRules::canRead(QStringLiteral("ann"), QStringLiteral("groups/g2"), member));
    EXPECT_TRUE(AccessRules::canRead(QStringLiteral("bob"), QStringLiteral("users/ann"), member));
    EXPECT_FALSE(
        AccessRules::canRead(QStringLiteral("bob"), QStringLiteral("users/ann/contacts/c1"), member));
    EXPECT_FALSE(AccessRules::canRead(QString(), QStringLiteral("users/ann"), member));
    EXPECT_FALSE(AccessRules::canRead(QStringLiteral("ann"), QStringLiteral("netWorthItems/n1"), member));
    EXPECT_TRUE(AccessRules::canReadScope(QStringLiteral("ann"), QStringLiteral("g:g1"), member));
    EXPECT_FALSE(AccessRules::canReadScope(QStringLiteral("ann"), QStringLiteral("u:bob"), member));
}

TEST(AccessRulesTest, CreatorMayMakeAGroupOnlyWithThemselvesInIt) {
    RulesWorld world;
    world.after[QStringLiteral("groups/new")] = group({QStringLiteral("ann")});
    world.after[QStringLiteral("groups/new/expenses/e1")] = ValueMap{};
    EXPECT_FALSE(world.check(QStringLiteral("ann"),
                             {QStringLiteral("groups/new"), QStringLiteral("groups/new/expenses/e1")}));
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("groups/new")}));

    // An existing group cannot be taken over by rewriting its member list.
    world.before[QStringLiteral("groups/new")] = group({QStringLiteral("ann")});
    world.members.insert({QStringLiteral("new"), QStringLiteral("ann")});
    world.after[QStringLiteral("groups/new")] = group({QStringLiteral("bob")});
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("groups/new")}));
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("groups/new")}))
        << "a member may change the member list";
}

TEST(AccessRulesTest, PendingGuestNeedsAGroupOfTheCallerInTheSameBatch) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("ann")});
    world.before[QStringLiteral("groups/g1")] = group({QStringLiteral("ann")});
    world.after[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")})) << "alone";

    world.after[QStringLiteral("groups/g1")] = group({QStringLiteral("ann"), QStringLiteral("p1")});
    EXPECT_FALSE(
        world.check(QStringLiteral("ann"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));
    EXPECT_TRUE(
        world.check(QStringLiteral("bob"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));

    // Not pending: a real person's document is theirs alone.
    world.after[QStringLiteral("users/p1")] = ValueMap{{QStringLiteral("displayName"), QStringLiteral("X")}};
    EXPECT_TRUE(
        world.check(QStringLiteral("ann"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));
}

TEST(AccessRulesTest, PendingGuestStaysPendingAndOnlyAMemberOfAllItsGroupsChangesItsAddress) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("ann")});
    world.before[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    ValueMap renamed = pendingGuest(QStringLiteral("g1"));
    renamed.insert(QStringLiteral("displayName"), QStringLiteral("Cleo"));
    world.after[QStringLiteral("users/p1")] = renamed;
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("users/p1")})) << "not invited by bob";

    ValueMap claimed = renamed;
    claimed.insert(QStringLiteral("isPending"), false);
    world.after[QStringLiteral("users/p1")] = claimed;
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));

    // The invitation corrects a guest's address; whoever verifies it takes the guest's places over, so only
    // someone in every group the guest was invited to may change it.
    ValueMap readdressed = renamed;
    readdressed.insert(QStringLiteral("emailNormalised"), QStringLiteral("cleo@example.org"));
    world.after[QStringLiteral("users/p1")] = readdressed;
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("users/p1")}));

    const ValueList both{Value(QStringLiteral("g1")), Value(QStringLiteral("g2"))};
    ValueMap invitedTwice = pendingGuest(QStringLiteral("g1"));
    invitedTwice.insert(QStringLiteral("invitedToGroups"), both);
    world.before[QStringLiteral("users/p1")] = invitedTwice;
    readdressed.insert(QStringLiteral("invitedToGroups"), both);
    world.after[QStringLiteral("users/p1")] = readdressed;
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")})) << "ann is not in g2";
    world.members.insert({QStringLiteral("g2"), QStringLiteral("ann")});
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));

    // Nor may a group the caller is not in be slipped into the list in the same change.
    world.members.erase({QStringLiteral("g2"), QStringLiteral("ann")});
    world.before[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));
    world.before[QStringLiteral("users/p1")] = renamed;
    world.after[QStringLiteral("users/p1")] = renamed;

    world.after[QStringLiteral("users/p1")] = std::nullopt;
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}))
        << "deleting is the server's claim";
}

TEST(AccessRulesTest, AGuestAddedToAnotherGroupOfTheCallerMayBeInvitedThere) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("ann")});
    world.members.insert({QStringLiteral("g2"), QStringLiteral("bob")});
    world.members.insert({QStringLiteral("g3"), QStringLiteral("ann")});
    world.before[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    world.before[QStringLiteral("groups/g2")] = group({QStringLiteral("bob")});
    ValueMap invitedToG2 = pendingGuest(QStringLiteral("g1"));
    invitedToG2.insert(QStringLiteral("invitedToGroups"),
                       ValueList{Value(QStringLiteral("g1")), Value(QStringLiteral("g2"))});
    world.after[QStringLiteral("users/p1")] = invitedToG2;

    // Bob is in none of the guest's groups: he may note his group only while adding the guest to it.
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("users/p1")}));
    world.after[QStringLiteral("groups/g2")] = group({QStringLiteral("bob"), QStringLiteral("p1")});
    EXPECT_FALSE(
        world.check(QStringLiteral("bob"), {QStringLiteral("users/p1"), QStringLiteral("groups/g2")}));
    // Ann may not note a group she is not in, though she invited the guest to g1.
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));
    ValueMap invitedToG3 = pendingGuest(QStringLiteral("g1"));
    invitedToG3.insert(QStringLiteral("invitedToGroups"),
                       ValueList{Value(QStringLiteral("g1")), Value(QStringLiteral("g3"))});
    world.after[QStringLiteral("users/p1")] = invitedToG3;
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")})) << "ann is in g3";
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("users/p1")}));
}

TEST(AccessRulesTest, ANewGuestIsInvitedOnlyToGroupsOfTheCaller) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("ann")});
    world.before[QStringLiteral("groups/g1")] = group({QStringLiteral("ann")});
    world.after[QStringLiteral("groups/g1")] = group({QStringLiteral("ann"), QStringLiteral("p1")});
    ValueMap guest = pendingGuest(QStringLiteral("g1"));
    guest.insert(QStringLiteral("invitedToGroups"),
                 ValueList{Value(QStringLiteral("g1")), Value(QStringLiteral("g9"))});
    world.after[QStringLiteral("users/p1")] = guest;
    EXPECT_TRUE(
        world.check(QStringLiteral("ann"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));
    world.after[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    EXPECT_FALSE(
        world.check(QStringLiteral("ann"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));
}

}  // namespace
}  // namespace quorvel
