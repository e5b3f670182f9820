/*
 * Tests NotificationService together with a real account service, SQLite store and
 * DesktopPushMessaging; the notifier alone is replaced by one that records. Two flows are covered:
 * the device token is written to the signed-in user's document as fcmToken, and messages from the
 * channel end in a call to show. Both depend on who is signed in, so many tests differ in whether
 * they sign up before or after starting the service. Token writes and deliveries happen
 * asynchronously. A test that expects something not to happen therefore waits for a later event
 * that does happen, or delivers queued events, before it checks.
 */
#include "shared/services/notification_service.h"

#include "shared/notifications/desktop_push_messaging.h"
#include "shared/notifications/push_channel.h"
#include "shared/store/sqlite_document_store.h"
#include "support/auth_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString kPassword = QStringLiteral("Tr0ub4dor&3");

struct ShownNotification {
    int id = 0;
    QString title;
    QString body;
};

// Stands in for the desktop's notification service and remembers what it was asked to show.
class RecordingNotifier : public LocalNotifier {
  public:
    bool initialize() override { return true; }
    // The mutex guards the list because a test may read it while a message is still being
    // delivered; all() returns a copy for the same reason.
    void show(int id, const QString& title, const QString& body) override {
        std::lock_guard lock(mutex);
        shown.push_back({id, title, body});
    }
    std::vector<ShownNotification> all() {
        std::lock_guard lock(mutex);
        return shown;
    }

    std::mutex mutex;
    std::vector<ShownNotification> shown;
};

PushMessage notificationMessage(const QString& title, const QString& body) {
    PushMessage message;
    message.notification = PushNotification{title, body};
    return message;
}

class NotificationServiceTest : public ::testing::Test {
  protected:
    // The order follows the dependencies: the store needs the world's folder and clock, and
    // messaging needs both the store and the account service.
    void SetUp() override {
        ASSERT_TRUE(world.dir.isValid());
        auth = std::shared_ptr<LocalAuthService>(world.service());
        db = SqliteDocumentStore::open(world.databasePath(), world.clock);
        messaging = std::make_shared<DesktopPushMessaging>(db, auth, tokenFile());
    }

    // A fixed path, so a second DesktopPushMessaging built in the same test finds the first one's
    // token and acts as the next run on the same device.
    QString tokenFile() const { return world.dir.filePath(QStringLiteral("config/push-token")); }

    // The caller owns the service and thereby decides when it stops. Held in a test's local
    // variable, it ends before the store and messaging of the fixture.
    std::unique_ptr<NotificationService> startService() {
        auto service = std::make_unique<NotificationService>(messaging, notifier, db, auth, world.clock);
        service->init();
        return service;
    }

    // A user whose token has not been written reads as an empty string, so tests can poll this
    // without first checking that the document or the field exists.
    QString storedToken(const QString& uid) {
        return db->doc(QStringLiteral("users/") + uid)
            .get()
            .data()
            .value(QStringLiteral("fcmToken"))
            .toString();
    }

    // Creating an account also signs it in, which sendHere and channelEmpty rely on when they read
    // the current user without a check.
    QString signUp(const QString& email) {
        return auth->createUserWithEmailAndPassword(email, kPassword).uid;
    }

    // Sends to the signed-in user on this device.
    QString sendHere(const PushMessage& message) {
        return PushChannel(db).send(auth->currentUser()->uid, *messaging->getToken(), message);
    }
    // Looks at messages for the current user and this device's token only; messages for others may
    // still be stored when it returns true.
    bool channelEmpty() {
        return PushChannel(db).waitingFor(auth->currentUser()->uid, *messaging->getToken()).get().empty();
    }

    AuthTestWorld world;
    std::shared_ptr<LocalAuthService> auth;
    std::shared_ptr<SqliteDocumentStore> db;
    std::shared_ptr<DesktopPushMessaging> messaging;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
};

// The service is started while nobody is signed in, so the write can come from nothing but the
// later sign-in.
TEST_F(NotificationServiceTest, SigningInStoresTheDeviceTokenAsFcmToken) {
    auto service = startService();
    const QString token = messaging->getToken().value_or(QString());
    ASSERT_FALSE(token.isEmpty());

    const QString uid = signUp(QStringLiteral("ann@example.com"));

    ASSERT_TRUE(waitUntil([&] { return storedToken(uid) == token; }));
    const ValueMap user = db->doc(QStringLiteral("users/") + uid).get().data();
    // The same write must also stamp updatedAt, as a real timestamp value and not as text.
    EXPECT_TRUE(user.value(QStringLiteral("updatedAt")).isTimestamp());
}

TEST_F(NotificationServiceTest, AKeptSessionStoresTheTokenAgainOnEveryStart) {
    // The account exists before the service starts, so there is no sign-in event to react to, and
    // the start itself has to store the token.
    const QString uid = signUp(QStringLiteral("ann@example.com"));
    {
        auto service = startService();
        ASSERT_TRUE(waitUntil([&] { return !storedToken(uid).isEmpty(); }));
    }
    // Overwrites the token once the first service is gone, as another device would. Without this
    // the old value would still be there, and the final check would pass even if the second start
    // wrote nothing.
    db->doc(QStringLiteral("users/") + uid)
        .update({{QStringLiteral("fcmToken"), QStringLiteral("elsewhere")}});

    // The next run of the program, on the same device and with the same session.
    messaging = std::make_shared<DesktopPushMessaging>(db, auth, tokenFile());
    auto service = startService();

    ASSERT_TRUE(waitUntil([&] { return storedToken(uid) == *messaging->getToken(); }));
}

TEST_F(NotificationServiceTest, ATokenRefreshWhileSignedInStoresTheNewToken) {
    auto service = startService();
    const QString uid = signUp(QStringLiteral("ann@example.com"));
    const QString first = *messaging->getToken();
    // The first token must have landed before the refresh; otherwise its late write could be
    // mistaken for the result of the refresh or overwrite it.
    ASSERT_TRUE(waitUntil([&] { return storedToken(uid) == first; }));

    const QString renewed = messaging->refreshToken();

    EXPECT_NE(renewed, first);
    ASSERT_TRUE(waitUntil([&] { return storedToken(uid) == renewed; }));
}

TEST_F(NotificationServiceTest, SigningOutAndATokenRefreshWhileSignedOutWriteNothing) {
    auto service = startService();
    const QString ann = signUp(QStringLiteral("ann@example.com"));
    const QString first = *messaging->getToken();
    ASSERT_TRUE(waitUntil([&] { return storedToken(ann) == first; }));

    auth->signOut();
    // The service learns of the sign-out through queued events. Delivering them first makes sure
    // the refresh below finds nobody signed in.
    deliverQueuedEvents();
    const QString renewed = messaging->refreshToken();
    deliverQueuedEvents();
    // Token writes run one after another, so once Bob's has landed, any write for the refresh has run too.
    const QString bob = signUp(QStringLiteral("bob@example.com"));
    ASSERT_TRUE(waitUntil([&] { return storedToken(bob) == renewed; }));

    // Ann's document still holds the first token: signing out did not clear it, and the refresh
    // did not replace it.
    EXPECT_EQ(storedToken(ann), first);
}

TEST_F(NotificationServiceTest, AMessageWithANotificationPartIsShownAndThenRemoved) {
    signUp(QStringLiteral("ann@example.com"));
    auto service = startService();
    const PushMessage message =
        notificationMessage(QStringLiteral("Rent is due"), QStringLiteral("£450 to Ann"));

    sendHere(message);

    ASSERT_TRUE(waitUntil([&] { return notifier->all().size() == 1; }));
    const ShownNotification shown = notifier->all().front();
    EXPECT_EQ(shown.title, QStringLiteral("Rent is due"));
    EXPECT_EQ(shown.body, QStringLiteral("£450 to Ann"));
    // The id comes from the notification's content and not from the message id. Showing an equal
    // notification again thus uses the same id, which lets the notifier replace the earlier one.
    EXPECT_EQ(shown.id, message.notification->hashCode());
    EXPECT_TRUE(waitUntil([&] { return channelEmpty(); }));
    // Handed over once: later deliveries of the channel do not show it again.
    sendHere(notificationMessage(QStringLiteral("Second"), QString()));
    ASSERT_TRUE(waitUntil([&] { return notifier->all().size() == 2; }));
    EXPECT_EQ(notifier->all().back().title, QStringLiteral("Second"));
}

TEST_F(NotificationServiceTest, ADataOnlyMessageShowsNothing) {
    signUp(QStringLiteral("ann@example.com"));
    auto service = startService();
    PushMessage dataOnly;
    dataOnly.data.insert(QStringLiteral("groupId"), QStringLiteral("g1"));

    sendHere(dataOnly);
    // An empty channel proves the data-only message has been taken. If it were shown by mistake,
    // it would be in the list before "After".
    ASSERT_TRUE(waitUntil([&] { return channelEmpty(); }));
    // A message sent after it shows, and only that one.
    sendHere(notificationMessage(QStringLiteral("After"), QStringLiteral("b")));
    ASSERT_TRUE(waitUntil([&] { return !notifier->all().empty(); }));

    ASSERT_EQ(notifier->all().size(), 1u);
    EXPECT_EQ(notifier->all().front().title, QStringLiteral("After"));
}

TEST_F(NotificationServiceTest, AMessageForAnotherDeviceIsNeitherShownNorTaken) {
    const QString ann = signUp(QStringLiteral("ann@example.com"));
    auto service = startService();
    // Sent first and for the right user, so the token is the one thing that sets it apart from the
    // message that follows.
    const QString otherId = PushChannel(db).send(ann, QStringLiteral("another-device-token"),
                                                 notificationMessage(QStringLiteral("Not ours"), {}));
    sendHere(notificationMessage(QStringLiteral("Ours"), {}));

    ASSERT_TRUE(waitUntil([&] { return !notifier->all().empty() && channelEmpty(); }));
    // Leaves room for a wrong delivery to surface before the count is checked.
    deliverQueuedEvents();

    ASSERT_EQ(notifier->all().size(), 1u);
    EXPECT_EQ(notifier->all().front().title, QStringLiteral("Ours"));
    // Not showing it is not enough; it has to remain stored for the device it was meant for.
    EXPECT_TRUE(PushChannel(db).messagesOf(ann).doc(otherId).get().exists());
}

TEST_F(NotificationServiceTest, AMessageForAnotherUserWaitsUntilHeSignsInHere) {
    const QString ann = signUp(QStringLiteral("ann@example.com"));
    auth->signOut();
    signUp(QStringLiteral("bob@example.com"));
    auto service = startService();
    const QString token = *messaging->getToken();
    // Ann's message carries this device's token while Bob is signed in, so it has to be held back
    // because of the user.
    PushChannel(db).send(ann, token, notificationMessage(QStringLiteral("For Ann"), {}));
    sendHere(notificationMessage(QStringLiteral("For Bob"), {}));
    ASSERT_TRUE(waitUntil([&] { return !notifier->all().empty() && channelEmpty(); }));
    deliverQueuedEvents();
    ASSERT_EQ(notifier->all().size(), 1u);
    EXPECT_EQ(notifier->all().front().title, QStringLiteral("For Bob"));

    auth->signOut();
    // The same running service must notice the change of user and fetch what was waiting, without
    // another init.
    auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);

    ASSERT_TRUE(waitUntil([&] { return notifier->all().size() == 2; }));
    EXPECT_EQ(notifier->all().back().title, QStringLiteral("For Ann"));
}

TEST_F(NotificationServiceTest, MessagesSentWhileTheProgramWasClosedArriveOnStart) {
    signUp(QStringLiteral("ann@example.com"));
    // With no service running, the message merely rests in the database. The start below has to
    // look at what is already stored and not just at new arrivals.
    sendHere(notificationMessage(QStringLiteral("While away"), {}));

    auto service = startService();

    ASSERT_TRUE(waitUntil([&] { return notifier->all().size() == 1; }));
    EXPECT_EQ(notifier->all().front().title, QStringLiteral("While away"));
}

TEST_F(NotificationServiceTest, AnUnusableTokenFileStopsSetUpAndNothingIsShown) {
    // A folder where the token file should be: no token can be read or stored.
    ASSERT_TRUE(QDir().mkpath(world.dir.filePath(QStringLiteral("blocked/push-token"))));
    messaging = std::make_shared<DesktopPushMessaging>(
        db, auth, world.dir.filePath(QStringLiteral("blocked/push-token")));
    // Built without startService, because init is expected to throw and the object is still needed
    // afterwards.
    auto service = std::make_unique<NotificationService>(messaging, notifier, db, auth, world.clock);

    EXPECT_THROW(service->init(), std::exception);

    // Signing in would normally trigger a token write. After the failed set-up it must have no
    // such effect, and the empty token below confirms it.
    const QString uid = signUp(QStringLiteral("ann@example.com"));
    deliverQueuedEvents();
    service.reset();  // waits for any token write under way
    EXPECT_TRUE(storedToken(uid).isEmpty());
    EXPECT_TRUE(notifier->all().empty());
}

}  // namespace
