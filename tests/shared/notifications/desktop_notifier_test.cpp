/*
 * Runs a DesktopNotifier against a private dbus-daemon where a fake object plays the notification
 * service, then checks what that object received. The fixture owns the bus, the fake and the names
 * of the opened connections, normally one for the program and one for the service. Calls are
 * answered asynchronously, so tests poll with waitUntil for recorded calls, or for answersPending
 * to reach zero, before they assert. The push test enters further up, through the shared database.
 * The last test needs no daemon and gives the notifier a connection that never opened.
 */
#include "shared/notifications/desktop_notifier.h"

#include "shared/notifications/desktop_push_messaging.h"
#include "shared/notifications/push_channel.h"
#include "shared/services/notification_service.h"
#include "support/auth_test_support.h"
#include "support/record_store_fixture.h"
#include "support/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include <sys/prctl.h>
#include <csignal>
#include <mutex>
#include <vector>

using namespace quorvel;

namespace {

const QString kPassword = QStringLiteral("Tr0ub4dor&3");

// A session bus of the test's own, run by the system's dbus-daemon.
class PrivateSessionBus {
  public:
    // Every early return leaves address_ empty, which the fixture takes as "no bus here" and
    // answers by skipping the test.
    PrivateSessionBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        // No service folders: a notification daemon installed on the machine must not be started on demand.
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!dir_.isValid() || !file.open(QIODevice::WriteOnly)) return;
        // The allow rules let the fake claim its service name and let the program send to it. With
        // unix:dir the daemon picks the socket's name inside the temporary folder, so the address
        // is known only from what the daemon prints.
        file.write(
            QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                           "</policy></busconfig>")
                .arg(dir_.path())
                .toUtf8());
        // Closing flushes the text to disk, so the daemon started below reads the whole
        // configuration.
        file.close();
        // The bus ends with the test program, even when that one crashes.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // With --nofork the daemon stays the direct child of process_, so state(), terminate() and
        // the death signal act on the daemon itself. The printed address goes to standard output,
        // where it is read below.
        process_.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(5000)) return;
        // A read may bring only part of the line, so this waits in steps of 200 ms until a whole
        // line is there, for ten seconds at most.
        QDeadlineTimer deadline(10000);
        while (!process_.canReadLine() && !deadline.hasExpired()) process_.waitForReadyRead(200);
        // The line ends with a newline that must not become part of the address given to
        // connectToBus.
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Asks with SIGTERM first and kills after five seconds. The last wait collects the killed
    // process, so that it has ended before its folder is removed.
    ~PrivateSessionBus() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QString& address() const { return address_; }

  private:
    // Declared before process_ and so destroyed after it: the socket and the configuration outlive
    // the daemon.
    QTemporaryDir dir_;
    QProcess process_;
    QString address_;
};

// What is kept of one Notify call. Of the eight arguments the sixth, the actions, is left out, and
// of the hints only desktop-entry is stored.
struct NotifyCall {
    QString appName;
    // The service's id of the notification to replace; 0 asks for a new one.
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QString desktopEntry;
    int expireTimeout = 0;
};

// A small org.freedesktop.Notifications: records every Notify call and answers with a fresh id.
class FakeNotificationServer : public QDBusVirtualObject {
  public:
    // What it answers to GetCapabilities; with none it does not know the method.
    explicit FakeNotificationServer(std::optional<QStringList> capabilities = std::nullopt)
        : capabilities_(std::move(capabilities)) {}

    // Returning false leaves the message to Qt, which answers the caller with an error, so a
    // declined call still ends on the caller's side.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Without capabilities the condition fails and the call falls through to the check below,
        // which declines it because it is not Notify. An empty list would be different: the method
        // is then known and answers with nothing in it.
        if (message.interface() == DesktopNotifier::kInterface &&
            message.member() == QStringLiteral("GetCapabilities") && capabilities_) {
            connection.send(message.createReply(QVariant::fromValue(*capabilities_)));
            return true;
        }
        if (message.interface() != DesktopNotifier::kInterface ||
            message.member() != QStringLiteral("Notify")) {
            return false;
        }
        const QVariantList args = message.arguments();
        if (args.size() != 8) return false;
        uint id = 0;
        {
            std::lock_guard lock(mutex_);
            // A map inside a message arrives as a QDBusArgument that still has to be unpacked,
            // hence qdbus_cast here, while the plain strings and numbers convert directly.
            const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
            calls_.push_back({args[0].toString(), args[1].toUInt(), args[2].toString(), args[3].toString(),
                              args[4].toString(), hints.value(QStringLiteral("desktop-entry")).toString(),
                              args[7].toInt()});
            // Counted after the push, so the first call gets 101 and the second 102. A call that
            // replaces another also gets a new number, and 0 is not given out.
            id = static_cast<uint>(100 + calls_.size());
        }
        // Sent after the lock is released, so the mutex guards only the list and is not held
        // during bus traffic.
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Returns a copy taken under the lock, so a test can index the result while further calls are
    // being recorded.
    std::vector<NotifyCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::optional<QStringList> capabilities_;
    mutable std::mutex mutex_;
    std::vector<NotifyCall> calls_;
};

class DesktopNotifierTest : public RecordStoreFixture {
  protected:
    void SetUp() override {
        RecordStoreFixture::SetUp();
        // Skipping in SetUp keeps the test body from running, while TearDown still runs.
        if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a session bus";
    }
    void TearDown() override {
        // Qt keeps connections by name for the whole process. The tests reuse the same names, and
        // a name left over would give the next test the old connection to a bus that has ended.
        for (const QString& name : connections) QDBusConnection::disconnectFromBus(name);
    }

    // The name is noted before connecting, so TearDown drops it even when the connection fails.
    QDBusConnection connect(const QString& name) {
        connections << name;
        return QDBusConnection::connectToBus(bus.address(), name);
    }

    // Puts the fake notification service on the bus.
    void startServer() { startServer(fakeServer); }
    // The object is registered before the service name, so whoever finds the name on the bus also
    // finds something answering at the path.
    void startServer(FakeNotificationServer& server_object) {
        QDBusConnection server = connect(QStringLiteral("notification-server"));
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerVirtualObject(DesktopNotifier::kPath, &server_object));
        ASSERT_TRUE(server.registerService(DesktopNotifier::kService));
    }

    // Declared first and so destroyed last of these members; it is already running, or known to be
    // unavailable, when SetUp looks at it.
    PrivateSessionBus bus;
    FakeNotificationServer fakeServer;
    QStringList connections;
};

TEST_F(DesktopNotifierTest, ShowsThroughTheNotificationServiceAndReplacesByOwnId) {
    startServer();
    DesktopNotifier notifier(connect(QStringLiteral("program")));
    ASSERT_TRUE(notifier.initialize());

    notifier.show(7, QStringLiteral("Rent is due"), QStringLiteral("£450 to Ann"));
    ASSERT_TRUE(waitUntil([&] { return fakeServer.calls().size() == 1; }));
    // The service's answer must be back before a repeat can replace it.
    ASSERT_TRUE(waitUntil([&] { return notifier.answersPending() == 0; }));
    // Number 7 was shown before and answered with 101, so this call must carry 101 as the one to
    // replace. Number 8 is new and must carry 0.
    notifier.show(7, QStringLiteral("Rent is due"), QStringLiteral("£450 to Ann"));
    notifier.show(8, QString(), QStringLiteral("No title"));
    ASSERT_TRUE(waitUntil([&] { return fakeServer.calls().size() == 3; }));

    const std::vector<NotifyCall> calls = fakeServer.calls();
    EXPECT_EQ(calls[0].appName, QStringLiteral("Quorvel"));
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[0].icon, QStringLiteral("org.quorvel.Quorvel"));
    EXPECT_EQ(calls[0].desktopEntry, QStringLiteral("org.quorvel.Quorvel"));
    EXPECT_EQ(calls[0].summary, QStringLiteral("Rent is due"));
    EXPECT_EQ(calls[0].body, QStringLiteral("£450 to Ann"));
    // In the notification protocol -1 leaves the display time to the service.
    EXPECT_EQ(calls[0].expireTimeout, -1);
    EXPECT_EQ(calls[1].replacesId, 101u);  // the id the service gave the first one
    EXPECT_EQ(calls[2].replacesId, 0u);
    EXPECT_EQ(calls[2].summary, QStringLiteral("Quorvel"));
    EXPECT_EQ(calls[2].body, QStringLiteral("No title"));
}

TEST_F(DesktopNotifierTest, ABusWithoutANotificationServiceDropsNotificationsQuietly) {
    DesktopNotifier notifier(connect(QStringLiteral("program")));
    // A connected bus is enough for initialize() to succeed, whether or not anyone owns the
    // service name yet.
    ASSERT_TRUE(notifier.initialize());

    notifier.show(1, QStringLiteral("Nobody listens"), QString());
    // An error has to lower the count just as an answer does, otherwise this wait would run out.
    ASSERT_TRUE(waitUntil([&] { return notifier.answersPending() == 0; }));  // the bus's error came back

    // A service that starts later gets the next one.
    startServer();
    notifier.show(2, QStringLiteral("Now someone does"), QString());
    ASSERT_TRUE(waitUntil([&] { return fakeServer.calls().size() == 1; }));
    EXPECT_EQ(fakeServer.calls()[0].summary, QStringLiteral("Now someone does"));
}

// The message enters through a PushChannel on db_ and must come out as a Notify call. Sender and
// service share only that database, the user's uid and the device token.
TEST_F(DesktopNotifierTest, APushMessageEndsUpOnTheDesktopsNotificationService) {
    startServer();
    quorvel::testing::AuthTestWorld world;
    std::shared_ptr<LocalAuthService> auth = world.service();
    const QString uid =
        auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword).uid;
    auto messaging =
        std::make_shared<DesktopPushMessaging>(db_, auth, dir_.filePath(QStringLiteral("push-token")));
    NotificationService service(
        messaging, std::make_shared<DesktopNotifier>(connect(QStringLiteral("program"))), db_, auth, clock_);
    service.init();

    PushMessage message;
    message.notification =
        PushNotification{QStringLiteral("Ann paid you"), QStringLiteral("£12.50 for lunch")};
    PushChannel(db_).send(uid, *messaging->getToken(), message);

    ASSERT_TRUE(waitUntil([&] { return fakeServer.calls().size() == 1; }));
    EXPECT_EQ(fakeServer.calls()[0].summary, QStringLiteral("Ann paid you"));
    EXPECT_EQ(fakeServer.calls()[0].body, QStringLiteral("£12.50 for lunch"));
}

// One kind of service: the capabilities it reports, with nullopt for a service that does not know
// GetCapabilities, and the body it should then receive.
struct MarkupCase {
    std::string name;
    std::optional<QStringList> capabilities;
    QString expectedBody;
};

// Without this GoogleTest would print the parameter as raw bytes. It is found through the type's
// namespace, so it has to stay beside MarkupCase.
void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }

// Adds only the parameter interface, because the fixture already derives from ::testing::Test and
// TestWithParam would bring in a second copy of it.
class DesktopNotifierMarkupTest : public DesktopNotifierTest,
                                  public ::testing::WithParamInterface<MarkupCase> {};

// A body with the characters markup gives a meaning to, as a group or guest name may hold them.
const QString kMarkupLikeBody = QStringLiteral("Tom & Jerry paid <b>you</b> £5");

// Only "body-markup" turns escaping on: "Tom & <b>" then goes out as "Tom &amp; &lt;b&gt;", while
// a service listing just "body" and "actions" gets the text untouched. The array copies
// kMarkupLikeBody at start-up, so that constant has to stay defined above it.
const MarkupCase kMarkupCases[] = {
    {"service_reading_markup", QStringList{QStringLiteral("body"), QStringLiteral("body-markup")},
     QStringLiteral("Tom &amp; Jerry paid &lt;b&gt;you&lt;/b&gt; £5")},
    {"service_showing_plain_text", QStringList{QStringLiteral("body"), QStringLiteral("actions")},
     kMarkupLikeBody},
    {"service_without_capabilities", std::nullopt, kMarkupLikeBody},
};

TEST_P(DesktopNotifierMarkupTest, TheBodyReadsAsWrittenWhateverTheServiceDoesWithMarkup) {
    FakeNotificationServer server(GetParam().capabilities);
    startServer(server);
    DesktopNotifier notifier(connect(QStringLiteral("program")));
    ASSERT_TRUE(notifier.initialize());

    notifier.show(1, QStringLiteral("Lunch"), kMarkupLikeBody);
    ASSERT_TRUE(waitUntil([&] { return server.calls().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return notifier.answersPending() == 0; }));
    notifier.show(2, QStringLiteral("Lunch"), kMarkupLikeBody);  // what was learnt holds for the next one
    ASSERT_TRUE(waitUntil([&] { return server.calls().size() == 2; }));

    EXPECT_EQ(server.calls()[0].body, GetParam().expectedBody);
    EXPECT_EQ(server.calls()[1].body, GetParam().expectedBody);
    EXPECT_EQ(server.calls()[0].summary, QStringLiteral("Lunch"));
}

INSTANTIATE_TEST_SUITE_P(Services, DesktopNotifierMarkupTest, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& info) { return info.param.name; });

// Runs whether or not a dbus-daemon exists: no bus at all.
TEST(DesktopNotifierWithoutBusTest, NoBusMeansNotificationsAreSkippedSilently) {
    QTemporaryDir dir;
    const QString name = QStringLiteral("nowhere");
    {
        DesktopNotifier notifier(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-such-socket")), name));
        EXPECT_FALSE(notifier.initialize());
        notifier.show(1, QStringLiteral("Lost"), QStringLiteral("in the void"));
        // Lets events already queued run while the notifier still exists, so a late reaction to
        // the failed connection would show up here.
        QCoreApplication::processEvents();
    }
    // The name is used again below. Unless it is dropped first, connectToBus would return this
    // connection instead of trying anew.
    QDBusConnection::disconnectFromBus(name);

    // The whole service starts and takes messages all the same.
    auto clock = std::make_shared<ManualClock>();
    auto db = SqliteDocumentStore::open(dir.filePath(QStringLiteral("records.db")), clock);
    quorvel::testing::AuthTestWorld world;
    std::shared_ptr<LocalAuthService> auth = world.service();
    const QString uid =
        auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword).uid;
    auto messaging =
        std::make_shared<DesktopPushMessaging>(db, auth, dir.filePath(QStringLiteral("push-token")));
    {
        NotificationService service(
            messaging,
            std::make_shared<DesktopNotifier>(QDBusConnection::connectToBus(
                QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-such-socket")), name)),
            db, auth, clock);
        ASSERT_NO_THROW(service.init());
        PushMessage message;
        message.notification = PushNotification{QStringLiteral("Lost"), QString()};
        PushChannel(db).send(uid, *messaging->getToken(), message);
        // The message must leave the waiting list although it could not be shown; otherwise
        // undeliverable ones would pile up in the database.
        EXPECT_TRUE(
            waitUntil([&] { return PushChannel(db).waitingFor(uid, *messaging->getToken()).get().empty(); }));
    }
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace
