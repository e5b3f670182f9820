/*
 * Checks which changes to a group a plain member may make and which are kept for an admin, by
 * sending commits to a running server on both backends. SetUp makes one group of three with two
 * expenses; a test then commits as one of the three accounts and reads the group back, often
 * through another account. The batch numbers are kept per account in the fixture, so tests can mix
 * accounts freely without counting.
 */
#include "server_backends_world.h"

namespace quorvel::servertest {
namespace {

// Anna made the group and is its only admin; Ben and Cleo are members.
class ServerGroupRolesTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
    void SetUp() override {
        BothBackendsTest::SetUp();
        anna_ = client_->signUp(QStringLiteral("anna@example.org"));
        ben_ = client_->signUp(QStringLiteral("ben@example.org"));
        cleo_ = client_->signUp(QStringLiteral("cleo@example.org"));
        ValueMap group = groupData(QStringLiteral("Flat"), {anna_.uid, ben_.uid, cleo_.uid});
        group.insert(QStringLiteral("admins"), Value(QStringList{anna_.uid}));
        group.insert(QStringLiteral("createdBy"), anna_.uid);
        // The group and both expenses go in a single batch, Anna's number 1, so a test never
        // starts from a half-made group.
        ASSERT_EQ(commit(anna_,
                         {setWrite(kGroup, group),
                          setWrite(kGroup + QStringLiteral("/expenses/e1"), {{QStringLiteral("amount"), 10}}),
                          setWrite(kGroup + QStringLiteral("/expenses/e2"), {{QStringLiteral("amount"), 4}})})
                      .status,
                  200);
    }

    // The uid doubles as the client id of the batch. A uid not yet in ids_ starts at 0, so its
    // first batch gets number 1. The number moves on even when the server refuses the batch,
    // because a refused batch uses its number up too.
    Reply commit(const Account& account, const QJsonArray& writes) {
        return client_->post(QStringLiteral("/v1/commit"), batch(account.uid, ++ids_[account.uid], writes),
                             account.token);
    }
    // The "update" operation changes the fields it names and leaves the others, so setting
    // "deleted" keeps members and admins as they were.
    Reply update(const Account& account, const ValueMap& fields) {
        return commit(account, {setWrite(kGroup, fields, "update")});
    }
    // Reads with the account's own token, so the result is what that account may see, not just
    // what is stored.
    ValueMap group(const Account& account) {
        const Reply reply = client_->get(QStringLiteral("/v1/documents/") + kGroup, account.token);
        return ValueJson::decodeMap(reply.json().value(QStringLiteral("fields")).toObject());
    }
    // Both lists change in one write, so the member is never in neither of them. The server
    // applies the removal and the union to the stored arrays, so the caller need not know who else
    // is in the group.
    static ValueMap archiving(const QString& uid) {
        return {{QStringLiteral("members"), Value::arrayRemove({Value(uid)})},
                {QStringLiteral("archivedMembers"), Value::arrayUnion({Value(uid)})}};
    }

    const QString kGroup = QStringLiteral("groups/G");
    std::map<QString, qint64> ids_;
    Account anna_, ben_, cleo_;
};

// Ben is in the group, so a refusal here is about his role and not about being a stranger.
TEST_P(ServerGroupRolesTest, AMemberWhoIsNotAnAdminCannotActForEveryone) {
    const std::vector<std::pair<const char*, QJsonArray>> attempts = {
        {"delete the group",
         {setWrite(
             kGroup,
             {{QStringLiteral("deleted"), true}, {QStringLiteral("deletedAt"), Value::serverTimestamp()}},
             "update")}},
        {"archive it for everyone", {setWrite(kGroup, {{QStringLiteral("archived"), true}}, "update")}},
        {"archive the only admin", {setWrite(kGroup, archiving(anna_.uid), "update")}},
        {"archive another member", {setWrite(kGroup, archiving(cleo_.uid), "update")}},
        {"remove another member",
         {setWrite(kGroup, {{QStringLiteral("members"), Value::arrayRemove({Value(cleo_.uid)})}}, "update")}},
        {"make himself admin",
         {setWrite(kGroup, {{QStringLiteral("admins"), Value::arrayUnion({Value(ben_.uid)})}}, "update")}},
        {"purge the group", {deleteWrite(kGroup)}},
    };
    // The seven attempts run on the same group and use Ben's numbers 1 to 7. They need no fresh
    // group in between, since a refused one must leave nothing behind.
    for (const auto& [what, writes] : attempts) {
        SCOPED_TRACE(what);
        const Reply refused = commit(ben_, writes);
        EXPECT_EQ(refused.status, 403) << refused.body;
        EXPECT_EQ(refused.errorCode(), QStringLiteral("permission-denied"));
    }
    // Read after all the attempts, so a part of any of them that had been applied would show. The
    // list comparison also checks the order of the members.
    const ValueMap stored = group(anna_);
    EXPECT_EQ(stored.value(QStringLiteral("members")).toStringList(),
              (QStringList{anna_.uid, ben_.uid, cleo_.uid}));
    EXPECT_FALSE(stored.value(QStringLiteral("deleted")).toBool());
    EXPECT_FALSE(stored.value(QStringLiteral("archived")).toBool());
    EXPECT_EQ(stored.value(QStringLiteral("admins")).toStringList(), QStringList{anna_.uid});
}

// Ben goes first on purpose: once he is out, Anna can try to name him as her successor and must
// fail.
TEST_P(ServerGroupRolesTest, AMemberMayLeaveButTheLastAdminMayNot) {
    ASSERT_EQ(update(ben_, archiving(ben_.uid)).status, 200);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + kGroup, ben_.token).status, 403)
        << "who left no longer reads the group";

    // Anna is still the one entry in "admins", so her leaving would give a group that no member
    // can administer.
    const Reply lastAdmin = update(anna_, archiving(anna_.uid));
    EXPECT_EQ(lastAdmin.status, 403) << lastAdmin.body;
    // Nor by handing the role to someone who is no longer in the group.
    EXPECT_EQ(commit(anna_, {setWrite(kGroup,
                                      {{QStringLiteral("admins"), Value(QStringList{ben_.uid})},
                                       {QStringLiteral("createdBy"), ben_.uid},
                                       {QStringLiteral("members"), Value::arrayRemove({Value(anna_.uid)})}},
                                      "update")})
                  .status,
              403);

    // Once Cleo is an admin too, Anna may go.
    ASSERT_EQ(update(anna_, {{QStringLiteral("admins"), Value::arrayUnion({Value(cleo_.uid)})}}).status, 200);
    // The members were Anna, Ben and Cleo; Ben left at the start and Anna leaves now, so Cleo
    // alone remains. The result is read with her token because someone who left gets 403.
    ASSERT_EQ(update(anna_, archiving(anna_.uid)).status, 200);
    EXPECT_EQ(group(cleo_).value(QStringLiteral("members")).toStringList(), QStringList{cleo_.uid});
}

// Deleting here sets a flag on the document, which the members can still read; it is not the
// delete operation that purges the group.
TEST_P(ServerGroupRolesTest, AnAdminDeletesAndRestoresTheGroupWithItsExpenses) {
    ASSERT_EQ(update(anna_, {{QStringLiteral("deleted"), true},
                             {QStringLiteral("deletedAt"), Value::serverTimestamp()}})
                  .status,
              200);
    EXPECT_TRUE(group(ben_).value(QStringLiteral("deleted")).toBool());
    // Taking the flag away counts as an admin's change just as setting it does, although Ben may
    // read the flagged group.
    EXPECT_EQ(update(ben_, {{QStringLiteral("deleted"), Value::deleteField()}}).status, 403)
        << "only an admin restores";

    ASSERT_EQ(update(anna_, {{QStringLiteral("deleted"), Value::deleteField()},
                             {QStringLiteral("deletedAt"), Value::deleteField()}})
                  .status,
              200);
    EXPECT_FALSE(group(ben_).value(QStringLiteral("deleted")).toBool());
    // Nothing wrote to the expenses since SetUp, so they must have come through the deletion and
    // the restoring untouched.
    for (const char* expense : {"/expenses/e1", "/expenses/e2"}) {
        EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + kGroup + QLatin1String(expense), ben_.token)
                      .status,
                  200)
            << expense;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerGroupRolesTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendTestName);

}  // namespace
}  // namespace quorvel::servertest
