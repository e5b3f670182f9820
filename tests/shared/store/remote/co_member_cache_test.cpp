/*
 * Runs two members' programs against a real server process and checks which user documents each
 * one keeps in its local cache. SetUp registers both, puts them in one group and waits until the
 * writes are sent and the group has reached Ben. The tests then change something through Ann's
 * store, let it arrive at Ben's, and kill the server, so that the names UserRepository returns can
 * come only from local data.
 */
#include "shared/auth/remote_auth_service.h"
#include "shared/services/user_repository.h"
#include "shared/store/remote/remote_document_store.h"

#include "remote_store_world.h"
#include "support/wait_until.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using remotetest::ServerProcess;

constexpr int kWaitMs = 30000;

// Holds one program's account service and store together; both are shared pointers, so copying a
// Member refers to the same program.
struct Member {
    std::shared_ptr<RemoteAuthService> auth;
    std::shared_ptr<RemoteDocumentStore> store;

    // Reads through currentUser without a check, so it may be called only while an account is
    // signed in.
    QString uid() const { return auth->currentUser()->uid; }
    UserRepository users() const { return UserRepository(store, auth, Clock::system()); }
    // True once no local write is waiting to be sent.
    bool drained() const { return store->pendingCount() == 0; }
};

QStringList namesOf(const std::vector<User>& users) {
    QStringList names;
    for (const User& user : users) names << user.shownName();
    return names;
}

// Ann and Ben share the group "trip"; each program keeps the other's user document in its cache.
class CoMemberCacheTest : public ::testing::Test {
  protected:
    // Both accounts must exist before the group is written, because its member list needs both
    // uids. Waiting for the empty queues and then for Ben's copy of the group gives the tests a
    // common starting point.
    void SetUp() override {
        server_.start();
        ann = registerMember(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        ben = registerMember(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
        ann.store->doc(kGroup).set({{QStringLiteral("name"), Value(QStringLiteral("Trip"))},
                                    {QStringLiteral("members"), Value(QStringList{ann.uid(), ben.uid()})},
                                    {QStringLiteral("admins"), Value(QStringList{ann.uid()})},
                                    {QStringLiteral("createdBy"), Value(ann.uid())}});
        ASSERT_TRUE(waitUntil([&] { return ann.drained() && ben.drained(); }, kWaitMs));
        ASSERT_TRUE(waitUntil([&] { return ben.store->doc(kGroup).get().exists(); }, kWaitMs));
        // Ann's pull after her own commit may still be on its way.
        ann.store->pullNow();
    }

    Member registerMember(const QString& email, const QString& name) {
        Member member;
        member.auth = std::make_shared<RemoteAuthService>(
            server_.endpoint(), folder_.filePath(email + QStringLiteral("/session.json")));
        member.auth->createUserWithEmailAndPassword(email, QStringLiteral("secret-1"));
        const auto session = member.auth->session();
        // The store uses the uid and token of the session just created, so registration has to
        // come first.
        member.store = RemoteDocumentStore::open(
            folder_.filePath(email + QStringLiteral(".db")), server_.endpoint(),
            {session->uid, session->token}, Clock::system(), remotetest::RemoteStoreWorld::fastOptions());
        // Stores the name the tests later look for. It is an ordinary queued write, which is why
        // SetUp waits for both queues to drain.
        member.store->doc(QStringLiteral("users/") + session->uid)
            .set({{QStringLiteral("email"), Value(email)}, {QStringLiteral("displayName"), Value(name)}});
        return member;
    }

    const QString kGroup = QStringLiteral("groups/trip");
    QTemporaryDir folder_;
    // Built from a path inside folder_, so folder_ has to be declared above it.
    ServerProcess server_{folder_.filePath(QStringLiteral("server"))};
    Member ann;
    Member ben;
};

TEST_F(CoMemberCacheTest, OfflineEveryMemberIsKnownByName) {
    server_.kill();
    // Names are expected in the order of the ids passed in, for both programs.
    EXPECT_EQ(namesOf(ben.users().getUsersByIds({ann.uid(), ben.uid()})),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben")}));
    EXPECT_EQ(namesOf(ann.users().getUsersByIds({ann.uid(), ben.uid()})),
              (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben")}));
}

TEST_F(CoMemberCacheTest, ARenameReachesTheOtherMembersCacheWithHisNextPull) {
    ann.store->doc(QStringLiteral("users/") + ann.uid())
        .set({{QStringLiteral("displayName"), Value(QStringLiteral("Annie"))}}, true);
    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));
    // The server is killed on the next line, so the rename has to be in Ben's cache by the time
    // this call returns.
    ben.store->pullNow();
    server_.kill();
    EXPECT_EQ(namesOf(ben.users().getUsersByIds({ann.uid()})), QStringList{QStringLiteral("Annie")});
}

// Once they share no group, Ann's document leaves Ben's cache; offline she is still listed, by a placeholder.
TEST_F(CoMemberCacheTest, AMemberWhoNoLongerSharesAGroupLeavesTheCacheAndIsOfferedByPlaceholder) {
    ann.store->doc(kGroup).update({{QStringLiteral("members"), Value::arrayRemove({ben.uid()})}});
    ASSERT_TRUE(waitUntil([&] { return ann.drained(); }, kWaitMs));
    // Ben's program drops the group once he is no longer a member; waiting for that before the
    // kill makes sure the removal was pulled.
    ASSERT_TRUE(waitUntil([&] { return !ben.store->doc(kGroup).get().exists(); }, kWaitMs));
    server_.kill();
    const std::vector<User> users = ben.users().getUsersByIds({ann.uid(), ben.uid()});
    // An id without a cached document still takes its place in the result: Ann stays at index 0 as
    // a placeholder and Ben follows at index 1 with his real name.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].id, ann.uid());
    EXPECT_EQ(users[0].shownName(), UserRepository::placeholderUser(ann.uid()).shownName());
    EXPECT_TRUE(users[0].shownName().startsWith(QStringLiteral("Member ")));
    EXPECT_EQ(users[1].shownName(), QStringLiteral("Ben"));
}

}  // namespace
}  // namespace quorvel
