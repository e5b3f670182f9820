/*
 * Runs the real tool as a child process on a SQLite database that the test process holds open too,
 * and checks both what the tool prints and what it leaves in the store. Set-up creates the data
 * folder, an account and the document store before the tool starts. A test then gives the account
 * a device token or leaves it without one, runs the push command and reads the queue back through
 * PushChannel. The last test adds a listening device in this process, so a message travels from
 * the tool through the database to a callback.
 */
#include "shared/notifications/desktop_push_messaging.h"
#include "shared/notifications/push_channel.h"
#include "shared/store/sqlite_document_store.h"
#include "support/auth_test_support.h"
#include "support/wait_until.h"
#include "tools/admin_tool_process.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

// Runs the real quorvel-admin push command against a database in a temporary data folder.

namespace {

const QString kPassword = QStringLiteral("Tr0ub4dor&3");

class QuorvelAdminPushTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tool = adminToolPath();
        if (tool.isEmpty()) GTEST_SKIP() << "quorvel-admin is not built next to the tests";
        // Where the tool finds the database with these XDG folders.
        const QString dataDir = world.dir.filePath(QStringLiteral("data/quorvel"));
        const QString databasePath = dataDir + QStringLiteral("/quorvel.db");
        QDir().mkpath(dataDir);
        // The tool is another process and cannot see this clock, so the clock is set to the system
        // time to keep both sides together.
        world.clock->set(Clock::system()->now());
        LocalAuthSettings settings = world.settings();
        // The tool is told only its folders and works out paths from them, so the key path here is
        // the default one for this database.
        settings.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(databasePath);
        auth = std::make_unique<LocalAuthService>(databasePath, world.configDirectory(), world.clock,
                                                  settings, world.mailerSettings());
        // The uid is kept because the token document and the message queue are keyed by it, not by
        // the address.
        annUid = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword).uid;
        db = SqliteDocumentStore::open(databasePath, world.clock);
    }

    AdminToolRun run(const QStringList& args) { return runAdminTool(tool, QDir(world.dir.path()), args); }

    void giveAnnAToken(const QString& token) {
        db->doc(QStringLiteral("users/") + annUid).set({{QStringLiteral("fcmToken"), token}}, true);
    }

    std::vector<DocumentSnapshot> queued() { return PushChannel(db).messagesOf(annUid).get().docs; }

    // Declared first and so destroyed last: the store and the service are gone before the world
    // whose folder holds their database.
    AuthTestWorld world;
    QString tool;
    std::unique_ptr<LocalAuthService> auth;
    std::shared_ptr<SqliteDocumentStore> db;
    QString annUid;
};

TEST_F(QuorvelAdminPushTest, QueuesANotificationForTheUsersDeviceToken) {
    giveAnnAToken(QStringLiteral("ann-laptop-token"));

    // The capitals and the trailing space differ from the stored address, yet the account must be
    // found. The reply drops the space and keeps the capitals.
    const AdminToolRun result = run({QStringLiteral("push"), QStringLiteral("Ann@Example.com "),
                                     QStringLiteral("Rent"), QStringLiteral("Due Friday")});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("Sent to 1 device of Ann@Example.com\n"));
    const std::vector<DocumentSnapshot> messages = queued();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].get(QStringLiteral("token")).toString(), QStringLiteral("ann-laptop-token"));
    EXPECT_EQ(messages[0].get(QStringLiteral("notification.title")).toString(), QStringLiteral("Rent"));
    EXPECT_EQ(messages[0].get(QStringLiteral("notification.body")).toString(), QStringLiteral("Due Friday"));
    EXPECT_TRUE(messages[0].get(QStringLiteral("sentAt")).isTimestamp());
}

TEST_F(QuorvelAdminPushTest, RefusesUnknownAddressesAndUsersWithoutADevice) {
    struct Case {
        const char* email;
        const char* error;
    };
    // Ann exists from SetUp but has no token here, so her case gets past the account look-up and
    // stops at the device. An empty address fails like an unknown one.
    const Case cases[] = {
        {"nobody@example.com", "No account with the e-mail address nobody@example.com\n"},
        {"", "No account with the e-mail address \n"},
        {"ann@example.com",
         "ann@example.com has no device to push to: the program has not been signed in to this account "
         "yet\n"},
    };
    for (const Case& c : cases) {
        const AdminToolRun result = run(
            {QStringLiteral("push"), QString::fromUtf8(c.email), QStringLiteral("t"), QStringLiteral("b")});
        EXPECT_EQ(result.exitCode, 1) << c.email;
        EXPECT_EQ(result.err, QString::fromUtf8(c.error)) << c.email;
        EXPECT_TRUE(result.out.isEmpty()) << c.email;
    }
    EXPECT_TRUE(queued().empty());
}

TEST_F(QuorvelAdminPushTest, ARunningCopyHoldingTheTokenReceivesThePush) {
    QObject context;
    // Ann is signed in on this device.
    DesktopPushMessaging device(db, std::shared_ptr<LocalAuthService>(std::move(auth)),
                                world.dir.filePath(QStringLiteral("device/push-token")));
    // The service has left the fixture, so auth is null from here on. The vector is declared
    // before the registration whose callback fills it, and so outlives it.
    std::vector<PushMessage> received;
    ListenerRegistration listening =
        device.onMessage(&context, [&](const PushMessage& message) { received.push_back(message); });
    // The token comes from the device itself, so the queued message is addressed to this listener.
    giveAnnAToken(*device.getToken());

    const AdminToolRun result = run({QStringLiteral("push"), QStringLiteral("ann@example.com"),
                                     QStringLiteral("Ann paid you"), QStringLiteral("£12.50")});

    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Both conditions matter: the callback ran once, and the delivered message was taken out of
    // the queue.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1 && queued().empty(); }));
    ASSERT_TRUE(received[0].notification.has_value());
    EXPECT_EQ(received[0].notification->title, QStringLiteral("Ann paid you"));
    EXPECT_EQ(received[0].notification->body, QStringLiteral("£12.50"));
}

}  // namespace
