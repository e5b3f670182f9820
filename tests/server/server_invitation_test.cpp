/*
 * Follows a guest, a user document without an account, from the invitation to the moment the real
 * person claims it, on both backends. InvitationWorld sets up Ann with the guest in her group
 * "trip" and Bob with a group of his own; the tests let one of them write to the guest or the
 * groups and then read the result as a member. Batch numbers are passed by hand: SetUp uses number
 * 1 of Ann and of Bob, so their next batches in a test start at 2 and go up by one, refused
 * batches included.
 */
#include "server_backends_world.h"

#include "shared/auth/email_action_link.h"

#include <QDirIterator>
#include <QFile>

namespace quorvel::servertest {
namespace {

// This id stands in a group's "members" where a uid would, until a claim puts the invitee's own
// uid in its place.
const QString kGuest = QStringLiteral("guestCleo");

// A union and not a plain list, so the groups already recorded stay: with "trip" stored, a union
// of "bobs" gives "trip", "bobs".
QJsonObject invitedUnion(const char* groupId) {
    return QJsonObject{{QStringLiteral("invitedToGroups"),
                        ValueJson::encode(Value::arrayUnion({Value(QLatin1String(groupId))}))}};
}

// Works on its own copy and returns it, so calls can be nested to add several fields. A key that
// is already there is replaced.
QJsonObject with(QJsonObject fields, const char* key, const Value& value) {
    fields.insert(QLatin1String(key), ValueJson::encode(value));
    return fields;
}

// What a stranger who adds the guest to his own group writes onto the guest in the same batch.
struct StrangerWrite {
    const char* name;
    // Already in the encoded form of the wire, since it goes into an update write as it is.
    QJsonObject guestFields;
};

// Lets GoogleTest show a failing case by its name instead of its raw bytes.
void PrintTo(const StrangerWrite& write, std::ostream* out) { *out << write.name; }

// Six of the seven cases start from the union that a stranger is allowed to write and add
// something that is not allowed, so the refusal can only come from the addition.
// "DropsTheInvitingGroup" instead writes a plain list, which would replace "trip" by "bobs" and so
// cut the guest off from Ann's group. "UnpendsKeepingTheOldKey" sets two spellings of the pending
// flag against each other, so that the server cannot be satisfied by the one that still says true.
const StrangerWrite kStrangerWrites[] = {
    {"Renames", with(invitedUnion("bobs"), "displayName", Value(QStringLiteral("Mallory")))},
    {"Readdresses", with(invitedUnion("bobs"), "emailNormalised", Value(QStringLiteral("bob@example.org")))},
    {"ReaddressesTheShownAddress",
     with(invitedUnion("bobs"), "email", Value(QStringLiteral("bob@example.org")))},
    {"Unpends", with(invitedUnion("bobs"), "isPending", Value(false))},
    {"UnpendsKeepingTheOldKey",
     with(with(invitedUnion("bobs"), "isPending", Value(false)), "is_pending", Value(true))},
    {"DropsTheInvitingGroup", QJsonObject{{QStringLiteral("invitedToGroups"),
                                           ValueJson::encode(Value(QStringList{QStringLiteral("bobs")}))}}},
    {"AddsAnotherField", with(invitedUnion("bobs"), "phoneNumber", Value(QStringLiteral("+100")))},
};

// Ann invited a guest to her group "trip"; Bob, a stranger to it, has a group of his own.
class InvitationWorld : public BothBackendsTest {
  protected:
    void SetUp() override {
        BothBackendsTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the sign-ups would run on a world that is not there.
        if (HasFatalFailure()) return;
        ann_ = client_->signUp(QStringLiteral("ann@example.org"));
        bob_ = client_->signUp(QStringLiteral("bob@example.org"));
        // The invitation has two ends, written in one batch: the guest's id among the members of
        // "trip", and "trip" in the guest's "invitedToGroups". The tests of a claim rely on both.
        ASSERT_EQ(
            commit(
                ann_, 1,
                {setWrite(QStringLiteral("groups/trip"),
                          groupData(QStringLiteral("Trip"), {ann_.uid, kGuest})),
                 setWrite(QStringLiteral("users/") + kGuest,
                          {{QStringLiteral("displayName"), QStringLiteral("Cleo")},
                           {QStringLiteral("email"), QStringLiteral("cleo@example.org")},
                           {QStringLiteral("emailNormalised"), QStringLiteral("cleo@example.org")},
                           {QStringLiteral("isPending"), true},
                           {QStringLiteral("invitedToGroups"), Value(QStringList{QStringLiteral("trip")})}})})
                .status,
            200);
        ASSERT_EQ(
            commit(bob_, 1,
                   {setWrite(QStringLiteral("groups/bobs"), groupData(QStringLiteral("Bob's"), {bob_.uid}))})
                .status,
            200);
    }

    // Bob adds the guest to his group, and writes `guestFields` onto the guest in the same batch.
    Reply bobAddsTheGuest(qint64 mutationId, const QJsonObject& guestFields) const {
        // Both writes travel in one batch, so the server has to judge the change to the guest
        // together with the one that makes him a member of Bob's group.
        return commit(bob_, mutationId,
                      {updateWrite(QStringLiteral("groups/bobs"),
                                   {{QStringLiteral("members"),
                                     ValueJson::encode(Value::arrayUnion({Value(kGuest)}))}}),
                       updateWrite(QStringLiteral("users/") + kGuest, guestFields)});
    }

    // Ann serves as the reader because she shares "trip" with the guest. The status is checked
    // with EXPECT since ASSERT cannot be used in a function that returns a value.
    ValueMap guest() const {
        const Reply read = client_->get(QStringLiteral("/v1/documents/users/") + kGuest, ann_.token);
        EXPECT_EQ(read.status, 200) << read.body;
        return ValueJson::decodeMap(read.json().value(QStringLiteral("fields")).toObject());
    }

    // Signs the invitee up, clicks her verification link and claims what waits for her.
    Reply cleoSignsUpAndClaims(Account* cleo) const {
        *cleo = client_->signUp(QStringLiteral("cleo@example.org"));
        QString mail;
        QDirIterator it(QDir(server_->dataDirectory()).filePath(QStringLiteral("outbox")),
                        {QStringLiteral("*.eml")}, QDir::Files);
        // The outbox also holds what the server sent to others who signed up, so the mail is
        // picked by the address in its text. A file that cannot be opened is passed over.
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            if (text.contains(QStringLiteral("cleo@example.org"))) mail = text;
        }
        const std::optional<EmailActionLink> link = EmailActionLink::findInText(mail);
        EXPECT_TRUE(link.has_value()) << mail.toStdString();
        // Without a link there is no code to send, so neither the verification nor the claim is
        // tried.
        if (!link) return {};
        // The code is posted as a form and without a token: holding the code is what proves the
        // address.
        const Reply verified = client_->request("POST", QStringLiteral("/action"),
                                                "mode=verifyEmail&oobCode=" + link->code.toStdString());
        EXPECT_EQ(verified.status, 200) << verified.body;
        // The body names no guest. The server has to find what waits for the account behind the
        // token, which is why the address is verified first.
        return client_->post(QStringLiteral("/v1/claim-pending"), {}, cleo->token);
    }

    // The reader has to be a member of the group, or the read is refused. The order of the stored
    // list is kept, so callers compare positions as well.
    QStringList membersOf(const Account& reader, const QString& groupId) const {
        const Reply read = client_->get(QStringLiteral("/v1/documents/groups/") + groupId, reader.token);
        EXPECT_EQ(read.status, 200) << read.body;
        return ValueJson::decodeMap(read.json().value(QStringLiteral("fields")).toObject())
            .value(QStringLiteral("members"))
            .toStringList();
    }

    Account ann_, bob_;
};

// The two fixtures are apart because a GoogleTest fixture has one parameter type: here it is the
// backend alone, below a backend paired with a case.
class ServerInvitationTest : public InvitationWorld, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
};

class ServerStrangerWriteTest : public InvitationWorld, public BackendCaseTest<StrangerWrite> {
  protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

// Seven cases on two backends make fourteen runs, each with a fresh world, as a claim at the end
// uses the guest up.
TEST_P(ServerStrangerWriteTest, AStrangerWhoAddsTheGuestMayRecordHisGroupAndNothingElse) {
    const StrangerWrite& write = std::get<1>(GetParam());
    const Reply refused = bobAddsTheGuest(2, write.guestFields);
    EXPECT_EQ(refused.status, 403) << refused.body;
    // Checks the stored values and not just the status, so a batch that is refused after part of
    // it was written would be caught.
    const ValueMap untouched = guest();
    EXPECT_EQ(untouched.value(QStringLiteral("displayName")).toString(), QStringLiteral("Cleo"));
    EXPECT_EQ(untouched.value(QStringLiteral("emailNormalised")).toString(),
              QStringLiteral("cleo@example.org"));
    EXPECT_EQ(untouched.value(QStringLiteral("invitedToGroups")).toStringList(),
              QStringList{QStringLiteral("trip")});
    EXPECT_TRUE(untouched.value(QStringLiteral("isPending")).toBool());

    // The real invitee still claims her place.
    Account cleo;
    // A refusal is not enough: the invitation must still work afterwards for the person it was
    // meant for.
    const Reply claimed = cleoSignsUpAndClaims(&cleo);
    ASSERT_EQ(claimed.status, 200) << claimed.body;
    // The answer lists the guest ids that were claimed, not the groups.
    EXPECT_EQ(claimed.json().value(QStringLiteral("claimed")).toArray(), QJsonArray{kGuest});
    // Her uid takes the place of the guest's id, so Ann stays first and the list does not grow.
    EXPECT_EQ(membersOf(cleo, QStringLiteral("trip")), (QStringList{ann_.uid, cleo.uid}));
}

INSTANTIATE_TEST_SUITE_P(, ServerStrangerWriteTest,
                         ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                                            ::testing::ValuesIn(kStrangerWrites)),
                         ServerStrangerWriteTest::name);

// The accepted counterpart of the stranger's cases: the same batch, with the union and the time of
// the invitation and nothing more.
TEST_P(ServerInvitationTest, AddingTheGuestToAnotherGroupRecordsItOnHim) {
    const Reply added =
        bobAddsTheGuest(2, with(invitedUnion("bobs"), "inviteSentAt", Value::serverTimestamp()));
    ASSERT_EQ(added.status, 200) << added.body;
    // The union adds at the end, so the group that invited first stays first.
    EXPECT_EQ(guest().value(QStringLiteral("invitedToGroups")).toStringList(),
              (QStringList{QStringLiteral("trip"), QStringLiteral("bobs")}));

    // Claimed, the invitee takes his place in both groups.
    Account cleo;
    const Reply claimed = cleoSignsUpAndClaims(&cleo);
    ASSERT_EQ(claimed.status, 200) << claimed.body;
    // One claim is enough for both groups, since the guest's id was among the members of each.
    EXPECT_EQ(membersOf(cleo, QStringLiteral("trip")), (QStringList{ann_.uid, cleo.uid}));
    EXPECT_EQ(membersOf(cleo, QStringLiteral("bobs")), (QStringList{bob_.uid, cleo.uid}));
}

// These are fields that a stranger is refused; Ann may write them because the guest was invited to
// her group.
TEST_P(ServerInvitationTest, TheInvitingMemberMayStillCorrectTheGuestsNameAndAddress) {
    // The shown and the normalised address change together, so the two do not drift apart.
    const Reply corrected =
        commit(ann_, 2,
               {updateWrite(
                   QStringLiteral("users/") + kGuest,
                   {{QStringLiteral("displayName"), ValueJson::encode(Value(QStringLiteral("Cleo B")))},
                    {QStringLiteral("email"), ValueJson::encode(Value(QStringLiteral("cleo.b@example.org")))},
                    {QStringLiteral("emailNormalised"),
                     ValueJson::encode(Value(QStringLiteral("cleo.b@example.org")))},
                    {QStringLiteral("inviteSentAt"), ValueJson::encode(Value::serverTimestamp())}})});
    EXPECT_EQ(corrected.status, 200) << corrected.body;
    EXPECT_EQ(guest().value(QStringLiteral("emailNormalised")).toString(),
              QStringLiteral("cleo.b@example.org"));
    EXPECT_EQ(guest().value(QStringLiteral("displayName")).toString(), QStringLiteral("Cleo B"));
    // But not whether the guest is still waiting to be claimed.
    const Reply unpended =
        commit(ann_, 3,
               {updateWrite(QStringLiteral("users/") + kGuest,
                            {{QStringLiteral("isPending"), ValueJson::encode(Value(false))},
                             {QStringLiteral("is_pending"), ValueJson::encode(Value(true))}})});
    // Even the inviting member may not end the waiting by hand, and setting the other spelling of
    // the flag to true does not help.
    EXPECT_EQ(unpended.status, 403) << unpended.body;
    EXPECT_TRUE(guest().value(QStringLiteral("isPending")).toBool());
}

// Uses the delete operation, which removes the group document itself, unlike the "deleted" flag
// that an admin can take back.
TEST_P(ServerInvitationTest, ADeletedGroupTakesItsContentsAndItsIdStaysWithItsMembers) {
    ASSERT_EQ(commit(ann_, 2,
                     {setWrite(QStringLiteral("groups/trip/expenses/e1"),
                               {{QStringLiteral("title"), QStringLiteral("Taxi")}}),
                      setWrite(QStringLiteral("groups/trip/expenses/e1/splits/s1"),
                               {{QStringLiteral("userId"), ann_.uid}}),
                      setWrite(QStringLiteral("groups/trip/payments/p1"), {{QStringLiteral("amount"), 5}})})
                  .status,
              200);
    // Only the group's own path is named. The expense, its split and the payment must go with it,
    // which the reads further down check.
    ASSERT_EQ(commit(ann_, 3, {deleteWrite(QStringLiteral("groups/trip"))}).status, 200);

    // Bob knows the id from the guest's invitations, but may not take it.
    const Reply taken =
        commit(bob_, 2,
               {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Mine"), {bob_.uid})),
                setWrite(QStringLiteral("groups/trip/expenses/e2"),
                         {{QStringLiteral("title"), QStringLiteral("Bait")}})});
    // The id stays taken although no document is there any more. The refused batch still uses
    // Bob's number 2, so his next one is number 3.
    EXPECT_EQ(taken.status, 403) << taken.body;
    int pulled = 0;
    pulledDocuments(pull(bob_), &pulled);
    const auto bobsPull = pulledDocuments(pull(bob_));
    // The path is checked whatever the data says, so Bob must not be told even of a deletion under
    // "trip".
    for (const auto& [path, data] : bobsPull)
        EXPECT_FALSE(path.startsWith(QStringLiteral("groups/trip"))) << path.toStdString();

    // Ann, who was in it, may make it again: it starts empty.
    ASSERT_EQ(commit(ann_, 4,
                     {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {ann_.uid}))})
                  .status,
              200);
    // The answer must be 404 and not 403: Ann is a member again and may look, but the old
    // documents do not come back with the group.
    for (const char* path :
         {"groups/trip/expenses/e1", "groups/trip/expenses/e1/splits/s1", "groups/trip/payments/p1"}) {
        EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + QLatin1String(path), ann_.token).status,
                  404)
            << path;
    }
    const auto annsPull = pulledDocuments(pull(ann_));
    for (const auto& [path, data] : annsPull) {
        // A pull may still list the old paths, but only as deletions, which carry no data. The
        // slash at the end leaves out the new group document, which does have data.
        if (path.startsWith(QStringLiteral("groups/trip/")))
            EXPECT_FALSE(data.has_value()) << path.toStdString();
    }
    // A fresh id is anyone's.
    EXPECT_EQ(commit(bob_, 3,
                     {setWrite(QStringLiteral("groups/fresh"), groupData(QStringLiteral("New"), {bob_.uid}))})
                  .status,
              200);
}

INSTANTIATE_TEST_SUITE_P(, ServerInvitationTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
