/*
 * Follows guests, meaning members without an account, from their creation in a group to the moment
 * a registered person takes over their place, with several programs talking to one real server.
 * Writes go into a program's own store first and are sent from its queue, so the tests wait until
 * it is drained and then look at rejectedBatches and at the server's copy. A claim is made by
 * linkPendingAccounts and works only once the account's address is verified. The changed documents
 * then travel back into each member's store, where the tests poll for them.
 */
#include "features/expenses/expense_writer.h"
#include "features/groups/members/add_members_creation.h"
#include "features/groups/members/member_invitation.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/auth/email_action_link.h"
#include "shared/auth/remote_auth_service.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"
#include "shared/store/remote/remote_document_store.h"
#include "shared/store/value_json.h"

#include "remote_store_world.h"
#include "support/two_group_guest.h"
#include "support/wait_until.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using remotetest::ServerProcess;

constexpr int kWaitMs = 30000;

// One person's program on the shared server: its account service and its store.
struct Member {
    std::shared_ptr<RemoteAuthService> auth;
    std::shared_ptr<RemoteDocumentStore> store;

    QString uid() const { return auth->currentUser()->uid; }
    // Bundles the same store and account service for the code under test, so its writes enter this
    // program's queue and carry this account's identity.
    AppServices services() const { return AppServices{store, auth, Clock::system()}; }
    UserRepository users() const { return UserRepository(store, auth, Clock::system()); }
    // Says only that nothing is waiting to be sent. Whether the server accepted the writes is read
    // from rejectedBatches.
    bool drained() const { return store->pendingCount() == 0; }
};

// Each test starts its own server with an empty data folder, so accounts, groups and mails do not
// carry over between tests.
class PendingGuestSharingTest : public ::testing::Test {
  protected:
    void SetUp() override { server_.start(); }

    // Registers an account and opens its program's store, listening for the server's pokes.
    Member registerMember(const QString& email) {
        Member member;
        // The address names both a folder, which holds the session file, and the database file
        // beside it, so programs with different addresses do not share local state.
        member.auth = std::make_shared<RemoteAuthService>(
            server_.endpoint(), folder_.filePath(email + QStringLiteral("/session.json")));
        member.auth->createUserWithEmailAndPassword(email, QStringLiteral("secret-1"));
        openStore(member, email);
        return member;
    }

    // Needs a signed-in account, because the uid and token are taken from its session.
    void openStore(Member& member, const QString& program) {
        RemoteDocumentStore::Options options;
        // Retries start after 50 ms and are capped at 400 ms, so a send that has to be repeated
        // still fits well inside the 30 second waits.
        options.retryFirst = std::chrono::milliseconds(50);
        options.retryLimit = std::chrono::milliseconds(400);
        const auto session = member.auth->session();
        member.store =
            RemoteDocumentStore::open(folder_.filePath(program + QStringLiteral(".db")), server_.endpoint(),
                                      {session->uid, session->token}, Clock::system(), options);
        // A weak pointer lets the handler live inside the account service without keeping the
        // store alive. When the service gets a new token it is passed on to the store; once the
        // store is gone the handler does nothing.
        std::weak_ptr<RemoteDocumentStore> store = member.store;
        member.auth->setTokenHandler([store](const QString&, const QString& token) {
            if (auto alive = store.lock()) alive->setSessionToken(token);
        });
    }

    // Opens the verification link the server mailed to this address.
    void verify(const QString& email) {
        // Stays empty when no mail mentions the address, and the link check below then fails. If
        // several mails match, the one visited last is used.
        QString mail;
        QDirIterator it(QDir(server_.dataDirectory()).filePath(QStringLiteral("outbox")),
                        {QStringLiteral("*.eml")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            if (text.contains(email)) mail = text;
        }
        // An ASSERT that fails here leaves only this helper, not the calling test, which is why
        // the callers check emailVerified themselves afterwards.
        const std::optional<EmailActionLink> link = EmailActionLink::findInText(mail);
        ASSERT_TRUE(link.has_value()) << mail.toStdString();
        // Posts the mode and the code from the link as form fields, with no session token: the
        // code alone identifies the account to verify.
        const RemoteReply opened =
            server_.endpoint()->request("POST", QStringLiteral("/action"),
                                        QByteArrayLiteral("mode=verifyEmail&oobCode=") + link->code.toUtf8());
        ASSERT_EQ(opened.status, 200) << opened.body.toStdString();
    }

    // The server's copy of a document as one member may read it, and its stamp; none when it cannot be read.
    std::optional<std::pair<ValueMap, QString>> serverCopy(const Member& reader, const QString& path) {
        const RemoteReply reply = server_.endpoint()->request("GET", QStringLiteral("/v1/documents/") + path,
                                                              {}, reader.auth->session()->token);
        if (reply.status != 200) return std::nullopt;
        return std::pair{ValueJson::decodeMap(reply.json().value(QStringLiteral("fields")).toObject()),
                         reply.json().value(QStringLiteral("seq")).toString()};
    }

    // Reads the list from the program's own store, so polling it shows when a change made
    // elsewhere has arrived. Order is kept: the creator comes first, and guests follow in the
    // order they were added.
    static QStringList members(RemoteDocumentStore& store, const QString& groupId) {
        return store.doc(QStringLiteral("groups/") + groupId)
            .get()
            .get(QStringLiteral("members"))
            .toStringList();
    }

    // The server's data has its own folder, apart from the programs' files in folder_. It must be
    // declared before server_, which takes its path and is destroyed first.
    QTemporaryDir serverFolder_;
    QTemporaryDir folder_;
    ServerProcess server_{serverFolder_.path()};
};

TEST_F(PendingGuestSharingTest, GuestsCreatedInAGroupAreAcceptedByTheServer) {
    Member ann = registerMember(QStringLiteral("ann@example.com"));
    const QString groupId = GroupRepository(ann.store, ann.auth)
                                .createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);

    // One guest has an address in mixed case and the other has none, to cover both kinds of entry
    // in a single call.
    const GuestCreationResult result = AddMembersCreation::createNewMembers(
        ann.services(), groupId,
        {GuestEntry{QStringLiteral("Ben"), QStringLiteral("Ben@Example.com")},
         GuestEntry{QStringLiteral("Kim"), {}}});
    EXPECT_EQ(result.message(), QStringLiteral("2 members added"));

    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));
    // An empty queue alone would not prove success, so this checks that the server refused none of
    // the batches.
    EXPECT_TRUE(ann.store->rejectedBatches().empty());
    const auto group = serverCopy(ann, QStringLiteral("groups/") + groupId);
    ASSERT_TRUE(group.has_value());
    const QStringList onServer = group->first.value(QStringLiteral("members")).toStringList();
    // Three members: Ann, who created the group, then Ben and Kim in the order of the entries.
    ASSERT_EQ(onServer.size(), 3);
    EXPECT_EQ(onServer[0], ann.uid());
    const struct {
        QString id;
        const char* name;
        const char* email;
    } guests[] = {{onServer[1], "Ben", "ben@example.com"}, {onServer[2], "Kim", ""}};
    for (const auto& guest : guests) {
        // Ann can read these user documents although the guests have no account.
        const auto user = serverCopy(ann, QStringLiteral("users/") + guest.id);
        ASSERT_TRUE(user.has_value()) << guest.name;
        EXPECT_EQ(user->first.value(QStringLiteral("displayName")).toString(), QLatin1String(guest.name));
        EXPECT_EQ(user->first.value(QStringLiteral("emailNormalised")).toString(),
                  QLatin1String(guest.email));
        EXPECT_TRUE(user->first.value(QStringLiteral("isPending")).toBool());
        EXPECT_EQ(user->first.value(QStringLiteral("invitedToGroups")).toStringList(), QStringList{groupId});
    }
    // The local list has to equal the server's, including its order.
    EXPECT_EQ(members(*ann.store, groupId), onServer);
}

TEST_F(PendingGuestSharingTest, AGuestForAGroupOfSomeoneElseIsRefusedAndLeavesNothingBehind) {
    Member ann = registerMember(QStringLiteral("ann@example.com"));
    Member eve = registerMember(QStringLiteral("eve@example.com"));
    const QString groupId = GroupRepository(ann.store, ann.auth)
                                .createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    // The group must be on the server first; otherwise Eve's failure could simply mean that the
    // group had not been sent yet.
    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));

    // Eve's program does not hold Ann's group, so her batch never leaves it: no guest is queued either.
    const GuestCreationResult result = AddMembersCreation::createNewMembers(
        eve.services(), groupId, {GuestEntry{QStringLiteral("Mallory"), QStringLiteral("mal@example.com")}});
    // The message counts the guests that were added and names those that were not, here 0 and
    // Mallory.
    EXPECT_EQ(result.message(), QStringLiteral("0 added. Failed: Mallory"));
    ASSERT_TRUE(waitUntil([&] { return eve.drained(); }, kWaitMs));
    // A batch that fails inside Eve's program is not sent, so it does not appear among those
    // refused by the server.
    EXPECT_TRUE(eve.store->rejectedBatches().empty());
    // The guest's user document and the change to the group stand or fall together: when the group
    // cannot be changed, no user document may remain.
    EXPECT_TRUE(eve.store->collection(QStringLiteral("users"))
                    .whereEqualTo(QStringLiteral("displayName"), QStringLiteral("Mallory"))
                    .get()
                    .empty());
    EXPECT_EQ(serverCopy(ann, QStringLiteral("groups/") + groupId)
                  ->first.value(QStringLiteral("members"))
                  .toStringList(),
              QStringList{ann.uid()});
}

TEST_F(PendingGuestSharingTest, AVerifiedAccountTakesOverItsGuestPlaceAndSeesTheGroupOnItsClient) {
    Member ann = registerMember(QStringLiteral("ann@example.com"));
    const QString groupId = GroupRepository(ann.store, ann.auth)
                                .createGroup(QStringLiteral("GBP"), QStringLiteral("Trip"), GroupType::trip);
    const GuestCreationResult created = AddMembersCreation::createNewMembers(
        ann.services(), groupId, {GuestEntry{QStringLiteral("Ben"), QStringLiteral("ben@example.com")}});
    // A single guest is reported by name, unlike the count used for two.
    ASSERT_EQ(created.message(), QStringLiteral("Ben added"));
    // Index 0 is Ann and index 1 the guest. value() returns an empty string when the index is out
    // of range, so a missing guest fails at the next check instead of reading past the list.
    const QString guestId = members(*ann.store, groupId).value(1);
    ASSERT_FALSE(guestId.isEmpty());

    // Ann records what the guest paid and owes.
    Expense dinner;
    // The guest's id is put in several places that the claim has to rewrite: the payer here, one
    // of the splits, and the sender of the payment below. The two shares of 15 add up to the total
    // of 30.
    dinner.title = QStringLiteral("Dinner");
    dinner.totalAmount = 30;
    dinner.paidBy = guestId;
    dinner.expenseDate = QDateTime::currentDateTimeUtc();
    ExpenseSplit benShare;
    benShare.userId = guestId;
    benShare.shareAmount = 15;
    ExpenseSplit annShare;
    annShare.userId = ann.uid();
    annShare.shareAmount = 15;
    GroupActivity added;
    added.actorId = ann.uid();
    added.description = QStringLiteral("Ann added Dinner");
    added.timestamp = QDateTime::currentDateTimeUtc();
    const QString expenseId =
        ExpenseWriter(ann.store).addExpense(groupId, dinner, {benShare, annShare}, added);
    Payment settle;
    settle.fromUserId = guestId;
    settle.toUserId = ann.uid();
    settle.amount = 5;
    settle.date = QDateTime::currentDateTimeUtc();
    FirestorePaymentRepository(ann.store).addPayment(groupId, settle);
    // The expense, its splits and the payment must be on the server before Ben claims, because the
    // server moves the documents it holds.
    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));
    ASSERT_TRUE(ann.store->rejectedBatches().empty());

    // Ben registers with the guest's address. Unverified, the server refuses his claim and nothing moves.
    Member ben = registerMember(QStringLiteral("ben@example.com"));
    try {
        // Called directly on the account service to see the server's error code, which
        // linkPendingAccounts below does not pass on to its caller.
        ben.auth->claimPendingAccounts();
        ADD_FAILURE() << "an unverified account claimed pending guests";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("email-not-verified"));
    }
    // The same attempt through the repository must not throw. That it changed nothing is checked
    // on the server's group and in Ben's store.
    ben.users().linkPendingAccounts(QStringLiteral("ben@example.com"));
    EXPECT_EQ(serverCopy(ann, QStringLiteral("groups/") + groupId)
                  ->first.value(QStringLiteral("members"))
                  .toStringList(),
              (QStringList{ann.uid(), guestId}));
    // While the guest still holds the place, Ben is not a member, so the group is not delivered to
    // his program.
    EXPECT_FALSE(ben.store->doc(QStringLiteral("groups/") + groupId).get().exists());

    // Verified, his link moves the guest's place, payments and splits to him, and his own program shows it.
    verify(QStringLiteral("ben@example.com"));
    // The address was verified by a request outside Ben's account service, so he has to reload
    // before his program knows about it.
    ASSERT_TRUE(ben.auth->reload()->emailVerified);
    ben.users().linkPendingAccounts(QStringLiteral("ben@example.com"));

    const QString benId = ben.uid();
    // The claim happens on the server; Ben's store learns of it with a later pull. His id replaces
    // the guest's at the same position, behind Ann.
    ASSERT_TRUE(waitUntil(
        [&] {
            return members(*ben.store, groupId) == QStringList{ann.uid(), benId};
        },
        kWaitMs))
        << members(*ben.store, groupId).join(QLatin1Char(',')).toStdString();
    // Runs the query by membership on Ben's own store, and exactly one group may match.
    const QuerySnapshot myGroups = ben.store->collection(QStringLiteral("groups"))
                                       .whereArrayContains(QStringLiteral("members"), benId)
                                       .get();
    ASSERT_EQ(myGroups.size(), 1u);
    EXPECT_EQ(myGroups.docs[0].get(QStringLiteral("name")).toString(), QStringLiteral("Trip"));
    // Waited for separately, since the group being present does not by itself show that the
    // expense below it has arrived.
    ASSERT_TRUE(waitUntil(
        [&] {
            return ben.store->doc(QStringLiteral("groups/%1/expenses/%2").arg(groupId, expenseId))
                       .get()
                       .get(QStringLiteral("paidBy"))
                       .toString() == benId;
        },
        kWaitMs));
    QStringList splitOwners;
    for (const DocumentSnapshot& split :
         ben.store->collection(QStringLiteral("groups/%1/expenses/%2/splits").arg(groupId, expenseId))
             .get()
             .docs) {
        splitOwners << split.get(QStringLiteral("userId")).toString();
    }
    // Sorted on both sides, because neither the order of the split documents nor that of the
    // generated ids is fixed.
    splitOwners.sort();
    QStringList expectedOwners{ann.uid(), benId};
    expectedOwners.sort();
    EXPECT_EQ(splitOwners, expectedOwners);
    const QuerySnapshot payments =
        ben.store->collection(QStringLiteral("groups/%1/payments").arg(groupId)).get();
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments.docs[0].get(QStringLiteral("fromUserId")).toString(), benId);
    // Ben can no longer read the guest's user document from the server after the claim.
    EXPECT_FALSE(serverCopy(ben, QStringLiteral("users/") + guestId).has_value());
    // An account without a name takes the guest's, as it does on a single computer.
    EXPECT_EQ(ben.users().getCurrentUser()->displayName.value_or(QString()), QStringLiteral("Ben"));
    // The name Ben took over is written by his own program, so it must be sent before the server
    // can show it to Ann.
    ASSERT_TRUE(waitUntil([&] { return ben.drained(); }, kWaitMs));
    EXPECT_EQ(serverCopy(ann, QStringLiteral("users/") + benId)
                  ->first.value(QStringLiteral("displayName"))
                  .toString(),
              QStringLiteral("Ben"));
    // Ann's program follows too.
    EXPECT_TRUE(waitUntil(
        [&] {
            return members(*ann.store, groupId) == QStringList{ann.uid(), benId};
        },
        kWaitMs));

    // A second link finds no guest left and writes nothing.
    const QString stampBefore = serverCopy(ben, QStringLiteral("groups/") + groupId)->second;
    ben.users().linkPendingAccounts(QStringLiteral("ben@example.com"));
    const auto after = serverCopy(ben, QStringLiteral("groups/") + groupId);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->second, stampBefore);
    EXPECT_EQ(after->first.value(QStringLiteral("members")).toStringList(), (QStringList{ann.uid(), benId}));
    EXPECT_TRUE(ben.store->rejectedBatches().empty());
}

// Covers what a single plain group does not: one claim that has to change two groups, along with
// the guest's admin role, his rates and his exclusion from splits.
TEST_F(PendingGuestSharingTest, AGuestInTwoGroupsIsClaimedInBothWithHisRoleRateAndExclusion) {
    Member ann = registerMember(QStringLiteral("ann@example.com"));
    // Builds both groups through Ann's services and keeps the ids of Ann, the guest and the groups
    // for the comparisons below.
    const testing::TwoGroupGuest world = testing::TwoGroupGuest::build(ann.services());
    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));
    ASSERT_TRUE(ann.store->rejectedBatches().empty());
    // Adding him to Trip from Ann's other group recorded Trip on him, on the server too.
    EXPECT_EQ(serverCopy(ann, QStringLiteral("users/") + world.guest)
                  ->first.value(QStringLiteral("invitedToGroups"))
                  .toStringList(),
              (QStringList{world.flat, world.trip}));
    // Recorded before the claim as the reference: afterwards the amounts have to match, with Sam's
    // id standing where the guest's was.
    const auto flatBefore = testing::TwoGroupGuest::balances(ann.store, world.flat);
    const auto tripBefore = testing::TwoGroupGuest::balances(ann.store, world.trip);
    // Two entries per group are required, so that the later comparison cannot pass on empty
    // balances.
    ASSERT_EQ(flatBefore.size(), 2u);
    ASSERT_EQ(tripBefore.size(), 2u);

    Member sam = registerMember(QStringLiteral("sam@example.com"));
    verify(QStringLiteral("sam@example.com"));
    ASSERT_TRUE(sam.auth->reload()->emailVerified);
    // One call has to claim the guest in both groups; neither group is named.
    sam.users().linkPendingAccounts(QStringLiteral("sam@example.com"));
    const QString samId = sam.uid();

    // Ann's program follows the claim in both groups, and so does Sam's.
    for (const QString& groupId : {world.flat, world.trip}) {
        EXPECT_TRUE(waitUntil(
            [&] {
                return members(*ann.store, groupId) == QStringList{world.ann, samId} &&
                       members(*sam.store, groupId) == QStringList{world.ann, samId};
            },
            kWaitMs))
            << groupId.toStdString();
    }
    // Balances depend on more than the member list, so they get a wait of their own after the
    // members have changed.
    EXPECT_TRUE(waitUntil(
        [&] {
            return testing::TwoGroupGuest::balances(ann.store, world.flat) ==
                       world.renamed(flatBefore, samId) &&
                   testing::TwoGroupGuest::balances(ann.store, world.trip) ==
                       world.renamed(tripBefore, samId);
        },
        kWaitMs));
    EXPECT_EQ(testing::TwoGroupGuest::balances(sam.store, world.trip), world.renamed(tripBefore, samId));

    const ValueMap flat = serverCopy(ann, QStringLiteral("groups/") + world.flat)->first;
    // The guest's role as admin passes to Sam, in the guest's position behind Ann.
    EXPECT_EQ(flat.value(QStringLiteral("admins")).toStringList(), (QStringList{world.ann, samId}));
    // Here the id is a key of the map. Sam's must be the only one, so an entry left under the
    // guest's id would fail the test.
    EXPECT_EQ(flat.value(QStringLiteral("memberRates")).toMap().keys(), std::vector<QString>{samId});
    const ValueMap trip = serverCopy(ann, QStringLiteral("groups/") + world.trip)->first;
    EXPECT_EQ(trip.value(QStringLiteral("splitExcludedMembers")).toStringList(), QStringList{samId});
    // In Trip the id is a value nested inside Ann's own rate entry, so replacing only lists and
    // map keys would miss it.
    EXPECT_EQ(trip.value(QStringLiteral("memberRates"))
                  .toMap()
                  .value(world.ann)
                  .toMap()
                  .value(QStringLiteral("overflowUid")),
              Value(samId));
    // Ann shared both groups with the guest, yet his user document can no longer be read by her
    // either.
    EXPECT_FALSE(serverCopy(ann, QStringLiteral("users/") + world.guest).has_value());

    // A second claim finds nothing left to move.
    const QString stamp = serverCopy(ann, QStringLiteral("groups/") + world.trip)->second;
    sam.users().linkPendingAccounts(QStringLiteral("sam@example.com"));
    EXPECT_EQ(serverCopy(ann, QStringLiteral("groups/") + world.trip)->second, stamp);
    EXPECT_TRUE(ann.store->rejectedBatches().empty());
    EXPECT_TRUE(sam.store->rejectedBatches().empty());
}

TEST_F(PendingGuestSharingTest,
       AnInvitationThatCorrectsAGuestsAddressIsAcceptedAndTheNewAddressClaimsThePlace) {
    Member ann = registerMember(QStringLiteral("ann@example.com"));
    const QString groupId = GroupRepository(ann.store, ann.auth)
                                .createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
    AddMembersCreation::createNewMembers(
        ann.services(), groupId, {GuestEntry{QStringLiteral("Cleo"), QStringLiteral("cleo@old.example")}});
    // Reads the id from Ann's store right after the creation; the wait below then makes sure the
    // guest is on the server before his address is corrected.
    const QString guestId = members(*ann.store, groupId).value(1);
    ASSERT_FALSE(guestId.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));

    MailerSettings mailer;
    // Invitations are written to a folder of their own, while verify searches the server's outbox.
    // An invitation to the same address therefore cannot be mistaken for the verification mail.
    mailer.outboxDirectory = folder_.filePath(QStringLiteral("ann-outbox"));
    const std::optional<User> guest = ann.users().getUserById(guestId);
    ASSERT_TRUE(guest.has_value());
    // Passes the guest as stored, with the old address, together with the new one. The invitation
    // has to save the correction as well as send the mail.
    MemberInvitation(ann.services(), mailer)
        .invite(*guest, QStringLiteral("Cleo"), QStringLiteral("Cleo@New.example"), QStringLiteral("Flat"));
    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));
    EXPECT_TRUE(ann.store->rejectedBatches().empty());
    const auto corrected = serverCopy(ann, QStringLiteral("users/") + guestId);
    ASSERT_TRUE(corrected.has_value());
    EXPECT_EQ(corrected->first.value(QStringLiteral("emailNormalised")).toString(),
              QStringLiteral("cleo@new.example"));
    // Checks the type and not the time: the field has to reach the server as a timestamp value,
    // not as plain text.
    EXPECT_TRUE(corrected->first.value(QStringLiteral("inviteSentAt")).isTimestamp());

    Member cleo = registerMember(QStringLiteral("cleo@new.example"));
    verify(QStringLiteral("cleo@new.example"));
    ASSERT_TRUE(cleo.auth->reload()->emailVerified);
    // Only the new address is used here, so the claim can succeed only if the server matches it
    // against the corrected guest.
    cleo.users().linkPendingAccounts(QStringLiteral("cleo@new.example"));
    // Cleo's own store must show her in the guest's place behind Ann, which also proves that the
    // group reached her program.
    EXPECT_TRUE(waitUntil(
        [&] {
            return members(*cleo.store, groupId) == QStringList{ann.uid(), cleo.uid()};
        },
        kWaitMs));
}

}  // namespace
}  // namespace quorvel
