/*
 * Signs accounts up, in and out against a started server and checks that the database handle
 * follows: it has a store behind it while somebody is signed in and none once they are signed out.
 * The tests act on the auth service, the binding reacts by switching the store, and results are
 * read back through database_, the monitor or a plain request to the server. The later tests renew
 * or delete a session token behind the store's back and watch whether the 401 that follows ends in
 * a renewal or in a sign-out.
 */
#include "app/remote_account_binding.h"

#include "shared/store/remote/remote_store_world.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using remotetest::ServerProcess;

constexpr int kWaitMs = 30000;

// The fields of a group document. Membership is a list of uids, so groupOf("Flat", {ann.uid})
// makes a group that Ann belongs to and Bob does not.
ValueMap groupOf(const QString& name, const QStringList& members) {
    return ValueMap{{QStringLiteral("name"), name}, {QStringLiteral("members"), Value(members)}};
}

// One computer: an auth service on the server, the database handle screens get, the monitor and the binding
// between them, as the program composes them.
class RemoteAccountBindingTest : public ::testing::Test {
  protected:
    // The auth service and the binding talk to the same endpoint. database_ and monitor_ already
    // exist here through their initialisers, and the tests keep using those same objects after
    // bind() has wired them up.
    void SetUp() override {
        server_.start();
        auth_ = std::make_shared<RemoteAuthService>(
            server_.endpoint(), QDir(config_.path()).filePath(QStringLiteral("session.json")));
        RemoteAccountBinding::Options options;
        options.cacheDirectory = data_.path();
        // Retries are set to begin at 50 ms and be capped at 400 ms, far below the 30 seconds of
        // kWaitMs, so several attempts fit into one wait.
        options.store.retryFirst = std::chrono::milliseconds(50);
        options.store.retryLimit = std::chrono::milliseconds(400);
        binding_ = RemoteAccountBinding::bind(server_.endpoint(), auth_, database_, &monitor_, options);
    }

    QString sessionFile() const { return QDir(config_.path()).filePath(QStringLiteral("session.json")); }

    // Declaration order matters: server_ is built from the path of serverFolder_, so the folder
    // must come first. Members are destroyed in reverse, so the fixture lets go of binding_ before
    // the monitor it was given a pointer to.
    QTemporaryDir serverFolder_;
    QTemporaryDir config_;
    QTemporaryDir data_;
    ServerProcess server_{serverFolder_.path()};
    std::shared_ptr<AccountDatabase> database_ = std::make_shared<AccountDatabase>();
    SyncMonitor monitor_;
    std::shared_ptr<RemoteAuthService> auth_;
    std::shared_ptr<RemoteAccountBinding> binding_;
};

TEST_F(RemoteAccountBindingTest, TheStoreIsSwitchedBeforeTheNewUserIsAnnounced) {
    QObject frame;
    // What a listener could observe at the moment of the announcement. It has to be recorded
    // inside the callback, because looking afterwards could not tell whether the store was
    // switched before or after the user was announced.
    struct Seen {
        std::optional<QString> uid;
        bool databaseReady = false;
        bool storeOfThatUser = false;
    };
    std::vector<Seen> seen;
    ListenerRegistration registration =
        auth_->authStateChanges(&frame, [&](const std::optional<AuthUser>& user) {
            Seen entry;
            if (user) entry.uid = user->uid;
            entry.databaseReady = database_->target() != nullptr;
            const auto store = binding_->currentStore();
            // Needs a user, a store and the database pointing at that same store. Without the
            // first two conditions a signed-out state would pass, since two null pointers compare
            // equal.
            entry.storeOfThatUser = user && store && database_->target() == store;
            seen.push_back(entry);
        });
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }, kWaitMs));
    EXPECT_FALSE(seen.back().uid.has_value());
    EXPECT_FALSE(seen.back().databaseReady);

    const AuthUser ann =
        auth_->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    // An empty uid compares unequal to ann.uid, so signed-out entries do not end this wait.
    // Calling back() is allowed because the wait above left at least one entry.
    ASSERT_TRUE(waitUntil([&] { return seen.back().uid == ann.uid; }, kWaitMs));
    EXPECT_TRUE(seen.back().databaseReady);
    EXPECT_TRUE(seen.back().storeOfThatUser);
    ASSERT_TRUE(waitUntil([&] { return monitor_.state().online; }, kWaitMs));

    auth_->signOut();
    ASSERT_TRUE(waitUntil([&] { return !seen.back().uid.has_value(); }, kWaitMs));
    EXPECT_FALSE(seen.back().databaseReady) << "signed out, the database answers nothing";
    EXPECT_EQ(binding_->currentStore(), nullptr);
}

TEST_F(RemoteAccountBindingTest, TheNextAccountOnThisComputerNeverSeesThePreviousOnesGroups) {
    const AuthUser ann =
        auth_->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    database_->doc(QStringLiteral("groups/annsflat")).set(groupOf(QStringLiteral("Ann's flat"), {ann.uid}));
    // The group must have reached the server before Ann leaves. Otherwise Bob's direct request
    // further down would find nothing merely because nothing had been uploaded.
    ASSERT_TRUE(waitUntil(
        [&] { return binding_->currentStore() && binding_->currentStore()->pendingCount() == 0; }, kWaitMs));

    QObject annScreen;
    std::vector<QString> annErrors;
    // A read left open across the change of accounts, like a screen nobody closed. It has to end
    // with an error instead of quietly going on with Bob's data, so the snapshots are ignored and
    // the errors collected.
    ListenerRegistration annRead =
        database_->collection(QStringLiteral("groups"))
            .listen(
                &annScreen, [](const QuerySnapshot&) {},
                [&](const StoreError& error) { annErrors.push_back(error.code()); });
    auth_->signOut();
    const AuthUser bob =
        auth_->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), QStringLiteral("secret-1"));
    ASSERT_NE(bob.uid, ann.uid);
    ASSERT_TRUE(waitUntil([&] { return !annErrors.empty(); }, kWaitMs));
    EXPECT_EQ(annErrors.front(), QStringLiteral("unauthenticated"));

    EXPECT_TRUE(database_->collection(QStringLiteral("groups")).get().empty());
    EXPECT_FALSE(database_->doc(QStringLiteral("groups/annsflat")).get().exists());
    // Even asking the server directly: Bob is no member of Ann's group.
    try {
        const DocumentSnapshot direct =
            database_->doc(QStringLiteral("groups/annsflat")).get(Source::ServerOnly);
        // Two answers are accepted: a snapshot of a document that does not exist, or a refusal
        // with permission-denied. Another error code fails the test.
        EXPECT_FALSE(direct.exists());
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("permission-denied"));
    }
    // Each account has its own cache file, readable by the OS user alone.
    const QStringList caches = QDir(data_.path()).entryList({QStringLiteral("remote-*")});
    // One database for Ann and one for Bob. The wider pattern above also picks up files whose
    // names go on after .db, so the permission check covers those too.
    EXPECT_EQ(QDir(data_.path()).entryList({QStringLiteral("remote-*.db")}).size(), 2);
    for (const QString& cache : caches) {
        // Masking drops the owner's bits and keeps the four for group and others. A file with mode
        // 0600 leaves nothing and passes; 0640 leaves ReadGroup and fails.
        EXPECT_EQ(QFile::permissions(QDir(data_.path()).filePath(cache)) &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions())
            << cache.toStdString();
    }

    // Ann comes back and finds her group.
    auth_->signOut();
    auth_->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    EXPECT_TRUE(database_->doc(QStringLiteral("groups/annsflat")).get().exists());
}

TEST_F(RemoteAccountBindingTest, AStoreWithAnOutdatedTokenTakesTheRenewedOneAndCarriesOn) {
    const AuthUser ann =
        auth_->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    // Held across the renewal so that the checks below look at this very store, not at a
    // replacement.
    auto store = binding_->currentStore();
    ASSERT_TRUE(store);
    const QString first = auth_->session()->token;
    // The session is renewed while the store is not told (as when a renewal races a write): the server
    // forgets the first token.
    auth_->setTokenHandler({});
    ASSERT_TRUE(auth_->reload().has_value());
    const QString second = auth_->session()->token;
    ASSERT_NE(first, second);
    // Proves the starting point: if the server still took the first token, the write below would
    // succeed without any renewal.
    ASSERT_EQ(server_.endpoint()->request("GET", QStringLiteral("/v1/pull"), {}, first).status, 401);

    // The store's write meets a 401, takes the renewed token and gets through.
    database_->doc(QStringLiteral("groups/flat")).set(groupOf(QStringLiteral("Flat"), {ann.uid}));
    ASSERT_TRUE(waitUntil([&] { return store->pendingCount() == 0; }, kWaitMs));
    // An empty queue alone does not show that the write was accepted, so the rejected batches and
    // the server's own copy are checked as well.
    EXPECT_TRUE(store->rejectedBatches().empty());
    EXPECT_TRUE(auth_->currentUser().has_value());
    const RemoteReply copy =
        server_.endpoint()->request("GET", QStringLiteral("/v1/documents/groups/flat"), {}, second);
    EXPECT_EQ(copy.status, 200);
}

TEST_F(RemoteAccountBindingTest, ASessionEndedOnTheServerSignsTheUserOut) {
    auth_->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    QObject frame;
    std::vector<bool> signedIn;
    ListenerRegistration registration = auth_->authStateChanges(
        &frame, [&](const std::optional<AuthUser>& user) { signedIn.push_back(user.has_value()); });
    ASSERT_TRUE(waitUntil([&] { return !signedIn.empty() && signedIn.back(); }, kWaitMs));

    // Ended elsewhere (say, from another program with the same session): nothing here knows yet.
    const QString token = auth_->session()->token;
    // Integer division keeps the class of the status: 200 and 204 both give 2, while 401 gives 4.
    ASSERT_EQ(server_.endpoint()->request("DELETE", QStringLiteral("/v1/session"), {}, token).status / 100,
              2);

    // The next exchange meets a 401, the renewal is refused too: the frame hears of the sign-out.
    binding_->currentStore()->syncNow();
    ASSERT_TRUE(waitUntil([&] { return !signedIn.back(); }, kWaitMs));
    EXPECT_FALSE(auth_->currentUser().has_value());
    EXPECT_EQ(database_->target(), nullptr);
    EXPECT_EQ(binding_->currentStore(), nullptr);
    // With the session file gone, a later start finds no ended session to resume.
    EXPECT_FALSE(QFile::exists(sessionFile()));
}

TEST_F(RemoteAccountBindingTest, AnAccountCallOnAnEndedSessionAsksToSignInAgain) {
    auth_->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    // No store in the way: this is the auth service's own renewal.
    auth_->setTokenHandler({});
    const QString token = auth_->session()->token;
    ASSERT_EQ(server_.endpoint()->request("DELETE", QStringLiteral("/v1/session"), {}, token).status / 100,
              2);
    try {
        auth_->sendEmailVerification();
        // FAIL() returns from the test, so a call that goes through cannot be mistaken for the
        // expected error.
        FAIL() << "the mail was sent on an ended session";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("user-token-expired"));
    }
    EXPECT_FALSE(auth_->currentUser().has_value());
}

TEST_F(RemoteAccountBindingTest, AnAccountCallWithAnOutdatedTokenIsRepeatedWithTheRenewedOne) {
    auth_->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("secret-1"));
    auth_->setTokenHandler({});
    const QString first = auth_->session()->token;
    // A caller holding another token than the current one gets the current one, without asking the server.
    ASSERT_EQ(auth_->refreshSession(QStringLiteral("not-the-current-token")), first)
        << "a stale token that is not the current one needs no renewal";
    // Passing the current token is what asks for a real renewal. Afterwards the server accepts the
    // second token and answers 401 to the first.
    const QString second = auth_->refreshSession(first);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_EQ(server_.endpoint()->request("GET", QStringLiteral("/v1/pull"), {}, second).status, 200);
    EXPECT_EQ(server_.endpoint()->request("GET", QStringLiteral("/v1/pull"), {}, first).status, 401);
    EXPECT_NO_THROW(auth_->sendEmailVerification());
}

}  // namespace
}  // namespace quorvel
