/*
 * Tests the decisions of AccessRules with no store behind them: each test describes memberships
 * and documents in a RulesWorld and asks whether a user may make a change. checkBatch answers with
 * a refusal text or with nothing, so EXPECT_TRUE on a check means refused and EXPECT_FALSE means
 * allowed. Many tests alter one world step by step, so an expectation depends on the lines before
 * it and cannot be moved freely. The cases go from paths and reads through pending guests to
 * changes of a group document, where admins may do more than members.
 */
#include "shared/store/access_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>

namespace quorvel {
namespace {

// Memberships before the batch, and the touched documents before and after it.
struct RulesWorld {
    std::set<std::pair<QString, QString>> members;  // (group, uid)
    // In after, a path with no entry was not changed, while an entry holding nullopt means the
    // document was deleted. In before, both mean that the document did not exist.
    std::map<QString, std::optional<ValueMap>> before, after;

    // The callbacks hold a pointer to this world and read its maps when called. They must not
    // outlive it, and edits made to the world later are seen through facts built earlier.
    AccessRules::BatchFacts facts() {
        return AccessRules::BatchFacts{
            [this](const QString& group, const QString& uid) {
                return members.count({group, uid}) > 0;
            },
            [this](const QString& path) { return before.count(path) ? before[path] : std::nullopt; },
            [this](const QString& path) {
                // A document the batch leaves alone looks the same afterwards, so a path without
                // an after entry falls back to its state before.
                return after.count(path) ? after[path] : (before.count(path) ? before[path] : std::nullopt);
            },
        };
    }
    // Returns the reason for a refusal, or nothing if the whole batch is allowed. Only the paths
    // in touched are submitted as changes; other entries in the world are just there to be looked
    // up.
    std::optional<QString> check(const QString& uid, const QStringList& touched) {
        return AccessRules::checkBatch(uid, touched, facts());
    }
};

// Builds a group with a member list and neither admins nor a creator. In such a group every member
// may act as an admin, which matters to the tests that use it.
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
    // The scope comes from the first two parts of the path, so a split deep inside g1 still gives
    // "g:g1". The last case has "groups" further along the path, which must not count.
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
    // Ann in g1 is the only membership, so every other pair of group and user is refused whatever
    // rests on membership.
    const auto member = [](const QString& group, const QString& uid) {
        return group == QLatin1String("g1") && uid == QLatin1String("ann");
    };
    EXPECT_TRUE(AccessRules::canRead(QStringLiteral("ann"), QStringLiteral("groups/g1/expenses/e1"), member));
    EXPECT_FALSE(
        AccessRules::canRead(QStringLiteral("bob"), QStringLiteral("groups/g1/expenses/e1"), member));
    EXPECT_FALSE(AccessRules::canRead(QStringLiteral("ann"), QStringLiteral("groups/g2"), member));
    // Another user's own document is readable, but what lies beneath it is not, as the contact in
    // the next check shows.
    EXPECT_TRUE(AccessRules::canRead(QStringLiteral("bob"), QStringLiteral("users/ann"), member));
    EXPECT_FALSE(
        AccessRules::canRead(QStringLiteral("bob"), QStringLiteral("users/ann/contacts/c1"), member));
    // An empty uid stands for nobody signed in, and is refused even the user document that bob
    // could read.
    EXPECT_FALSE(AccessRules::canRead(QString(), QStringLiteral("users/ann"), member));
    EXPECT_FALSE(AccessRules::canRead(QStringLiteral("ann"), QStringLiteral("netWorthItems/n1"), member));
    EXPECT_TRUE(AccessRules::canReadScope(QStringLiteral("ann"), QStringLiteral("g:g1"), member));
    // A whole user scope takes in the private contacts as well, so it is open to its owner alone,
    // although single user documents can be read by others.
    EXPECT_FALSE(AccessRules::canReadScope(QStringLiteral("ann"), QStringLiteral("u:bob"), member));
}

TEST(AccessRulesTest, CreatorMayMakeAGroupOnlyWithThemselvesInIt) {
    RulesWorld world;
    // With no before entry this counts as creating the group. Ann has no membership yet, so her
    // right to add the expense in the same batch has to come from the new member list.
    world.after[QStringLiteral("groups/new")] = group({QStringLiteral("ann")});
    world.after[QStringLiteral("groups/new/expenses/e1")] = ValueMap{};
    EXPECT_FALSE(world.check(QStringLiteral("ann"),
                             {QStringLiteral("groups/new"), QStringLiteral("groups/new/expenses/e1")}));
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("groups/new")}));

    // An existing group cannot be taken over by rewriting its member list.
    world.before[QStringLiteral("groups/new")] = group({QStringLiteral("ann")});
    // The group now exists and ann was in it before the batch. From here on the earlier membership
    // decides, not the list the batch writes.
    world.members.insert({QStringLiteral("new"), QStringLiteral("ann")});
    world.after[QStringLiteral("groups/new")] = group({QStringLiteral("bob")});
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("groups/new")}));
    // The same edit that bob was refused is open to ann, even though it replaces her with bob. The
    // group names no admin, so she may act as one.
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("groups/new")}))
        << "a member may change the member list";
}

TEST(AccessRulesTest, PendingGuestNeedsAGroupOfTheCallerInTheSameBatch) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("ann")});
    world.before[QStringLiteral("groups/g1")] = group({QStringLiteral("ann")});
    world.after[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    // Ann is in g1, but the batch does not put the guest into that group, and the invitation on
    // its own is not enough.
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")})) << "alone";

    // Now the group lists p1 in the same batch, which ties the new guest to a group the caller
    // belongs to.
    world.after[QStringLiteral("groups/g1")] = group({QStringLiteral("ann"), QStringLiteral("p1")});
    EXPECT_FALSE(
        world.check(QStringLiteral("ann"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));
    // The documents are the same as in the allowed batch, so the refusal is down to bob not being
    // in g1.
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
    // Starts from the stored guest and adds only a name, leaving the pending flag, the address and
    // the invitations as they were.
    ValueMap renamed = pendingGuest(QStringLiteral("g1"));
    renamed.insert(QStringLiteral("displayName"), QStringLiteral("Cleo"));
    world.after[QStringLiteral("users/p1")] = renamed;
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("users/p1")})) << "not invited by bob";

    ValueMap claimed = renamed;
    // Even a member of the guest's group may not clear the pending flag.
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

    // Both states list g1 and g2, so the address is the only difference that matters and ann's
    // membership of g1 alone falls short.
    const ValueList both{Value(QStringLiteral("g1")), Value(QStringLiteral("g2"))};
    ValueMap invitedTwice = pendingGuest(QStringLiteral("g1"));
    invitedTwice.insert(QStringLiteral("invitedToGroups"), both);
    world.before[QStringLiteral("users/p1")] = invitedTwice;
    readdressed.insert(QStringLiteral("invitedToGroups"), both);
    world.after[QStringLiteral("users/p1")] = readdressed;
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")})) << "ann is not in g2";
    // Joining g2 is the only thing that changes, and it turns the refusal into a permission.
    world.members.insert({QStringLiteral("g2"), QStringLiteral("ann")});
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));

    // Nor may a group the caller is not in be slipped into the list in the same change.
    world.members.erase({QStringLiteral("g2"), QStringLiteral("ann")});
    // Before lists g1 only, while after still lists g1 and g2 with the new address. The groups are
    // therefore not judged by the old list alone, or ann would pass.
    world.before[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));
    world.before[QStringLiteral("users/p1")] = renamed;
    world.after[QStringLiteral("users/p1")] = renamed;

    // The entry holds nullopt, which stands for a deletion. Ann is in the guest's only group, so
    // membership does not help here.
    world.after[QStringLiteral("users/p1")] = std::nullopt;
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}))
        << "deleting is the server's claim";
}

TEST(AccessRulesTest, AGuestAddedToAnotherGroupOfTheCallerMayBeInvitedThere) {
    RulesWorld world;
    // Ann is in g1 and g3 and bob only in g2, while the guest starts with an invitation to g1. Ann
    // thus has a tie to the guest from the outset and bob has none.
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
    // With p1 in the new member list of g2, bob is really adding the guest to his group, and the
    // same invitation passes.
    world.after[QStringLiteral("groups/g2")] = group({QStringLiteral("bob"), QStringLiteral("p1")});
    EXPECT_FALSE(
        world.check(QStringLiteral("bob"), {QStringLiteral("users/p1"), QStringLiteral("groups/g2")}));
    // Ann may not note a group she is not in, though she invited the guest to g1.
    EXPECT_TRUE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")}));
    ValueMap invitedToG3 = pendingGuest(QStringLiteral("g1"));
    invitedToG3.insert(QStringLiteral("invitedToGroups"),
                       ValueList{Value(QStringLiteral("g1")), Value(QStringLiteral("g3"))});
    // Ann already shares g1 with the guest and belongs to g3, so she may add the invitation
    // without touching the g3 document.
    world.after[QStringLiteral("users/p1")] = invitedToG3;
    EXPECT_FALSE(world.check(QStringLiteral("ann"), {QStringLiteral("users/p1")})) << "ann is in g3";
    // Bob is in neither g1 nor g3, so the change that ann may make is refused to him.
    EXPECT_TRUE(world.check(QStringLiteral("bob"), {QStringLiteral("users/p1")}));
}

TEST(AccessRulesTest, ANewGuestIsInvitedOnlyToGroupsOfTheCaller) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("ann")});
    world.before[QStringLiteral("groups/g1")] = group({QStringLiteral("ann")});
    world.after[QStringLiteral("groups/g1")] = group({QStringLiteral("ann"), QStringLiteral("p1")});
    ValueMap guest = pendingGuest(QStringLiteral("g1"));
    // Ann is not in g9. One such group in the list is enough to refuse the new guest, although g1
    // by itself would be fine.
    guest.insert(QStringLiteral("invitedToGroups"),
                 ValueList{Value(QStringLiteral("g1")), Value(QStringLiteral("g9"))});
    world.after[QStringLiteral("users/p1")] = guest;
    EXPECT_TRUE(
        world.check(QStringLiteral("ann"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));
    // The same batch without g9 is allowed, so that entry was the sole cause of the refusal above.
    world.after[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    EXPECT_FALSE(
        world.check(QStringLiteral("ann"), {QStringLiteral("users/p1"), QStringLiteral("groups/g1")}));
}

// Ann is the admin of g1, Bob and Cy are members, Dee was archived; each case is one change of the group
// document, made by `by`.
struct GroupChangeCase {
    // Serves as the label in failure messages and, with other characters turned into underscores,
    // as the test name, so names must remain distinct after that change.
    const char* name;
    const char* by;
    std::function<void(ValueMap&)> change;  // empty: the group document is deleted
    bool allowed;
};

// GoogleTest finds this through the namespace of the type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const GroupChangeCase& c, std::ostream* out) { *out << c.name; }

// Returns a fresh map on each call. The before and after states both start from it, so they differ
// only by what a case changes.
ValueMap sharedGroup() {
    return ValueMap{{QStringLiteral("members"), Value(QStringList{"ann", "bob", "cy"})},
                    {QStringLiteral("archivedMembers"), Value(QStringList{"dee"})},
                    {QStringLiteral("admins"), Value(QStringList{"ann"})},
                    {QStringLiteral("createdBy"), QStringLiteral("ann")},
                    {QStringLiteral("name"), QStringLiteral("Flat")}};
}

// Replaces the whole list, so a case must also name the ids that stay: adding eve means writing
// ann, bob, cy and eve.
void setList(ValueMap& group, const char* field, const QStringList& ids) {
    group.insert(QString::fromLatin1(field), Value(ids));
}

// Carries no state of its own, since each case builds its world inside the test body.
class GroupChangeRulesTest : public ::testing::TestWithParam<GroupChangeCase> {};

TEST_P(GroupChangeRulesTest, OnlyAdminsTakeActionsForEveryone) {
    const GroupChangeCase& c = GetParam();
    RulesWorld world;
    // These are the current members in sharedGroup(). Dee is left out because an archived member
    // does not count as one.
    for (const char* uid : {"ann", "bob", "cy"})
        world.members.insert({QStringLiteral("g1"), QString::fromLatin1(uid)});
    world.before[QStringLiteral("groups/g1")] = sharedGroup();
    std::optional<ValueMap> after;
    // An empty function tests as false, so after stays nullopt and the case becomes a deletion.
    // The purge cases get this by passing {} as their change.
    if (c.change) {
        after = sharedGroup();
        c.change(*after);
    }
    world.after[QStringLiteral("groups/g1")] = after;
    const std::optional<QString> refusal =
        world.check(QString::fromLatin1(c.by), {QStringLiteral("groups/g1")});
    // On a failure the refusal text is printed, which tells which rule stepped in when a case was
    // expected to pass.
    EXPECT_EQ(!refusal.has_value(), c.allowed) << (refusal ? refusal->toStdString() : "allowed");
}

// Moves ann from the members to the archived members but leaves the admins list alone. By itself
// this leaves no active member as admin; a later case adds bob to the admins and thereby becomes
// allowed.
const auto soleAdminLeaves = [](ValueMap& g) {
    setList(g, "members", {"bob", "cy"});
    setList(g, "archivedMembers", {"dee", "ann"});
};

// The first argument is left empty, so the generated test names carry no prefix for the
// instantiation.
INSTANTIATE_TEST_SUITE_P(
    , GroupChangeRulesTest,
    ::testing::Values(
        GroupChangeCase{"member renames", "bob",
                        [](ValueMap& g) { g.insert(QStringLiteral("name"), QStringLiteral("Home")); }, true},
        GroupChangeCase{"member adds a member", "bob",
                        [](ValueMap& g) {
                            setList(g, "members", {"ann", "bob", "cy", "eve"});
                        },
                        true},
        GroupChangeCase{"member leaves", "bob",
                        [](ValueMap& g) {
                            // Leaving means moving one's own id from members to archivedMembers.
                            // The same move applied to somebody else is refused to a member
                            // further down.
                            setList(g, "members", {"ann", "cy"});
                            setList(g, "archivedMembers", {"dee", "bob"});
                        },
                        true},
        GroupChangeCase{"member restores an archived member", "bob",
                        [](ValueMap& g) {
                            // Bringing dee back is open to a member because it only adds someone;
                            // dropping dee from the archive for good is kept for admins.
                            setList(g, "members", {"ann", "bob", "cy", "dee"});
                            setList(g, "archivedMembers", {});
                        },
                        true},
        GroupChangeCase{"member deletes the group", "bob",
                        [](ValueMap& g) { g.insert(QStringLiteral("deleted"), true); }, false},
        GroupChangeCase{"member restores the deleted group", "bob",
                        [](ValueMap& g) { g.insert(QStringLiteral("deleted"), false); }, false},
        GroupChangeCase{"member archives the group", "bob",
                        [](ValueMap& g) { g.insert(QStringLiteral("archived"), true); }, false},
        GroupChangeCase{"member archives the admin", "bob",
                        [](ValueMap& g) {
                            // This is the very edit of soleAdminLeaves, but made by bob. Here it
                            // is refused because he archives someone else, not for want of a
                            // remaining admin.
                            setList(g, "members", {"bob", "cy"});
                            setList(g, "archivedMembers", {"dee", "ann"});
                        },
                        false},
        GroupChangeCase{"member archives another member", "bob",
                        [](ValueMap& g) {
                            setList(g, "members", {"ann", "bob"});
                            setList(g, "archivedMembers", {"dee", "cy"});
                        },
                        false},
        GroupChangeCase{"member removes an archived member", "bob",
                        [](ValueMap& g) { setList(g, "archivedMembers", {}); }, false},
        GroupChangeCase{"member makes himself admin", "bob",
                        [](ValueMap& g) {
                            // Ann keeps her place in the list, so the refusal is about bob adding
                            // himself and not about her being pushed out.
                            setList(g, "admins", {"ann", "bob"});
                        },
                        false},
        GroupChangeCase{"member names himself creator", "bob",
                        [](ValueMap& g) { g.insert(QStringLiteral("createdBy"), QStringLiteral("bob")); },
                        false},
        GroupChangeCase{"member purges a group not deleted", "bob", {}, false},
        GroupChangeCase{"admin deletes the group", "ann",
                        [](ValueMap& g) { g.insert(QStringLiteral("deleted"), true); }, true},
        GroupChangeCase{"admin archives the group", "ann",
                        [](ValueMap& g) { g.insert(QStringLiteral("archived"), true); }, true},
        GroupChangeCase{"admin archives a member", "ann",
                        [](ValueMap& g) {
                            // Identical to the edit by which bob tried to archive cy. Only the
                            // caller differs, and ann is an admin.
                            setList(g, "members", {"ann", "bob"});
                            setList(g, "archivedMembers", {"dee", "cy"});
                        },
                        true},
        GroupChangeCase{"admin removes an archived member", "ann",
                        [](ValueMap& g) { setList(g, "archivedMembers", {}); }, true},
        GroupChangeCase{"admin purges the group", "ann", {}, true},
        GroupChangeCase{"sole admin leaves", "ann", soleAdminLeaves, false},
        GroupChangeCase{"sole admin steps down", "ann",
                        [](ValueMap& g) {
                            // Both fields that put ann in charge are emptied. If this passed, the
                            // group would name no admin and every member could act as one.
                            setList(g, "admins", {});
                            g.remove(QStringLiteral("createdBy"));
                        },
                        false},
        GroupChangeCase{"admin leaves after naming another", "ann",
                        [](ValueMap& g) {
                            // Ann's departure and bob's appointment happen in one change. Bob is
                            // still a member afterwards, so the group keeps an active admin, even
                            // though ann's id also stays in the list.
                            soleAdminLeaves(g);
                            setList(g, "admins", {"ann", "bob"});
                        },
                        true}),
    [](const ::testing::TestParamInfo<GroupChangeCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "member
        // renames" becomes "member_renames". The cast matters because isalnum is undefined for a
        // negative char.
        std::string name;
        for (const char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(AccessRulesTest, AnyMemberPurgesAGroupAnAdminSoftDeleted) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("bob")});
    ValueMap deleted = sharedGroup();
    // The flag belongs to the state before the batch. That is the difference from the case where
    // bob purges a group that is not deleted and is refused.
    deleted.insert(QStringLiteral("deleted"), true);
    world.before[QStringLiteral("groups/g1")] = deleted;
    world.after[QStringLiteral("groups/g1")] = std::nullopt;
    EXPECT_FALSE(world.check(QStringLiteral("bob"), {QStringLiteral("groups/g1")}));
}

TEST(AccessRulesTest, AGroupThatNamesNoAdminLetsEveryMemberActAsOne) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g1"), QStringLiteral("bob")});
    // Neither admins nor createdBy is present, unlike in sharedGroup(), where the same archiving
    // by a plain member is refused.
    world.before[QStringLiteral("groups/g1")] = group({QStringLiteral("ann"), QStringLiteral("bob")});
    ValueMap archived = group({QStringLiteral("ann"), QStringLiteral("bob")});
    archived.insert(QStringLiteral("archived"), true);
    world.after[QStringLiteral("groups/g1")] = archived;
    EXPECT_FALSE(world.check(QStringLiteral("bob"), {QStringLiteral("groups/g1")}));
}

TEST(AccessRulesTest, ADeletedGroupsIdIsTakenOnlyByItsFormerMembers) {
    RulesWorld world;
    // There is no before entry, so this looks like an ordinary new group with its creator in it,
    // which would be allowed if the id were unused.
    world.after[QStringLiteral("groups/old")] = group({QStringLiteral("bob")});
    AccessRules::BatchFacts facts = world.facts();
    // Limits just the id "old" to ann and leaves every other id free. The member lists cannot tell
    // this, because the deleted group no longer has a document to ask.
    facts.mayTakeGroupId = [](const QString& groupId, const QString& uid) {
        return groupId != QLatin1String("old") || uid == QLatin1String("ann");
    };
    EXPECT_TRUE(AccessRules::checkBatch(QStringLiteral("bob"), {QStringLiteral("groups/old")}, facts));
    world.after[QStringLiteral("groups/old")] = group({QStringLiteral("ann")});
    facts.after = world.facts().after;
    // Ann is the one the callback accepts, and she is also in the new member list, so both
    // conditions for creating the group are met.
    EXPECT_FALSE(AccessRules::checkBatch(QStringLiteral("ann"), {QStringLiteral("groups/old")}, facts));
}

TEST(AccessRulesTest, WhoeverAddsAGuestToHisGroupRecordsOnlyThatAndTheInvitation) {
    RulesWorld world;
    world.members.insert({QStringLiteral("g2"), QStringLiteral("bob")});
    // Bob has no tie to this guest, who is invited to g1 only. Whatever he may do to the document
    // therefore rests on his adding p1 to g2 in the same batch.
    world.before[QStringLiteral("users/p1")] = pendingGuest(QStringLiteral("g1"));
    world.before[QStringLiteral("groups/g2")] = group({QStringLiteral("bob")});
    world.after[QStringLiteral("groups/g2")] = group({QStringLiteral("bob"), QStringLiteral("p1")});
    ValueMap recorded = pendingGuest(QStringLiteral("g1"));
    recorded.insert(QStringLiteral("invitedToGroups"),
                    ValueList{Value(QStringLiteral("g1")), Value(QStringLiteral("g2"))});
    // The time the invitation was sent may be recorded along with the group; the changes tried
    // below go beyond these two fields.
    recorded.insert(QStringLiteral("inviteSentAt"), Value(Timestamp{5}));
    world.after[QStringLiteral("users/p1")] = recorded;
    const QStringList touched{QStringLiteral("users/p1"), QStringLiteral("groups/g2")};
    EXPECT_FALSE(world.check(QStringLiteral("bob"), touched));

    struct Change {
        const char* field;
        Value value;
    };
    // Each entry is one field more than the allowed batch. The second uses the legacy spelling of
    // the pending flag, so the guest cannot be released through that name either.
    const Change changes[] = {{"displayName", Value(QStringLiteral("Mallory"))},
                              {"is_pending", Value(false)},
                              {"photoUrl", Value(QStringLiteral("x"))}};
    for (const Change& change : changes) {
        // Every round starts again from the allowed document, so a refusal comes from the one
        // field just added and not from an earlier one.
        ValueMap changed = recorded;
        changed.insert(QString::fromLatin1(change.field), change.value);
        world.after[QStringLiteral("users/p1")] = changed;
        EXPECT_TRUE(world.check(QStringLiteral("bob"), touched)) << change.field;
    }
    // The list holds g2 alone, so the change adds bob's own group but takes away the invitation to
    // g1, a group he is not in.
    ValueMap dropped = pendingGuest(QStringLiteral("g2"));
    world.after[QStringLiteral("users/p1")] = dropped;
    EXPECT_TRUE(world.check(QStringLiteral("bob"), touched)) << "g1 is not bob's to drop";
}

}  // namespace
}  // namespace quorvel
