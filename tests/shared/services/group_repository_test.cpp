/*
 * Runs GroupRepository against a real SQLite document store in a temporary directory, with a fake
 * sign-in and a clock the test holds. Changes go in through the repository, and the results are
 * read back either as raw stored fields, through the fixture's helpers, or through the static
 * Group readers, which fill in defaults and drop bad entries. Both views matter, because a
 * reader's default can hide whether a field is really in the document. The two stream tests also
 * wait on the Qt event loop for snapshots to arrive, so they count deliveries as well as checking
 * contents.
 */
#include "shared/services/group_repository.h"
#include "app/fake_auth_service.h"
#include "shared/store/sqlite_document_store.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::FakeAuthService;
using testing::testUser;

class GroupRepositoryTest : public ::testing::Test {
  protected:
    // The order is fixed by what each object takes: the store needs the directory and the clock,
    // and the repository needs the store and the sign-in. If the directory is not valid, the fatal
    // assertion ends the set-up and GoogleTest does not run the test body. GoogleTest builds a new
    // fixture for each test, so every test starts with its own directory and with alice signed in.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = SqliteDocumentStore::open(dir_.filePath(QStringLiteral("groups.db")), clock_);
        auth_ = std::make_shared<FakeAuthService>(testUser(QStringLiteral("alice")));
        repo_ = std::make_unique<GroupRepository>(db_, auth_);
    }

    // Reads the document again on each call and returns a copy, so a map kept from an earlier call
    // does not show later writes. Call it after the write that is to be checked.
    ValueMap data(const QString& groupId) {
        return db_->doc(QStringLiteral("groups/") + groupId).get().data();
    }
    // Returns the stored list without the fallbacks of the Group readers. An empty result does not
    // prove that the field was deleted; tests that care about this ask data() with contains().
    QStringList list(const QString& groupId, const QString& field) {
        return data(groupId).value(field).toStringList();
    }
    // Gives the id a document under users, which is what makes a member count as existing in
    // cleanupPhantomMembers.
    void addUser(const QString& id) { db_->doc(QStringLiteral("users/") + id).set({{"name", id}}); }

    // Members are destroyed in reverse order of declaration. Keeping the directory first means it
    // is removed last, after the repository and the store have let go of the database file.
    QTemporaryDir dir_;
    // Created with the fixture, before SetUp hands it to the store. Server-side times come from
    // this clock, so tests can compare them for equality with now() instead of allowing a margin.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<SqliteDocumentStore> db_;
    std::shared_ptr<FakeAuthService> auth_;
    std::unique_ptr<GroupRepository> repo_;
};

TEST_F(GroupRepositoryTest, CreateGroupWritesTheNewGroupWithTheCreatorAsMemberAndAdmin) {
    const QString id =
        repo_->createGroup(QStringLiteral("EUR"), QStringLiteral("Rome trip"), GroupType::trip);
    // The caller passes no id. The one returned is the document's key under groups, which is why
    // data(id) can find it.
    EXPECT_EQ(id.size(), 20);
    const ValueMap g = data(id);
    EXPECT_EQ(g.value("name").toString(), QStringLiteral("Rome trip"));
    EXPECT_EQ(g.value("type").toString(), QStringLiteral("trip"));
    EXPECT_EQ(g.value("createdBy").toString(), QStringLiteral("alice"));
    EXPECT_EQ(g.value("members").toStringList(), QStringList{"alice"});
    EXPECT_EQ(g.value("admins").toStringList(), QStringList{"alice"});
    EXPECT_EQ(g.value("defaultRoundingPolicy").toString(), QStringLiteral("payer"));
    EXPECT_EQ(g.value("currencies").toStringList(), QStringList{"EUR"});
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(g.value("createdAt").toTimestamp().has_value());
    EXPECT_EQ(*g.value("createdAt").toTimestamp(), clock_->now());  // the commit time
}

TEST_F(GroupRepositoryTest, CreateGroupFailsWhenNobodyIsSignedIn) {
    auth_->setUser(std::nullopt);
    EXPECT_THROW(repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("x"), GroupType::home), AuthError);
    // The failed call returned no id to look up, so the whole collection is checked: the exception
    // has to come before anything is written.
    EXPECT_TRUE(db_->collection(QStringLiteral("groups")).get().empty());
}

// The result has two layers. A read that worked gives a snapshot, and exists() then tells whether
// the document is there; an empty optional means that the read itself failed. Callers have to
// check both.
TEST_F(GroupRepositoryTest, GetGroupReadsTheDocumentAndReportsMissingOnes) {
    const QString id = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    std::optional<DocumentSnapshot> found = repo_->getGroup(id);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->exists());
    EXPECT_EQ(found->data().value("name").toString(), QStringLiteral("Flat"));

    std::optional<DocumentSnapshot> missing = repo_->getGroup(QStringLiteral("nope"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->exists());
    // A read that fails (an invalid id) gives none instead of an error.
    EXPECT_FALSE(repo_->getGroup(QStringLiteral("a/b")).has_value());
}

TEST_F(GroupRepositoryTest, ReadersFixDefaultsOfAbsentFields) {
    // Has neither admins, currencies, type, rates nor dates, so the checks that use it show what
    // each reader makes of an absent field.
    const ValueMap bare{{"name", "Old group"}, {"createdBy", "bob"}};
    EXPECT_EQ(Group::adminsOf(bare), QStringList{"bob"});
    // An empty admins list counts like an absent one and falls back to the creator, bob. A list
    // with an entry wins over createdBy, and with neither field the result is empty.
    EXPECT_EQ(Group::adminsOf({{"admins", ValueList{}}, {"createdBy", "bob"}}), QStringList{"bob"});
    EXPECT_EQ(Group::adminsOf({{"admins", QStringList{"carol"}}, {"createdBy", "bob"}}),
              QStringList{"carol"});
    EXPECT_TRUE(Group::adminsOf({{"name", "x"}}).isEmpty());
    EXPECT_EQ(Group::currenciesOf(bare), QStringList{"GBP"});
    EXPECT_EQ(Group::currenciesOf({{"currencies", QStringList{"USD", "EUR"}}}), QStringList({"USD", "EUR"}));
    EXPECT_EQ(GroupTypeX::fromFirestore(bare.value("type").toString()), GroupType::other);
    EXPECT_TRUE(Group::exchangeRatesOf(bare).isEmpty());
    // Categories have no default list: nullopt keeps "not set" apart from a list, whereas
    // currencies fall back to GBP.
    EXPECT_FALSE(Group::categoriesOf(bare).has_value());
    EXPECT_TRUE(Group::memberRatesOf(bare).isEmpty());
    EXPECT_TRUE(Group::splitExcludedOf(bare).isEmpty());
    const GroupDates dates = Group::datesOf(bare);
    EXPECT_FALSE(dates.start.has_value());
    EXPECT_FALSE(dates.end.has_value());
}

TEST_F(GroupRepositoryTest, ExchangeRatesReadAsDoublesWhateverTheirStoredKind) {
    // EUR is stored as an integer and reads as 2.0, USD is already a double, and BAD holds text.
    // The text entry is left out instead of becoming 0, so two rates remain.
    const ValueMap g{{"defaultExchangeRates", ValueMap{{"EUR", 2}, {"USD", 1.25}, {"BAD", "x"}}}};
    const QMap<QString, double> rates = Group::exchangeRatesOf(g);
    EXPECT_EQ(rates.size(), 2);
    EXPECT_DOUBLE_EQ(rates.value("EUR"), 2.0);
    EXPECT_DOUBLE_EQ(rates.value("USD"), 1.25);
}

TEST_F(GroupRepositoryTest, BadMemberRateEntriesAreDroppedAndTheOthersKept) {
    // Only bob and fay survive. Carol has an unknown type, dave has no value and erin is not a
    // map; each costs only that member's entry, not the whole field. Bob's value is the integer
    // 150 and reads as 150.0.
    const ValueMap g{
        {"memberRates", ValueMap{{"bob", ValueMap{{"type", "weightedParticipant"}, {"value", 150}}},
                                 {"carol", ValueMap{{"type", "halfPrice"}, {"value", 50}}},
                                 {"dave", ValueMap{{"type", "budgetCap"}}},
                                 {"erin", "not a map"},
                                 {"fay", ValueMap{{"type", "budgetCap"},
                                                  {"value", 200.0},
                                                  {"overflowMode", "specific"},
                                                  {"overflowUid", "bob"}}}}}};
    const MemberRateMap rates = Group::memberRatesOf(g);
    ASSERT_EQ(rates.size(), 2);
    EXPECT_EQ(rates.value("bob").type, MemberRateType::weightedParticipant);
    EXPECT_DOUBLE_EQ(rates.value("bob").value, 150.0);
    // The badge is built from type and value, and a whole number is shown without decimals.
    EXPECT_EQ(rates.value("bob").badge(), QStringLiteral("150% weighted"));
    EXPECT_EQ(rates.value("fay").overflowUid, std::optional<QString>(QStringLiteral("bob")));
}

// Each member's rate sits under that member's id inside memberRates, so writing or clearing one
// leaves the others alone. The id is part of the field's path, which is why one with a dot in it,
// such as "x.type", has to be refused.
TEST_F(GroupRepositoryTest, MemberRatesAreWrittenAndClearedPerMember) {
    const QString id = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    // The two rates differ in type, overflow mode and in whether overflowUid is set, so the
    // comparison after reading back covers a present and an absent uid.
    MemberRate cap{QStringLiteral("bob"), MemberRateType::budgetCap, 300.0, kOverflowModeSpecific,
                   QStringLiteral("alice")};
    MemberRate share{QStringLiteral("carol"), MemberRateType::percentageOfShare, 50.0, kOverflowModeEqual,
                     std::nullopt};
    repo_->setMemberRate(id, QStringLiteral("bob"), cap);
    repo_->setMemberRate(id, QStringLiteral("carol"), share);
    MemberRateMap rates = Group::memberRatesOf(data(id));
    ASSERT_EQ(rates.size(), 2);
    EXPECT_EQ(rates.value("bob"), cap);
    EXPECT_EQ(rates.value("carol"), share);

    repo_->clearMemberRate(id, QStringLiteral("bob"));
    rates = Group::memberRatesOf(data(id));
    EXPECT_EQ(rates.keys(), QStringList{"carol"});
    // An id that would reach into another field is refused, and nothing changes.
    EXPECT_THROW(repo_->setMemberRate(id, QStringLiteral("x.type"), share), StoreError);
    // The one entry left is carol's; bob's was cleared before the refused write.
    EXPECT_EQ(Group::memberRatesOf(data(id)).size(), 1);
}

TEST_F(GroupRepositoryTest, EmptyOrAbsentCategoriesDeleteTheField) {
    const QString id = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    repo_->updateGroupCategories(id, QStringList{"groceries", "rent"});
    EXPECT_EQ(Group::categoriesOf(data(id)), std::optional<QStringList>(QStringList({"groceries", "rent"})));
    for (const std::optional<QStringList>& cleared :
         {std::optional<QStringList>(QStringList{}), std::optional<QStringList>()}) {
        // Puts the field back before each clearing. Without this the second round would find it
        // already gone and prove nothing about nullopt.
        repo_->updateGroupCategories(id, QStringList{"rent"});
        repo_->updateGroupCategories(id, cleared);
        // Looks for the key itself, since nullopt from the reader alone would not show that the
        // field has left the document.
        EXPECT_FALSE(data(id).contains("enabledCategories"));
        EXPECT_FALSE(Group::categoriesOf(data(id)).has_value());
    }
}

TEST_F(GroupRepositoryTest, ReorderWritesPositionsInOneBatch) {
    QStringList ids;
    for (const char* name : {"A", "B", "C"}) ids << repo_->createGroup("GBP", name, GroupType::other);
    // The new order is C, A, B, so C gets position 0, A gets 1 and B gets 2. It differs from the
    // order of creation, so positions taken from that order would not pass.
    const QStringList order{ids[2], ids[0], ids[1]};
    repo_->reorderGroups(order);
    // The fallback of -1 keeps a missing sortOrder from passing as position 0.
    for (int i = 0; i < order.size(); ++i) EXPECT_EQ(data(order[i]).value("sortOrder").toInt(-1), i);

    // All or nothing: a missing group fails the whole batch and no position changes.
    EXPECT_THROW(repo_->reorderGroups({ids[0], ids[1], QStringLiteral("missing")}), StoreError);
    // A partly applied batch would show here: A would have moved from 1 to 0 and B from 2 to 1.
    for (int i = 0; i < order.size(); ++i) EXPECT_EQ(data(order[i]).value("sortOrder").toInt(-1), i);
}

TEST_F(GroupRepositoryTest, MembersMoveBetweenActiveArchivedAndRemoved) {
    const QString id = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    repo_->addMember(id, QStringLiteral("bob"));
    // Adding a member who is already there changes nothing; bob appears once in the list.
    repo_->addMember(id, QStringLiteral("bob"));
    EXPECT_EQ(list(id, "members"), QStringList({"alice", "bob"}));

    // Archiving takes the id out of members and puts it into archivedMembers, so it is in one list
    // at a time. Unarchiving does the reverse, and bob comes back after alice.
    repo_->archiveMember(id, QStringLiteral("bob"));
    EXPECT_EQ(list(id, "members"), QStringList{"alice"});
    EXPECT_EQ(list(id, "archivedMembers"), QStringList{"bob"});

    repo_->unarchiveMember(id, QStringLiteral("bob"));
    EXPECT_EQ(list(id, "members"), QStringList({"alice", "bob"}));
    EXPECT_TRUE(list(id, "archivedMembers").isEmpty());

    // Bob is archived again first, so that the removal has to clear him from archivedMembers too.
    repo_->archiveMember(id, QStringLiteral("bob"));
    repo_->removeMember(id, QStringLiteral("bob"));
    EXPECT_EQ(list(id, "members"), QStringList{"alice"});
    EXPECT_TRUE(list(id, "archivedMembers").isEmpty());

    // Carol was never added to members, so being an admin does not depend on membership here.
    repo_->addAdmin(id, QStringLiteral("carol"));
    EXPECT_EQ(list(id, "admins"), QStringList({"alice", "carol"}));
    repo_->removeAdmin(id, QStringLiteral("alice"));
    // Reads the stored list because Group::adminsOf would name the creator again if the list were
    // empty. Alice is the creator, and she can be removed like any other admin.
    EXPECT_EQ(list(id, "admins"), QStringList{"carol"});

    repo_->setSplitExclusion(id, QStringLiteral("carol"), true);
    EXPECT_EQ(Group::splitExcludedOf(data(id)), QStringList{"carol"});
    repo_->setSplitExclusion(id, QStringLiteral("carol"), false);
    EXPECT_TRUE(Group::splitExcludedOf(data(id)).isEmpty());
}

TEST_F(GroupRepositoryTest, GroupFieldsAreUpdated) {
    const QString id = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    repo_->updateGroup(id, QStringLiteral("Big flat"), GroupType::college);
    repo_->updateGroupCurrencies(id, {"GBP", "EUR"});
    repo_->updateGroupExchangeRates(id, {{"EUR", 0.85}});
    // The second map takes the place of the first, so EUR is gone afterwards and USD is the only
    // key. A caller who wants to keep a rate must send it again.
    repo_->updateGroupExchangeRates(id, {{"USD", 0.8}});  // replaces, not merges
    repo_->updateBalanceDisplay(id, QStringLiteral("tap"));
    const QDateTime start(QDate(2025, 6, 1), QTime(0, 0));
    const QDateTime end(QDate(2025, 6, 9), QTime(0, 0));
    repo_->updateGroupDates(id, start, end);
    ValueMap g = data(id);
    EXPECT_EQ(g.value("name").toString(), QStringLiteral("Big flat"));
    EXPECT_EQ(g.value("type").toString(), QStringLiteral("college"));
    EXPECT_EQ(Group::currenciesOf(g), QStringList({"GBP", "EUR"}));
    const QMap<QString, double> rates = Group::exchangeRatesOf(g);
    EXPECT_EQ(rates.keys(), QStringList{"USD"});
    EXPECT_EQ(g.value("balanceDisplay").toString(), QStringLiteral("tap"));
    GroupDates dates = Group::datesOf(g);
    EXPECT_EQ(dates.start, std::optional<QDateTime>(start));
    EXPECT_EQ(dates.end, std::optional<QDateTime>(end));

    // An end of nullopt deletes tripEndDate instead of leaving the earlier value, so both dates
    // must be passed even when just one changes.
    repo_->updateGroupDates(id, start, std::nullopt);
    g = data(id);
    EXPECT_TRUE(g.contains("tripStartDate"));
    EXPECT_FALSE(g.contains("tripEndDate"));
}

TEST_F(GroupRepositoryTest, ArchiveUnarchiveAndDeletion) {
    const QString id = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    // Written straight to the store, below the group, to show later that permanent deletion
    // reaches nested documents as well.
    db_->doc(QStringLiteral("groups/") + id + QStringLiteral("/expenses/e1")).set({{"title", "Rent"}});
    repo_->archiveGroup(id);
    EXPECT_TRUE(data(id).value("archived").toBool());
    EXPECT_TRUE(data(id).value("archivedAt").toTimestamp().has_value());
    repo_->unarchiveGroup(id);
    // Unarchiving removes both fields instead of storing false, so the document carries no trace
    // of the archiving.
    EXPECT_FALSE(data(id).contains("archived"));
    EXPECT_FALSE(data(id).contains("archivedAt"));

    // This deletion only marks the document, which stays readable with the flag and the commit
    // time. Only permanentlyDeleteGroup takes it out of the store.
    repo_->deleteGroup(id);
    EXPECT_TRUE(data(id).value("deleted").toBool());
    EXPECT_EQ(*data(id).value("deletedAt").toTimestamp(), clock_->now());

    repo_->permanentlyDeleteGroup(id);
    EXPECT_FALSE(db_->doc(QStringLiteral("groups/") + id).get().exists());
    // Its expenses go with it.
    EXPECT_FALSE(db_->doc(QStringLiteral("groups/") + id + QStringLiteral("/expenses/e1")).get().exists());
    // Writes to a group that is gone fail to the caller.
    EXPECT_THROW(repo_->archiveGroup(id), StoreError);
}

TEST_F(GroupRepositoryTest, PhantomCleanupCountsAndRemovesOnlyMissingUsers) {
    struct Case {
        const char* name;
        QStringList members;
        QStringList archived;
        QStringList existingUsers;
        // Counts different ids, not list entries. In the last case ghost stands in both lists, so
        // four entries go but the result is 3: ghost, ghost2 and old.
        int removed;
        QStringList membersAfter;
        QStringList archivedAfter;
    };
    const std::vector<Case> cases{
        {"all exist", {"alice", "bob"}, {"carol"}, {"alice", "bob", "carol"}, 0, {"alice", "bob"}, {"carol"}},
        {"one active phantom", {"alice", "ghost"}, {}, {"alice"}, 1, {"alice"}, {}},
        {"phantoms in both lists, one listed twice",
         {"alice", "ghost", "ghost2"},
         {"ghost", "old"},
         {"alice"},
         3,
         {"alice"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so users added for an earlier case still exist in later ones.
        // A phantom in a new case needs an id that no earlier case has added.
        for (const QString& user : c.existingUsers) addUser(user);
        // Added directly because createGroup makes the signed-in user the only member and offers
        // no way to preset these lists.
        const QString id =
            db_->collection(QStringLiteral("groups"))
                .add({{"name", c.name}, {"members", c.members}, {"archivedMembers", c.archived}});
        EXPECT_EQ(repo_->cleanupPhantomMembers(id), c.removed);
        EXPECT_EQ(list(id, "members"), c.membersAfter);
        EXPECT_EQ(list(id, "archivedMembers"), c.archivedAfter);
    }
    // A missing group gives 0 and no exception, unlike archiveGroup, which throws for a group that
    // is gone.
    EXPECT_EQ(repo_->cleanupPhantomMembers(QStringLiteral("no-such-group")), 0);
}

TEST_F(GroupRepositoryTest, StreamMyGroupsDeliversAfterEachChange) {
    QObject context;
    // The callback writes here by reference. Declared before the registration, this vector and the
    // context outlive it when the test ends.
    std::vector<QuerySnapshot> seen;
    ListenerRegistration registration =
        repo_->streamMyGroups(&context, [&](const QuerySnapshot& s) { seen.push_back(s); });
    // The argument is the total number of snapshots since the start, not the number of new ones.
    // The wait keeps the event loop running, gives up after five seconds and returns false, which
    // the assertions turn into a failure.
    auto next = [&](std::size_t count) {
        return QTest::qWaitFor([&] { return seen.size() >= count; }, 5000);
    };
    // The first snapshot comes without any change and shows the state at the start, here no
    // groups.
    ASSERT_TRUE(next(1));
    EXPECT_TRUE(seen.back().empty());

    const QString first = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    ASSERT_TRUE(next(2));
    ASSERT_EQ(seen.back().size(), 1u);

    // Someone else's group does not show; a group I am added to does.
    auth_->setUser(testUser(QStringLiteral("bob")));
    // The creator becomes the only member, so this group leaves alice out until addMember puts her
    // in. Her feed then grows from one group to two.
    const QString theirs =
        repo_->createGroup(QStringLiteral("EUR"), QStringLiteral("Bob's"), GroupType::trip);
    auth_->setUser(testUser(QStringLiteral("alice")));
    repo_->addMember(theirs, QStringLiteral("alice"));
    ASSERT_TRUE(next(3));
    EXPECT_EQ(seen.back().size(), 2u);

    repo_->archiveGroup(first);
    ASSERT_TRUE(next(4));
    ASSERT_EQ(seen.back().size(), 2u);  // archived groups stay in the feed
    // Finds the group by id, so the check does not depend on the order of the feed.
    const auto archived = std::find_if(seen.back().docs.begin(), seen.back().docs.end(),
                                       [&](const DocumentSnapshot& d) { return d.id() == first; });
    ASSERT_NE(archived, seen.back().docs.end());
    EXPECT_TRUE(archived->data().value("archived").toBool());

    // The group still exists with bob in it; losing her membership is enough to take it out of
    // alice's feed.
    repo_->removeMember(theirs, QStringLiteral("alice"));
    ASSERT_TRUE(next(5));
    ASSERT_EQ(seen.back().size(), 1u);
    EXPECT_EQ(seen.back().docs[0].id(), first);
}

TEST_F(GroupRepositoryTest, StreamGroupFollowsOneDocument) {
    const QString id = repo_->createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    QObject context;
    std::vector<DocumentSnapshot> seen;
    ListenerRegistration registration =
        repo_->streamGroup(id, &context, [&](const DocumentSnapshot& s) { seen.push_back(s); });
    // Waits for the first snapshot before changing the name. If the update came earlier, the first
    // delivery could already carry the new name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 1; }, 5000));
    EXPECT_EQ(seen.back().data().value("name").toString(), QStringLiteral("Flat"));
    repo_->updateGroup(id, QStringLiteral("Home"), GroupType::home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 2; }, 5000));
    EXPECT_EQ(seen.back().data().value("name").toString(), QStringLiteral("Home"));
}

}  // namespace
}  // namespace quorvel
