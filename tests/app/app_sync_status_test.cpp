#include "app/app.h"
#include "app/fake_auth_service.h"
#include "features/account/login_screen.h"
#include "features/server/server_dialog.h"
#include "shared/store/remote/rejection_text.h"
#include "shared/store/remote/server_choice.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "shared/view_components/sync_status_widget.h"

#include "shared/store/remote/remote_store_world.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::quorvel::testing::FakeAuthService;
using remotetest::Account;
using remotetest::RemoteStoreWorld;

constexpr int kWaitMs = 30000;

// A self-signed P-256 certificate, only for storing a choice.
const QByteArray kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBgTCCASegAwIBAgIUeaQgpRA+97T8EzuBSTbzPBf+bWkwCgYIKoZIzj0EAwIw\n"
    "FjEUMBIGA1UEAwwLaG9tZS1zZXJ2ZXIwHhcNMjYxMjE1MTcyMTUwWhcNMzYxMjEy\n"
    "MTcyMTUwWjAWMRQwEgYDVQQDDAtob21lLXNlcnZlcjBZMBMGByqGSM49AgEGCCqG\n"
    "SM49AwEHA0IABPwQFlVeygwpbr+x0vYG4/q97bOSG3PWZJW96Wnw/mriXkdfkkwe\n"
    "j1k/6YI+uEi8pOI2ISWG5Rnj2e0WE2v2z7mjUzBRMB0GA1UdDgQWBBQcqTMUEWT9\n"
    "KAqNgYLzjK8Px6mwdDAfBgNVHSMEGDAWgBQcqTMUEWT9KAqNgYLzjK8Px6mwdDAP\n"
    "BgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIH6Uc5VTTiVWYj6agqUB\n"
    "6uCvvGHIjpKP4EjiHaZN2GFqAiEA7EMcnprifo03xNGm9oLJYBa2z47QlUERp92m\n"
    "oRXyI54=\n"
    "-----END CERTIFICATE-----\n";

RemoteDocumentStore::Rejection rejectionOf(const QString& code, std::vector<WriteOperation> writes,
                                           const QString& message = {}) {
    RemoteDocumentStore::Rejection rejection;
    rejection.mutationId = 4;
    rejection.code = code;
    rejection.message = message;
    rejection.writes = std::move(writes);
    return rejection;
}

WriteOperation dinnerEdit() {
    return WriteOperation{WriteOperation::Kind::Update, QStringLiteral("groups/flat/expenses/e1"),
                          ValueMap{{QStringLiteral("title"), QStringLiteral("Dinner")}}};
}

// The frame of a program whose data lives on a server: the status line and the messages about refused
// changes.
class AppSyncStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           home_.filePath(QStringLiteral("settings")));
        previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override {
        app_.reset();
        monitor_.reset();
        App::workerPool()->waitForDone();
        LoginScreen::workerPool()->waitForDone();
        ServerDialog::workerPool()->waitForDone();
        QCoreApplication::processEvents();
        qputenv("XDG_CONFIG_HOME", previousConfigHome_);
    }

    App& start(bool withServer = true) {
        if (withServer) monitor_ = std::make_shared<SyncMonitor>();
        AppServices services{nullptr, std::make_shared<FakeAuthService>(std::nullopt)};
        services.sync = monitor_;
        app_ = std::make_unique<App>(services);
        app_->show();
        return *app_;
    }

    QPushButton* snackAction() const { return app_->messenger()->bar()->findChild<QPushButton*>(); }

    // Whether the message bar shows the text in time; every message it showed is kept in shown_.
    bool waitForMessage(const QString& text) {
        if (!recording_) {
            recording_ = true;
            QObject::connect(app_->messenger(), &SnackBarMessenger::messageShown, app_.get(),
                             [this](const QString& shown) { shown_ << shown; });
            if (app_->messenger()->isShowing()) shown_ << app_->messenger()->currentText();
        }
        return QTest::qWaitFor([&] { return app_->messenger()->currentText() == text; }, kWaitMs);
    }
    std::string shownMessages() const { return shown_.join(QStringLiteral(" | ")).toStdString(); }

    QTemporaryDir home_;
    QByteArray previousConfigHome_;
    std::shared_ptr<SyncMonitor> monitor_;
    std::unique_ptr<App> app_;
    bool recording_ = false;
    QStringList shown_;
};

TEST_F(AppSyncStatusTest, WorkingOnThisComputerShowsNoStatusLine) {
    App& app = start(false);
    EXPECT_EQ(app.syncStatus(), nullptr);
    EXPECT_EQ(app.findChild<SyncStatusWidget*>(), nullptr);
}

TEST_F(AppSyncStatusTest, TheStatusLineFollowsTheMonitorAlongTheBottomOfTheWindow) {
    App& app = start();
    ASSERT_NE(app.syncStatus(), nullptr);
    EXPECT_FALSE(app.syncStatus()->isVisible());  // nothing waiting, server reached

    SyncMonitor::State offline;
    offline.pending = 1;
    offline.online = false;
    offline.problem = QStringLiteral("The server cannot be reached (Couldn't connect to server)");
    emit monitor_->stateChanged(offline);
    EXPECT_TRUE(app.syncStatus()->isVisible());
    EXPECT_EQ(app.syncStatus()->text(), QStringLiteral("Offline \u00B7 1 change not sent yet"));
    EXPECT_EQ(app.syncStatus()->toolTip(), offline.problem);
    // Below the pages, across the whole width.
    const QRect line = app.syncStatus()->geometry();
    EXPECT_EQ(line.width(), app.centralWidget()->width());
    EXPECT_EQ(line.bottom(), app.centralWidget()->rect().bottom());

    SyncMonitor::State sent;
    emit monitor_->stateChanged(sent);
    EXPECT_FALSE(app.syncStatus()->isVisible());
}

TEST_F(AppSyncStatusTest, AChangeSomeoneElseMadeFirstOffersReapplyWhichReportsItsFailure) {
    App& app = start();
    const auto rejection = rejectionOf(QStringLiteral("failed-precondition"), {dinnerEdit()});
    emit monitor_->rejected(rejection);

    const QString text =
        QStringLiteral("Your change to \u201CDinner\u201D was undone: someone changed it first.");
    ASSERT_TRUE(waitForMessage(text));
    ASSERT_NE(snackAction(), nullptr);
    EXPECT_TRUE(snackAction()->isVisible());
    EXPECT_EQ(snackAction()->text(), QStringLiteral("Re-apply"));
    EXPECT_GT(app.messenger()->currentDurationMs(), SnackBarMessenger::kDefaultSeconds * 1000);

    // This monitor follows no store (nobody is signed in to the server): re-applying fails, and says so.
    QTest::mouseClick(snackAction(), Qt::LeftButton);
    EXPECT_TRUE(
        waitForMessage(QStringLiteral("Could not re-apply your change: Nobody is signed in to the server")))
        << shownMessages();
}

TEST_F(AppSyncStatusTest, AChangedCertificateOffersTheServerChoiceWithTheStoredAddress) {
    ServerChoice stored;
    stored.baseUrl = QStringLiteral("https://127.0.0.1:1");
    stored.certificatePem = kCertificate;
    stored.fingerprint = RemoteEndpoint::fingerprintOf(kCertificate);
    stored.save();
    App& app = start();
    SyncMonitor::State changed;
    changed.online = false;
    changed.certificateChanged = true;
    emit monitor_->stateChanged(changed);
    ASSERT_TRUE(app.syncStatus()->checkServerButton()->isVisible());

    QTest::mouseClick(app.syncStatus()->checkServerButton(), Qt::LeftButton);
    ServerDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = app.findChild<ServerDialog*>();
            return dialog && dialog->isVisible();
        },
        kWaitMs));
    EXPECT_TRUE(dialog->serverOption()->isChecked());
    EXPECT_EQ(dialog->addressField()->text(), stored.baseUrl);
    // Asking again while it is open does not stack a second one.
    QTest::mouseClick(app.syncStatus()->checkServerButton(), Qt::LeftButton);
    App::workerPool()->waitForDone();
    QCoreApplication::processEvents();
    int open = 0;
    for (const ServerDialog* each : app.findChildren<ServerDialog*>()) open += each->isVisible() ? 1 : 0;
    EXPECT_EQ(open, 1);
    dialog->reject();
}

struct NoActionCase {
    const char* name;
    RemoteDocumentStore::Rejection rejection;
};

void PrintTo(const NoActionCase& c, std::ostream* out) { *out << c.name; }

class AppSyncRejectionWithoutActionTest : public AppSyncStatusTest,
                                          public ::testing::WithParamInterface<NoActionCase> {};

TEST_P(AppSyncRejectionWithoutActionTest, IsOnlyReported) {
    App& app = start();
    emit monitor_->rejected(GetParam().rejection);
    ASSERT_TRUE(waitForMessage(RejectionText::describe(GetParam().rejection)));
    EXPECT_FALSE(snackAction()->isVisible());
    EXPECT_EQ(app.messenger()->currentDurationMs(), SnackBarMessenger::kDefaultSeconds * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AppSyncRejectionWithoutActionTest,
    ::testing::Values(
        NoActionCase{"NoLongerAMember", rejectionOf(QStringLiteral("permission-denied"), {dinnerEdit()})},
        NoActionCase{"DeletedMeanwhile", rejectionOf(QStringLiteral("not-found"), {dinnerEdit()})},
        NoActionCase{"ADeleteThatLost", rejectionOf(QStringLiteral("failed-precondition"),
                                                    {WriteOperation{WriteOperation::Kind::Delete,
                                                                    QStringLiteral("groups/flat/expenses/e1"),
                                                                    {}}})},
        NoActionCase{"RefusedByTheServer", rejectionOf(QStringLiteral("invalid-argument"), {dinnerEdit()},
                                                       QStringLiteral("value too large"))}),
    [](const ::testing::TestParamInfo<NoActionCase>& info) { return std::string(info.param.name); });

// Two members on a real server edit the same expense; the one who was late sees why his edit went, and can
// write it again on top of the other's.
class AppSyncServerTest : public AppSyncStatusTest {
  protected:
    void SetUp() override {
        AppSyncStatusTest::SetUp();
        world_.server().start();
        gina_ = world_.signUp(QStringLiteral("gina"));
        hal_ = world_.signUp(QStringLiteral("hal"));
    }
    void TearDown() override {
        AppSyncStatusTest::TearDown();
        hal_store_.reset();
        gina_store_.reset();
    }

    static RemoteDocumentStore::Options withoutPulls() {
        RemoteDocumentStore::Options options = RemoteStoreWorld::fastOptions();
        options.listenForPokes = false;
        options.pullInterval = std::chrono::hours(1);
        return options;
    }

    RemoteStoreWorld world_;
    Account gina_;
    Account hal_;
    std::shared_ptr<RemoteDocumentStore> gina_store_;
    std::shared_ptr<RemoteDocumentStore> hal_store_;
};

TEST_F(AppSyncServerTest, ALateEditIsUndoneWithItsTitleAndReapplyWritesItOnTopOfTheOther) {
    gina_store_ = world_.open(gina_);
    gina_store_->doc(QStringLiteral("groups/flat"))
        .set({{QStringLiteral("name"), QStringLiteral("Flat")},
              {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
    gina_store_->doc(QStringLiteral("groups/flat/expenses/e1"))
        .set({{QStringLiteral("title"), QStringLiteral("Rent")}, {QStringLiteral("totalAmount"), 900}});
    ASSERT_TRUE(waitUntil([&] { return gina_store_->pendingCount() == 0; }, kWaitMs));

    hal_store_ = world_.open(hal_, QStringLiteral("desk"), withoutPulls());
    App& app = start();
    monitor_->attach(hal_store_);
    ASSERT_TRUE(waitUntil(
        [&] { return hal_store_->doc(QStringLiteral("groups/flat/expenses/e1")).get().exists(); }, kWaitMs));

    gina_store_->doc(QStringLiteral("groups/flat/expenses/e1"))
        .update({{QStringLiteral("totalAmount"), 950}});
    ASSERT_TRUE(waitUntil([&] { return gina_store_->pendingCount() == 0; }, kWaitMs));

    // Hal edits the version he has, from before Gina's change, with its split: the whole must hold together.
    WriteBatch edit = hal_store_->batch();
    edit.update(hal_store_->doc(QStringLiteral("groups/flat/expenses/e1")),
                {{QStringLiteral("title"), QStringLiteral("Rent")}, {QStringLiteral("totalAmount"), 1000}});
    edit.set(hal_store_->doc(QStringLiteral("groups/flat/expenses/e1/splits/s1")),
             {{QStringLiteral("amount"), 500}});
    edit.commit();

    ASSERT_TRUE(waitForMessage(
        QStringLiteral("Your change to \u201CRent\u201D was undone: someone changed it first.")))
        << shownMessages() << " pending " << hal_store_->pendingCount() << " rejected "
        << hal_store_->rejectedBatches().size();
    ASSERT_TRUE(snackAction()->isVisible());
    EXPECT_EQ(hal_store_->doc(QStringLiteral("groups/flat/expenses/e1"))
                  .get()
                  .get(QStringLiteral("totalAmount"))
                  .toInt(),
              950);

    QTest::mouseClick(snackAction(), Qt::LeftButton);
    EXPECT_TRUE(waitForMessage(QStringLiteral("Your change was applied again.")))
        << shownMessages() << " pending " << hal_store_->pendingCount() << " rejected "
        << hal_store_->rejectedBatches().size();
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto copy = world_.serverCopy(gina_, QStringLiteral("groups/flat/expenses/e1"));
            return copy && copy->value(QStringLiteral("totalAmount"))
                                   .toObject()
                                   .value(QStringLiteral("integerValue")) == QStringLiteral("1000");
        },
        kWaitMs));
}

TEST_F(AppSyncServerTest, UnsentChangesAndALostServerShowInTheStatusLine) {
    hal_store_ = world_.open(hal_, QStringLiteral("desk"));
    App& app = start();
    monitor_->attach(hal_store_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor_->state().online; }, kWaitMs));

    // The server stops answering: the write waits.
    world_.server().pause();
    hal_store_->doc(QStringLiteral("users/") + hal_.uid)
        .set({{QStringLiteral("displayName"), QStringLiteral("Hal")}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.syncStatus()->text().contains(QStringLiteral("1 change not sent yet")); }, kWaitMs))
        << app.syncStatus()->text().toStdString();

    // It is gone: offline, with the reason as tooltip, and the change still waiting.
    world_.server().kill();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.syncStatus()->text() == QStringLiteral("Offline \u00B7 1 change not sent yet"); },
        kWaitMs))
        << app.syncStatus()->text().toStdString();
    EXPECT_FALSE(app.syncStatus()->toolTip().isEmpty());
}

}  // namespace
}  // namespace quorvel
