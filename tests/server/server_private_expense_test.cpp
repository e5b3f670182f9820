/*
 * Runs a small flat through the server on both backends to check who is sent a private expense.
 * Set-up signs three people up and seeds one private and one ordinary expense; each test then
 * commits as one person and pulls as another. Following the cursor from one pull to the next turns
 * a change of access into something visible: documents arrive when access is gained, and deletion
 * markers arrive when it is lost. Mutation ids run per account, so the tests go on from the ids
 * that set-up used.
 */
#include "server_backends_world.h"

namespace quorvel::servertest {
namespace {

const QString kGroup = QStringLiteral("groups/flat");
const QString kPrivate = kGroup + QStringLiteral("/expenses/gift");
const QString kPublic = kGroup + QStringLiteral("/expenses/rent");

// Ann is the flat's admin; Bob and Cleo are members. Bob paid a private expense split with himself alone.
class ServerPrivateExpenseTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }

    void SetUp() override {
        BothBackendsTest::SetUp();
        // A fatal failure in the base set-up ends only that function, so without this check the
        // sign-ups would run with no server to talk to.
        if (HasFatalFailure()) return;
        ann_ = client_->signUp(QStringLiteral("ann@example.org"));
        bob_ = client_->signUp(QStringLiteral("bob@example.org"));
        cleo_ = client_->signUp(QStringLiteral("cleo@example.org"));
        ValueMap group = groupData(QStringLiteral("Flat"), {ann_.uid, bob_.uid, cleo_.uid});
        group.insert(QStringLiteral("admins"), Value(QStringList{ann_.uid}));
        ASSERT_EQ(commit(ann_, 1, {setWrite(kGroup, group)}).status, 200);
        // One batch writes the expense, its split and the public expense. Bob's first id is 1
        // although Ann has already sent a 1, so tests continue with 2 for either of them. Rent
        // carries no isPrivate field at all, which must count as public.
        ASSERT_EQ(
            commit(bob_, 1,
                   {setWrite(kPrivate, {{QStringLiteral("title"), QStringLiteral("Gift")},
                                        {QStringLiteral("paidBy"), bob_.uid},
                                        {QStringLiteral("isPrivate"), true}}),
                    setWrite(kPrivate + QStringLiteral("/splits/s1"), {{QStringLiteral("userId"), bob_.uid}}),
                    setWrite(kPublic, {{QStringLiteral("title"), QStringLiteral("Rent")},
                                       {QStringLiteral("paidBy"), bob_.uid}})})
                .status,
            200);
    }

    // A pulled path has three states: absent, present with data, or present as nullopt, which is a
    // deletion marker. For an absent path both this and dropped() are false, so neither is the
    // opposite of the other.
    static bool holds(const std::map<QString, std::optional<ValueMap>>& pulled, const QString& path) {
        const auto found = pulled.find(path);
        return found != pulled.end() && found->second.has_value();
    }
    static bool dropped(const std::map<QString, std::optional<ValueMap>>& pulled, const QString& path) {
        const auto found = pulled.find(path);
        return found != pulled.end() && !found->second.has_value();
    }

    Account ann_, bob_, cleo_;
};

TEST_P(ServerPrivateExpenseTest, APrivateExpenseReachesOnlyTheAdminsThePayerAndItsSplitMembers) {
    // Ann qualifies only as admin; Bob is both the payer and the one split member.
    for (const Account* sees : {&ann_, &bob_}) {
        const auto pulled = pulledDocuments(pull(*sees));
        EXPECT_TRUE(holds(pulled, kPrivate)) << sees->email.toStdString();
        EXPECT_TRUE(holds(pulled, kPrivate + QStringLiteral("/splits/s1"))) << sees->email.toStdString();
    }
    const Reply cleosPull = pull(cleo_);
    ASSERT_EQ(cleosPull.status, 200) << cleosPull.body;
    const auto cleos = pulledDocuments(cleosPull);
    EXPECT_TRUE(holds(cleos, kPublic));
    // Counting the path is stricter than !holds(): a deletion marker would count as 1 and tell
    // Cleo that the expense exists.
    EXPECT_FALSE(cleos.count(kPrivate));
    EXPECT_FALSE(cleos.count(kPrivate + QStringLiteral("/splits/s1")));
    // Searches the raw reply, so the title is also caught outside the documents list.
    EXPECT_EQ(cleosPull.body.find("Gift"), std::string::npos);
    // Reading by path must refuse what the pull leaves out. Ann's 200 below shows that the
    // document is there and that the 403 is about access.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + kPrivate, cleo_.token).status, 403);
    EXPECT_EQ(
        client_->get(QStringLiteral("/v1/documents/") + kPrivate + QStringLiteral("/splits/s1"), cleo_.token)
            .status,
        403);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + kPrivate, ann_.token).status, 200);
}

TEST_P(ServerPrivateExpenseTest, AMemberGetsThePrivateExpenseWhenHeShareItAndLosesItWhenHeNoLongerDoes) {
    // This cursor already lies past the commit that wrote the gift. The expense and s1 do not
    // change again, so a pull that looked only for newer documents would miss them.
    const QString cursor = pull(cleo_).json().value(QStringLiteral("cursor")).toString();

    // A split of hers is added alone: the expense it belongs to comes with it.
    ASSERT_EQ(
        commit(bob_, 2,
               {setWrite(kPrivate + QStringLiteral("/splits/s2"), {{QStringLiteral("userId"), cleo_.uid}})})
            .status,
        200);
    const Reply shared = pull(cleo_, cursor);
    const auto seen = pulledDocuments(shared);
    EXPECT_TRUE(holds(seen, kPrivate)) << shared.body;
    EXPECT_TRUE(holds(seen, kPrivate + QStringLiteral("/splits/s1")));
    EXPECT_TRUE(holds(seen, kPrivate + QStringLiteral("/splits/s2")));

    // Her split taken away, her machine is told to drop the expense and its splits.
    ASSERT_EQ(commit(bob_, 3, {deleteWrite(kPrivate + QStringLiteral("/splits/s2"))}).status, 200);
    // Only s2 was deleted; the markers for the expense and s1 must come from the lost access.
    const Reply unshared = pull(cleo_, shared.json().value(QStringLiteral("cursor")).toString());
    const auto gone = pulledDocuments(unshared);
    EXPECT_TRUE(dropped(gone, kPrivate)) << unshared.body;
    EXPECT_TRUE(dropped(gone, kPrivate + QStringLiteral("/splits/s1")));
    EXPECT_TRUE(dropped(gone, kPrivate + QStringLiteral("/splits/s2")));
    EXPECT_EQ(unshared.body.find("Gift"), std::string::npos);
}

TEST_P(ServerPrivateExpenseTest, AMemberMadeAdminGetsThePrivateExpensesAndAnEditMadePrivateIsTakenBack) {
    const QString cursor = pull(cleo_).json().value(QStringLiteral("cursor")).toString();
    // The merge sends just the flag, so the title and payer stay. Rent has no splits, which leaves
    // Cleo no claim to it once it is private.
    ASSERT_EQ(commit(bob_, 2, {setWrite(kPublic, {{QStringLiteral("isPrivate"), true}}, "merge")}).status,
              200);
    const Reply hidden = pull(cleo_, cursor);
    EXPECT_TRUE(dropped(pulledDocuments(hidden), kPublic)) << hidden.body;

    // The union adds Cleo and keeps Ann as admin. Only the group document changes here, yet both
    // expenses have to reach Cleo after the hidden pull's cursor.
    ASSERT_EQ(commit(ann_, 2,
                     {updateWrite(kGroup, {{QStringLiteral("admins"),
                                            ValueJson::encode(Value::arrayUnion({Value(cleo_.uid)}))}})})
                  .status,
              200);
    const auto admin = pulledDocuments(pull(cleo_, hidden.json().value(QStringLiteral("cursor")).toString()));
    EXPECT_TRUE(holds(admin, kPrivate));
    EXPECT_TRUE(holds(admin, kPrivate + QStringLiteral("/splits/s1")));
    EXPECT_TRUE(holds(admin, kPublic));
}

// The empty prefix keeps the test names free of a leading part; backendTestName tells the two runs
// apart.
INSTANTIATE_TEST_SUITE_P(, ServerPrivateExpenseTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
