/*
 * Tests how DesktopPushMessaging keeps a device token in a file and delivers messages that
 * PushChannel has stored in the database. A message is addressed by user id and token together; a
 * listener receives it once the matching user is signed in, and the message is then removed from
 * the channel. Tests build several messaging objects on one file to imitate successive runs, and
 * use different folders to imitate different devices. Delivery is asynchronous, so results are
 * awaited with waitUntil.
 */
#include "shared/notifications/desktop_push_messaging.h"

#include "app/fake_auth_service.h"
#include "shared/notifications/push_channel.h"
#include "support/record_store_fixture.h"
#include "support/wait_until.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;

namespace {

const QString kAnn = QStringLiteral("ann-uid");

AuthUser ann() {
    return AuthUser{kAnn, QStringLiteral("ann@example.com"), true, std::nullopt, std::nullopt, {}};
}

PushMessage titled(const QString& title) {
    PushMessage message;
    message.notification = PushNotification{title, QStringLiteral("body")};
    return message;
}

class DesktopPushMessagingTest : public RecordStoreFixture {
  protected:
    // Each device name gets a folder of its own under one temporary directory, while the database
    // is shared. No test creates that folder, so storing the token has to.
    QString tokenFile(const QString& device = QStringLiteral("device-a")) const {
        return dir_.filePath(device + QStringLiteral("/push-token"));
    }
    // True means that no such document exists, which is also the case for an id that was never
    // sent. Callers therefore pass an id they got from send.
    bool removed(const QString& id) { return !PushChannel(db_).messagesOf(kAnn).doc(id).get().exists(); }
    QString send(const QString& token, const PushMessage& message) {
        return PushChannel(db_).send(kAnn, token, message);
    }

    std::shared_ptr<quorvel::testing::FakeAuthService> auth =
        std::make_shared<quorvel::testing::FakeAuthService>(ann());
    // The receiver object handed over with each listener. As a fixture member it outlives the
    // registrations made inside a test.
    QObject context;
};

TEST_F(DesktopPushMessagingTest, TheTokenStaysTheSameAcrossRunsAndDiffersBetweenDevices) {
    // A temporary object per call forces the token to come from the file and not from memory. A
    // failed read becomes an empty string, which the length check below catches.
    const QString first = DesktopPushMessaging(db_, auth, tokenFile()).getToken().value_or(QString());
    const QString again = DesktopPushMessaging(db_, auth, tokenFile()).getToken().value_or(QString());
    const QString otherDevice =
        DesktopPushMessaging(db_, auth, tokenFile(QStringLiteral("device-b"))).getToken().value_or(QString());

    EXPECT_GE(first.size(), 40);
    EXPECT_EQ(again, first);
    EXPECT_NE(otherDevice, first);
    // Masks out everything but the group and other bits and expects none to be left, so the token
    // file is open to its owner alone.
    EXPECT_EQ(QFileInfo(tokenFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                      QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(DesktopPushMessagingTest, ADamagedTokenFileIsReplacedWithAFreshToken) {
    const QString before = *DesktopPushMessaging(db_, auth, tokenFile()).getToken();
    {
        QFile file(tokenFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("garbage");
    }
    // Seven bytes of text are no valid token, so the file counts as damaged and a new token takes
    // its place.
    const QString after = DesktopPushMessaging(db_, auth, tokenFile()).getToken().value_or(QString());

    EXPECT_GE(after.size(), 40);
    EXPECT_NE(after, before);
    // The replacement must also have been written back. Otherwise the token would change with each
    // run, and messages sent to an earlier one would no longer arrive.
    EXPECT_EQ(*DesktopPushMessaging(db_, auth, tokenFile()).getToken(), after);
}

TEST_F(DesktopPushMessagingTest, PermissionIsAlwaysGranted) {
    EXPECT_EQ(DesktopPushMessaging(db_, auth, tokenFile()).requestPermission(),
              NotificationAuthorization::authorized);
}

TEST_F(DesktopPushMessagingTest, EveryListenerGetsEachMessageOnceWithItsParts) {
    DesktopPushMessaging messaging(db_, auth, tokenFile());
    std::vector<PushMessage> first;
    std::vector<PushMessage> second;
    ListenerRegistration a = messaging.onMessage(&context, [&](const PushMessage& m) { first.push_back(m); });
    ListenerRegistration b =
        messaging.onMessage(&context, [&](const PushMessage& m) { second.push_back(m); });
    PushMessage message = titled(QStringLiteral("Hello"));
    message.data.insert(QStringLiteral("groupId"), QStringLiteral("g1"));

    const QString id = send(*messaging.getToken(), message);

    // Removal belongs to the condition: the message has to leave the channel after both listeners
    // have had it, not after the first.
    ASSERT_TRUE(waitUntil([&] { return first.size() == 1 && second.size() == 1 && removed(id); }));
    // The id returned by send is the key of the stored document and comes back as messageId.
    EXPECT_EQ(first[0].messageId, id);
    ASSERT_TRUE(first[0].notification.has_value());
    EXPECT_EQ(first[0].notification->title, QStringLiteral("Hello"));
    EXPECT_EQ(first[0].data.value(QStringLiteral("groupId")).toString(), QStringLiteral("g1"));
    // Later changes of the channel do not hand the same message over again.
    send(*messaging.getToken(), titled(QStringLiteral("Next")));
    // If "Hello" were delivered again when the channel changes, it would take index 1 and the
    // title check below would fail.
    ASSERT_TRUE(waitUntil([&] { return first.size() == 2; }));
    EXPECT_EQ(first[1].notification->title, QStringLiteral("Next"));
}

TEST_F(DesktopPushMessagingTest, ARefreshedTokenIsAnnouncedAndOnlyItsMessagesArrive) {
    DesktopPushMessaging messaging(db_, auth, tokenFile());
    std::vector<QString> titles;
    std::vector<QString> announced;
    ListenerRegistration messages =
        messaging.onMessage(&context, [&](const PushMessage& m) { titles.push_back(m.notification->title); });
    ListenerRegistration refreshes =
        messaging.onTokenRefresh(&context, [&](const QString& token) { announced.push_back(token); });
    const QString old = *messaging.getToken();

    const QString renewed = messaging.refreshToken();

    // The announcement is waited for, because listeners may be called after refreshToken has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 1; }));
    EXPECT_EQ(announced[0], renewed);
    EXPECT_EQ(*messaging.getToken(), renewed);
    EXPECT_EQ(*DesktopPushMessaging(db_, auth, tokenFile()).getToken(), renewed);  // kept for the next run
    // The message to the old token goes first. Were it still accepted, it would reach the listener
    // ahead of the new one and show up in titles.
    const QString stale = send(old, titled(QStringLiteral("Old address")));
    send(renewed, titled(QStringLiteral("New address")));
    ASSERT_TRUE(waitUntil([&] { return !titles.empty(); }));
    // Gives a wrongly accepted message one more chance to arrive before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(titles, std::vector<QString>{QStringLiteral("New address")});
    EXPECT_FALSE(removed(stale));
}

// Registering a listener and removing it at once leaves none in the foreground, and the background
// handler has to step in. The message still counts as delivered and is removed from the channel.
TEST_F(DesktopPushMessagingTest, WithNoForegroundListenerLeftTheBackgroundHandlerGetsTheMessage) {
    DesktopPushMessaging messaging(db_, auth, tokenFile());
    std::vector<QString> background;
    messaging.setBackgroundMessageHandler([&](const PushMessage& m) { background.push_back(m.messageId); });
    messaging.onMessage(&context, [](const PushMessage&) { FAIL() << "the listener has gone"; }).remove();

    const QString id = send(*messaging.getToken(), titled(QStringLiteral("Late")));

    ASSERT_TRUE(waitUntil([&] { return !background.empty() && removed(id); }));
    EXPECT_EQ(background, std::vector<QString>{id});
}

TEST_F(DesktopPushMessagingTest, OnlyTheSignedInUsersMessagesArriveAndTheRestWaitForHim) {
    DesktopPushMessaging messaging(db_, auth, tokenFile());
    std::vector<QString> titles;
    ListenerRegistration messages =
        messaging.onMessage(&context, [&](const PushMessage& m) { titles.push_back(m.notification->title); });
    const QString token = *messaging.getToken();
    const QString first = send(token, titled(QStringLiteral("First")));
    // Waiting for the removal as well makes sure the first message is completely finished before
    // the user changes.
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 1 && removed(first); }));

    auth->setUser(std::nullopt);
    // Sign-out is noticed through the event loop, so it must be processed before the next message
    // is sent.
    QCoreApplication::processEvents();
    const QString waiting = send(token, titled(QStringLiteral("While signed out")));
    // Both messages carry this device's token and differ in the user alone, so the token cannot be
    // what keeps them apart.
    PushChannel(db_).send(QStringLiteral("bob-uid"), token, titled(QStringLiteral("For Bob")));
    auth->setUser(AuthUser{QStringLiteral("bob-uid"), QStringLiteral("bob@example.com"), true, {}, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 2; }));
    EXPECT_EQ(titles.back(), QStringLiteral("For Bob"));
    EXPECT_FALSE(removed(waiting));

    auth->setUser(ann());

    // Ann's return is enough to fetch the message that had waited. A total of three titles shows
    // that it was not handed to Bob in between.
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 3 && removed(waiting); }));
    EXPECT_EQ(titles.back(), QStringLiteral("While signed out"));
}

}  // namespace
