/*
 * Merges a guest member's records into a newly registered account and checks that his roles,
 * rates, expenses and balances follow him. The fixture sets up a SQLite document store with Ann's
 * two groups, Flat and Trip, and records their balances before Sam signs up. The tests then run
 * the merge through UserRepository, or commit one group's writes from PendingGuestMerge by hand,
 * and compare the stored documents with that record. The balances have to be recorded first,
 * because the merge rewrites the ids they are kept under.
 */
#include "shared/models/pending_guest_merge.h"
#include "shared/services/user_repository.h"

#include "shared/store/sqlite_document_store.h"
#include "support/auth_test_support.h"
#include "support/two_group_guest.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::TwoGroupGuest;

// Ann's guest Sam, in two of her groups, registers as sam@example.com on the same computer and is merged.
class PendingGuestMergeTest : public ::testing::Test {
  protected:
    // The order matters: Ann is signed in while the guest and his groups are built, and signs out
    // before Sam registers. Sam's sign-up alone merges nothing, so each test starts with guest and
    // account side by side.
    void SetUp() override {
        ASSERT_TRUE(world_.dir.isValid());
        db_ = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
        auth_ = std::shared_ptr<LocalAuthService>(world_.service());
        signUp(QStringLiteral("ann@example.com"));
        guest_ = TwoGroupGuest::build(AppServices{db_, auth_, world_.clock, nullptr});
        flatBefore_ = TwoGroupGuest::balances(db_, guest_.flat);
        tripBefore_ = TwoGroupGuest::balances(db_, guest_.trip);
        auth_->signOut();
        sam_ = signUp(QStringLiteral("sam@example.com")).uid;
    }

    AuthUser signUp(const QString& email) {
        auth_->createUserWithEmailAndPassword(email, QStringLiteral("correct horse battery"));
        // Drops whatever mail the registration caused, so that takeOnlyMailCode below meets just
        // the verification mail.
        world_.takeMails();
        auth_->sendEmailVerification();
        auth_->applyEmailVerificationCode(world_.takeOnlyMailCode());
        return auth_->reload().value();
    }

    // Builds a new repository for each call, so a repeated merge starts from what the database
    // holds and not from state kept in the object.
    void merge() const {
        UserRepository(db_, auth_, world_.clock).linkPendingAccounts(QStringLiteral("sam@example.com"));
    }

    ValueMap group(const QString& id) const { return db_->doc(QStringLiteral("groups/") + id).get().data(); }
    QStringList list(const QString& groupId, const char* field) const {
        return group(groupId).value(QLatin1String(field)).toStringList();
    }
    std::vector<ValueMap> expenses(const QString& groupId) const {
        std::vector<ValueMap> result;
        for (const DocumentSnapshot& doc :
             db_->collection(QStringLiteral("groups/") + groupId + QStringLiteral("/expenses")).get().docs)
            result.push_back(doc.data());
        return result;
    }

    // Describes a finished merge with the guest still a member of both groups. The test in which
    // he was removed from Trip makes its own checks, since he must not return to that member list.
    void expectMerged() const {
        EXPECT_FALSE(db_->doc(QStringLiteral("users/") + guest_.guest).get().exists());
        EXPECT_EQ(TwoGroupGuest::balances(db_, guest_.flat), guest_.renamed(flatBefore_, sam_));
        EXPECT_EQ(TwoGroupGuest::balances(db_, guest_.trip), guest_.renamed(tripBefore_, sam_));
        for (const QString& groupId : {guest_.flat, guest_.trip}) {
            // The account takes the guest's place after Ann; a duplicate or a leftover guest id
            // would fail this comparison too.
            EXPECT_EQ(list(groupId, "members"), (QStringList{guest_.ann, sam_})) << groupId.toStdString();
            for (const ValueMap& expense : expenses(groupId)) {
                EXPECT_NE(expense.value("paidBy").toString(), guest_.guest);
                EXPECT_EQ(expense.value("splitParticipants").toStringList(), (QStringList{guest_.ann, sam_}));
            }
        }
        // His admin role and weight in Flat.
        EXPECT_EQ(list(guest_.flat, "admins"), (QStringList{guest_.ann, sam_}));
        const ValueMap flatRates = group(guest_.flat).value("memberRates").toMap();
        // Comparing the whole key list also shows that the guest's entry was moved, not copied.
        EXPECT_EQ(flatRates.keys(), std::vector<QString>{sam_});
        EXPECT_EQ(flatRates.value(sam_).toMap().value("value").toDouble(), 150.0);
        // His exclusion in Trip, and Ann's overflow that went to him.
        EXPECT_EQ(list(guest_.trip, "splitExcludedMembers"), QStringList{sam_});
        EXPECT_EQ(
            group(guest_.trip).value("memberRates").toMap().value(guest_.ann).toMap().value("overflowUid"),
            Value(sam_));
        // The rent's recorded weight is his now, so editing it splits as before.
        for (const ValueMap& expense : expenses(guest_.flat)) {
            if (expense.value("title").toString() != QLatin1String("Rent")) continue;
            EXPECT_EQ(expense.value("splitMemberRates").toMap().keys(), std::vector<QString>{sam_});
        }
    }

    // Declared first and therefore destroyed last: the store and the auth service are released
    // before the world that provides their directory and clock.
    testing::AuthTestWorld world_;
    std::shared_ptr<SqliteDocumentStore> db_;
    std::shared_ptr<LocalAuthService> auth_;
    TwoGroupGuest guest_;
    std::map<QString, double> flatBefore_;
    std::map<QString, double> tripBefore_;
    QString sam_;
};

TEST_F(PendingGuestMergeTest, AddingTheGuestToASecondGroupRecordsItOnHim) {
    const ValueMap guest = db_->doc(QStringLiteral("users/") + guest_.guest).get().data();
    EXPECT_EQ(guest.value("invitedToGroups").toStringList(), (QStringList{guest_.flat, guest_.trip}));
    // Balances as the group pages showed them with the guest.
    EXPECT_EQ(flatBefore_, (std::map<QString, double>{{guest_.ann, 45}, {guest_.guest, -45}}));
    EXPECT_EQ(tripBefore_, (std::map<QString, double>{{guest_.ann, 50}, {guest_.guest, -50}}));
}

TEST_F(PendingGuestMergeTest, BothGroupsKeepTheirBalancesUnderTheAccount) {
    merge();
    expectMerged();
}

TEST_F(PendingGuestMergeTest, AGuestAddedWithoutARecordIsStillFoundInTheGroup) {
    // A guest added to Trip by an older version: only Flat is on his list.
    db_->doc(QStringLiteral("users/") + guest_.guest)
        .update({{"invitedToGroups", ValueList{Value(guest_.flat)}}});
    merge();
    expectMerged();
}

TEST_F(PendingGuestMergeTest, AGroupHeWasRemovedFromKeepsHisMoneyUnderTheAccountWithoutTakingItIn) {
    // Ann is signed in for the removal, then Sam again, so that the merge runs under the account
    // that takes over.
    auth_->signOut();
    auth_->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                      QStringLiteral("correct horse battery"));
    GroupRepository(db_, auth_).removeMember(guest_.trip, guest_.guest);
    auth_->signOut();
    auth_->signInWithEmailAndPassword(QStringLiteral("sam@example.com"),
                                      QStringLiteral("correct horse battery"));

    merge();
    // Trip keeps Ann as its sole member, yet the guest's -50 there moves to the account: a debt
    // outlives the membership.
    EXPECT_EQ(list(guest_.trip, "members"), QStringList{guest_.ann});
    EXPECT_EQ(TwoGroupGuest::balances(db_, guest_.trip), guest_.renamed(tripBefore_, sam_));
    EXPECT_EQ(list(guest_.flat, "members"), (QStringList{guest_.ann, sam_}));
    EXPECT_EQ(TwoGroupGuest::balances(db_, guest_.flat), guest_.renamed(flatBefore_, sam_));
    EXPECT_FALSE(db_->doc(QStringLiteral("users/") + guest_.guest).get().exists());
}

TEST_F(PendingGuestMergeTest, AMergeCutShortAfterOneGroupIsFinishedByTheNextAndThenChangesNothing) {
    // The first group's batch went through; the program stopped before the second.
    db_->commit(PendingGuestMerge::groupWrites(*db_, guest_.flat, guest_.guest, sam_));
    ASSERT_TRUE(db_->doc(QStringLiteral("users/") + guest_.guest).get().exists());
    // A group already merged yields no writes, which is what lets an interrupted merge simply be
    // run again.
    EXPECT_TRUE(PendingGuestMerge::groupWrites(*db_, guest_.flat, guest_.guest, sam_).empty());

    merge();
    expectMerged();
    const ValueMap flat = group(guest_.flat);
    const ValueMap trip = group(guest_.trip);
    merge();
    EXPECT_EQ(group(guest_.flat), flat);
    EXPECT_EQ(group(guest_.trip), trip);
    expectMerged();
}

}  // namespace
}  // namespace quorvel
