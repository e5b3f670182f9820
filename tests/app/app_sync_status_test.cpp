/*
 * Checks how the App window reports on a store that syncs with a server: the status line, messages
 * about refused changes, and the dialogs for choosing a server and reviewing undone changes. The
 * simpler tests emit the signals of a SyncMonitor by hand, so no server takes part. The fixtures
 * based on AppSyncServerTest start a real server with two accounts and attach the monitor to Hal's
 * store. For a conflict the order matters: Hal must hold the old data before Gina changes it, and
 * the monitor must be attached before he edits.
 */
#include "app/app.h"
#include "app/fake_auth_service.h"
#include "features/account/login_screen.h"
#include "features/server/server_dialog.h"
#include "shared/services/theme_service.h"
#include "shared/store/remote/rejection_text.h"
#include "shared/store/remote/server_choice.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/store/value_json.h"
#include "shared/view_components/cross_fade_widget.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "shared/view_components/sync_status_widget.h"
#include "shared/view_components/undone_changes_dialog.h"
#include "support/accessibility_walk.h"
#include "support/screenshot_checks.h"

#include "shared/store/remote/remote_store_world.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::quorvel::testing::FakeAuthService;
using remotetest::Account;
using remotetest::RemoteStoreWorld;

// An upper limit, not a delay: the waits return as soon as their condition holds, so a large value
// costs time just when a test fails.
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

// Builds a refusal by hand for tests without a server. The mutationId is the same in each one,
// which is enough while a test emits a single refusal.
RemoteDocumentStore::Rejection rejectionOf(const QString& code, std::vector<WriteOperation> writes,
                                           const QString& message = {}) {
    RemoteDocumentStore::Rejection rejection;
    rejection.mutationId = 4;
    rejection.code = code;
    rejection.message = message;
    rejection.writes = std::move(writes);
    return rejection;
}

// An update that carries the title, so the message can name the expense as "Dinner" although no
// store holds it.
WriteOperation dinnerEdit() {
    return WriteOperation{WriteOperation::Kind::Update, QStringLiteral("groups/flat/expenses/e1"),
                          ValueMap{{QStringLiteral("title"), QStringLiteral("Dinner")}}};
}

// The frame of a program whose data lives on a server: the status line and the messages about refused
// changes.
class AppSyncStatusTest : public ::testing::Test {
  protected:
    // Points both QSettings and the XDG configuration directory into home_, so that a stored
    // server choice neither comes from nor ends up in the settings of the person who runs the
    // tests.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           home_.filePath(QStringLiteral("settings")));
        // Must be read before the next line overwrites it; TearDown() puts this value back.
        previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
    }
    // The order matters. The window goes first, then the fixture's share of the monitor. The pools
    // are then drained, and processEvents() delivers what the workers posted, while the temporary
    // directory and the changed environment are still in place. A job that outlived this could
    // read the restored configuration or run into the next test.
    void TearDown() override {
        app_.reset();
        monitor_.reset();
        App::workerPool()->waitForDone();
        LoginScreen::workerPool()->waitForDone();
        ServerDialog::workerPool()->waitForDone();
        QCoreApplication::processEvents();
        qputenv("XDG_CONFIG_HOME", previousConfigHome_);
    }

    // With withServer false, monitor_ stays null and so does services.sync, which is how the App
    // learns that it works without a server. The fake auth service starts with nobody signed in.
    App& start(bool withServer = true) {
        if (withServer) monitor_ = std::make_shared<SyncMonitor>();
        AppServices services{nullptr, std::make_shared<FakeAuthService>(std::nullopt)};
        services.sync = monitor_;
        app_ = std::make_unique<App>(services);
        app_->show();
        return *app_;
    }

    // The button exists even while the message offers no action; it is then hidden. Tests
    // therefore check isVisible() and not just the pointer.
    QPushButton* snackAction() const { return app_->messenger()->bar()->findChild<QPushButton*>(); }

    // Whether the message bar shows the text in time; every message it showed is kept in shown_.
    bool waitForMessage(const QString& text) {
        // Connects once per test, at the first call. A message that is already on show sent its
        // signal before the connection existed, so it is added by hand. The list serves the
        // failure output; the result depends on the current text.
        if (!recording_) {
            recording_ = true;
            // With the window as context object the connection ends when the window is destroyed,
            // so the lambda cannot run after that.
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
    // Without a monitor the widget is not created at all, in contrast to the hidden line of a
    // window that has one.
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
    // Qt signals are public, so the test can speak for the monitor. The checks follow without a
    // wait because the slot runs directly within the same thread.
    emit monitor_->stateChanged(offline);
    EXPECT_TRUE(app.syncStatus()->isVisible());
    EXPECT_EQ(app.syncStatus()->text(), QStringLiteral("Offline \u00B7 1 change not sent yet"));
    EXPECT_EQ(app.syncStatus()->toolTip(), offline.problem);
    // Below the pages, across the whole width.
    const QRect line = app.syncStatus()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so both sides count alike: in an area
    // 700 pixels high that starts at 0, each is 699.
    EXPECT_EQ(line.width(), app.centralWidget()->width());
    EXPECT_EQ(line.bottom(), app.centralWidget()->rect().bottom());

    // A default State means nothing waiting and no trouble, which has to hide the line again.
    SyncMonitor::State sent;
    emit monitor_->stateChanged(sent);
    EXPECT_FALSE(app.syncStatus()->isVisible());
}

TEST_F(AppSyncStatusTest, AChangeSomeoneElseMadeFirstOffersReapplyWhichReportsItsFailure) {
    App& app = start();
    // This code together with an update is the combination that offers "Re-apply". The same code
    // on a delete offers nothing, as the ADeleteThatLost case shows.
    const auto rejection = rejectionOf(QStringLiteral("failed-precondition"), {dinnerEdit()});
    emit monitor_->rejected(rejection);

    const QString text =
        QStringLiteral("Your change to \u201CDinner\u201D was undone: someone changed it first.");
    ASSERT_TRUE(waitForMessage(text));
    ASSERT_NE(snackAction(), nullptr);
    EXPECT_TRUE(snackAction()->isVisible());
    EXPECT_EQ(snackAction()->text(), QStringLiteral("Re-apply"));
    // A message with a button stays longer than a plain one, which leaves time to reach the
    // button.
    EXPECT_GT(app.messenger()->currentDurationMs(), SnackBarMessenger::kDefaultSeconds * 1000);

    // This monitor follows no store (nobody is signed in to the server): re-applying fails, and says so.
    QTest::mouseClick(snackAction(), Qt::LeftButton);
    EXPECT_TRUE(
        waitForMessage(QStringLiteral("Could not re-apply your change: Nobody is signed in to the server")))
        << shownMessages();
}

TEST_F(AppSyncStatusTest, AChangedCertificateOffersTheServerChoiceWithTheStoredAddress) {
    // Saved before the window opens, so that the server dialog finds a choice to fill its address
    // field with. The fingerprint is derived from the same certificate, which keeps the stored
    // choice consistent.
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
    // The dialog does not have to exist right after the click, so the search is repeated until one
    // is found and visible. The lambda leaves the result in dialog for the checks below.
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
    // Lets work started by the second click finish and delivers its result. Counting right after
    // the click could miss a second dialog that was still on its way.
    App::workerPool()->waitForDone();
    QCoreApplication::processEvents();
    int open = 0;
    // Counts visible dialogs, so one that is closed but not yet deleted does not matter.
    for (const ServerDialog* each : app.findChildren<ServerDialog*>()) open += each->isVisible() ? 1 : 0;
    EXPECT_EQ(open, 1);
    dialog->reject();
}

// One refusal for which the message bar shows a text but no button. The name becomes part of the
// test name, so it may hold just letters, digits and underscores.
struct NoActionCase {
    const char* name;
    RemoteDocumentStore::Rejection rejection;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NoActionCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const NoActionCase& c, std::ostream* out) { *out << c.name; }

class AppSyncRejectionWithoutActionTest : public AppSyncStatusTest,
                                          public ::testing::WithParamInterface<NoActionCase> {};

TEST_P(AppSyncRejectionWithoutActionTest, IsOnlyReported) {
    App& app = start();
    emit monitor_->rejected(GetParam().rejection);
    // The expected text comes from RejectionText itself: this test covers how a refusal is shown,
    // not how it is worded.
    ASSERT_TRUE(waitForMessage(RejectionText::describe(GetParam().rejection)));
    EXPECT_FALSE(snackAction()->isVisible());
    EXPECT_EQ(app.messenger()->currentDurationMs(), SnackBarMessenger::kDefaultSeconds * 1000);
}

// Three cases are the same update of "Dinner" refused with different codes. The delete repeats the
// code of the re-apply test, to show that the kind of write counts as well as the code. The last
// case also carries a message from the server.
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
        // The base class redirects the settings first, so the server and the accounts are set up
        // after that.
        AppSyncStatusTest::SetUp();
        world_.server().start();
        gina_ = world_.signUp(QStringLiteral("gina"));
        hal_ = world_.signUp(QStringLiteral("hal"));
    }
    // The base class first destroys the window and drops the monitor, which may still be attached
    // to Hal's store. The stores go next, while world_ and its server still exist.
    void TearDown() override {
        AppSyncStatusTest::TearDown();
        hal_store_.reset();
        gina_store_.reset();
    }

    // Keeps a store from learning about the changes of others on its own during a test: it does
    // not listen for pokes, and its next regular pull is an hour away. Hal's copy thus stays old
    // until he writes himself, which makes his edit late every time and not by luck.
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

// The amount tells whose version is seen: 900 is the first one, 950 is Gina's change and 1000 is
// Hal's late edit. He is first set back to 950, and re-applying then puts 1000 on the server.
TEST_F(AppSyncServerTest, ALateEditIsUndoneWithItsTitleAndReapplyWritesItOnTopOfTheOther) {
    gina_store_ = world_.open(gina_);
    gina_store_->doc(QStringLiteral("groups/flat"))
        .set({{QStringLiteral("name"), QStringLiteral("Flat")},
              {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
    gina_store_->doc(QStringLiteral("groups/flat/expenses/e1"))
        .set({{QStringLiteral("title"), QStringLiteral("Rent")}, {QStringLiteral("totalAmount"), 900}});
    // A count of zero means that nothing of Gina's is left to send, so Hal's store, opened next,
    // can fetch the group and the expense.
    ASSERT_TRUE(waitUntil([&] { return gina_store_->pendingCount() == 0; }, kWaitMs));

    hal_store_ = world_.open(hal_, QStringLiteral("desk"), withoutPulls());
    App& app = start();
    monitor_->attach(hal_store_);
    // Hal must hold the version with 900 before Gina changes it. Otherwise he could start from
    // 950, and his edit would not be late.
    ASSERT_TRUE(waitUntil(
        [&] { return hal_store_->doc(QStringLiteral("groups/flat/expenses/e1")).get().exists(); }, kWaitMs));

    gina_store_->doc(QStringLiteral("groups/flat/expenses/e1"))
        .update({{QStringLiteral("totalAmount"), 950}});
    ASSERT_TRUE(waitUntil([&] { return gina_store_->pendingCount() == 0; }, kWaitMs));

    // Hal edits the version he has, from before Gina's change, with its split: the whole must hold together.
    WriteBatch edit = hal_store_->batch();
    // Both writes go into one batch, so they are accepted or refused together: a new amount must
    // not arrive without its split.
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
    // Read from Hal's own store: his 1000 has been taken back and Gina's 950 has replaced the old
    // 900, although his store does not pull by itself.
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
            // Asks the server and not Hal's store, which could show his write before it is sent.
            // The raw document holds whole numbers as text under integerValue, hence the
            // comparison with "1000" as a string.
            const auto copy = world_.serverCopy(gina_, QStringLiteral("groups/flat/expenses/e1"));
            return copy && copy->value(QStringLiteral("totalAmount"))
                                   .toObject()
                                   .value(QStringLiteral("integerValue")) == QStringLiteral("1000");
        },
        kWaitMs));
}

// Hal's program is two changes behind Gina: his amount edit of "Rent" (with new splits) lost to hers, and
// his amount edit of "Taxi" came after she deleted it.
class AppUndoneChangesTest : public AppSyncServerTest {
  protected:
    // Inline static members let the tests and helpers share the paths; the split paths are built
    // by appending to kRent.
    static inline const QString kRent = QStringLiteral("groups/flat/expenses/rent");
    static inline const QString kTaxi = QStringLiteral("groups/flat/expenses/taxi");

    // Starts where both expenses are known to Hal and then changes them behind his back. Gina's
    // rent is 900 in two shares of 450; afterwards it is 950, and the taxi is gone.
    void SetUp() override {
        AppSyncServerTest::SetUp();
        gina_store_ = world_.open(gina_);
        gina_store_->doc(QStringLiteral("groups/flat"))
            .set({{QStringLiteral("name"), QStringLiteral("Flat")},
                  {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
        WriteBatch first = gina_store_->batch();
        first.set(gina_store_->doc(kRent),
                  {{QStringLiteral("title"), QStringLiteral("Rent")}, {QStringLiteral("totalAmount"), 900}});
        first.set(gina_store_->doc(kRent + QStringLiteral("/splits/a")),
                  {{QStringLiteral("shareAmount"), 450}});
        first.set(gina_store_->doc(kRent + QStringLiteral("/splits/b")),
                  {{QStringLiteral("shareAmount"), 450}});
        first.set(gina_store_->doc(kTaxi),
                  {{QStringLiteral("title"), QStringLiteral("Taxi")}, {QStringLiteral("totalAmount"), 30}});
        first.commit();
        ASSERT_TRUE(waitUntil([&] { return gina_store_->pendingCount() == 0; }, kWaitMs));
        hal_store_ = world_.open(hal_, QStringLiteral("desk"), withoutPulls());
        // The taxi is the last write of Gina's batch, so its arrival is taken as the sign that Hal
        // has the rent as well.
        ASSERT_TRUE(waitUntil([&] { return hal_store_->doc(kTaxi).get().exists(); }, kWaitMs));

        // Sent after Hal has his copy. Since his store was opened with withoutPulls(), he does not
        // hear of it until he writes.
        WriteBatch hers = gina_store_->batch();
        hers.update(gina_store_->doc(kRent), {{QStringLiteral("totalAmount"), 950}});
        hers.remove(gina_store_->doc(kTaxi));
        hers.commit();
        ASSERT_TRUE(waitUntil([&] { return gina_store_->pendingCount() == 0; }, kWaitMs));
    }

    // Hal's two edits, as the edit form writes them: only the amount and the splits change.
    void halEdits() {
        // The batch and the single update after it are two separate changes, which is why the
        // status line later counts two. The rent swaps shares a and b of 450 for h1 and h2 of 500,
        // so the shares add up to the new amount of 1000.
        WriteBatch rent = hal_store_->batch();
        rent.update(hal_store_->doc(kRent), {{QStringLiteral("totalAmount"), 1000}});
        rent.remove(hal_store_->doc(kRent + QStringLiteral("/splits/a")));
        rent.remove(hal_store_->doc(kRent + QStringLiteral("/splits/b")));
        rent.set(hal_store_->doc(kRent + QStringLiteral("/splits/h1")),
                 {{QStringLiteral("shareAmount"), 500}});
        rent.set(hal_store_->doc(kRent + QStringLiteral("/splits/h2")),
                 {{QStringLiteral("shareAmount"), 500}});
        rent.commit();
        hal_store_->doc(kTaxi).update({{QStringLiteral("totalAmount"), 35}});
    }

    // Returns null when the review button does not appear in time, since clicking a hidden button
    // would prove nothing. Callers assert on the result.
    UndoneChangesDialog* openList(App& app) {
        if (!QTest::qWaitFor([&] { return app.syncStatus()->reviewButton()->isVisible(); }, kWaitMs))
            return nullptr;
        QTest::mouseClick(app.syncStatus()->reviewButton(), Qt::LeftButton);
        UndoneChangesDialog* dialog = nullptr;
        QTest::qWaitFor(
            [&] {
                dialog = app.findChild<UndoneChangesDialog*>();
                return dialog && dialog->isVisible();
            },
            kWaitMs);
        return dialog;
    }

    static QStringList texts(const UndoneChangesDialog& dialog) {
        QStringList shown;
        for (const UndoneChangesDialog::Row& row : dialog.rows()) shown << row.text;
        return shown;
    }

    // The server's split shares of the rent, and its amount.
    std::pair<double, int> serverRent() {
        // Tries the old and the new split ids and skips those that the server does not have. After
        // a correct re-apply h1 and h2 remain, giving {1000, 2}; if the old shares had survived,
        // it would be {1900, 4}.
        double sum = 0;
        int count = 0;
        for (const QString& id :
             {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("h1"), QStringLiteral("h2")}) {
            const auto copy = world_.serverCopy(gina_, kRent + QStringLiteral("/splits/") + id);
            if (!copy) continue;
            sum += ValueJson::decodeMap(*copy).value(QStringLiteral("shareAmount")).toDouble();
            ++count;
        }
        const auto rent = world_.serverCopy(gina_, kRent);
        EXPECT_TRUE(rent.has_value());
        // Falls back to 0 when the rent is missing, so the check fails instead of reading an empty
        // optional.
        EXPECT_EQ(rent ? ValueJson::decodeMap(*rent).value(QStringLiteral("totalAmount")).toInt() : 0, 1000);
        return {sum, count};
    }
};

// Lists are joined into one string before they are compared, so a failure prints readable
// sentences.
const QString kSeparator = QStringLiteral(" | ");
const QString kRentUndone =
    QStringLiteral("Your change to \u201CRent\u201D was undone: someone changed it first.");
const QString kTaxiUndone =
    QStringLiteral("Your change to \u201CTaxi\u201D was undone: it no longer exists.");

TEST_F(AppUndoneChangesTest, TheStatusLineListsThemUntilReappliedOrDismissed) {
    App& app = start();
    // Attached before the edits, so that the monitor is there when the server refuses them.
    monitor_->attach(hal_store_);
    halEdits();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.syncStatus()->text() == QStringLiteral("2 changes undone"); }, kWaitMs))
        << app.syncStatus()->text().toStdString() << " | " << shownMessages();
    EXPECT_EQ(app.syncStatus()->reviewButton()->accessibleName(), QStringLiteral("Review undone changes"));

    UndoneChangesDialog* dialog = openList(app);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(texts(*dialog).join(kSeparator).toStdString(),
              (kRentUndone + kSeparator + kTaxiUndone).toStdString());
    ASSERT_EQ(dialog->rows().size(), 2u);
    // Copies, not references: dismissing a change alters the dialog's list, and a reference into
    // it could then dangle.
    const UndoneChangesDialog::Row rent = dialog->rows()[0];
    const UndoneChangesDialog::Row taxi = dialog->rows()[1];
    ASSERT_NE(rent.reapply, nullptr);
    // The taxi was deleted, and an update needs an existing document, so its row offers just
    // "Dismiss".
    EXPECT_EQ(taxi.reapply, nullptr) << "a deleted expense cannot be edited again";
    EXPECT_FALSE(dialog->emptyLabel()->isVisible());
    // Each change is read out with its sentence, each button with the change it acts on; Tab goes row by row.
    EXPECT_EQ(::quorvel::testing::unnamedControls(dialog).join(kSeparator).toStdString(), "");
    EXPECT_EQ(::quorvel::testing::unreadableLabels(dialog).join(kSeparator).toStdString(), "");
    EXPECT_EQ(
        ::quorvel::testing::controlNames(dialog).join(kSeparator).toStdString(),
        QStringList({QStringLiteral("Dismiss your change to \u201CRent\u201D"),
                     QStringLiteral("Re-apply your change to \u201CRent\u201D"),
                     QStringLiteral("Dismiss your change to \u201CTaxi\u201D"), QStringLiteral("Close")})
            .join(kSeparator)
            .toStdString());
    // The expected chain has four stops and not five, because the taxi row has no re-apply button:
    // the focus moves from its dismiss button to "Close".
    const std::vector<QWidget*> chain = ::quorvel::testing::tabChain(dialog);
    EXPECT_EQ(chain,
              (std::vector<QWidget*>{rent.dismiss, rent.reapply, taxi.dismiss, dialog->closeButton()}));
    EXPECT_EQ(::quorvel::testing::tabChainOutOfOrder(chain, dialog).join(kSeparator).toStdString(), "");
    EXPECT_EQ(::quorvel::testing::readingOrderAgainstTabChain(chain, dialog).join(kSeparator).toStdString(),
              "");
    EXPECT_THAT(::quorvel::testing::clippedTexts(*dialog), ::testing::IsEmpty());

    // Dismissed from the keyboard: gone from the list and the status line, the focus on what comes next.
    taxi.dismiss->setFocus();
    // Space presses the focused button as a keyboard user would. The list and the count are
    // checked straight away, so dismissing has to take effect without a wait.
    QTest::keyClick(taxi.dismiss, Qt::Key_Space);
    EXPECT_EQ(texts(*dialog).join(kSeparator).toStdString(), kRentUndone.toStdString());
    EXPECT_EQ(app.syncStatus()->text(), QStringLiteral("1 change undone"));
    // The taxi was the last row, so the next control after it is the close button. Without a new
    // place the focus would be lost along with the removed row.
    EXPECT_EQ(dialog->focusWidget(), dialog->closeButton());

    // Re-applied with the mouse: written on top of Gina's version with exactly its own splits.
    QTest::mouseClick(dialog->rows()[0].reapply, Qt::LeftButton);
    ASSERT_TRUE(waitForMessage(QStringLiteral("Your change was applied again."))) << shownMessages();
    EXPECT_TRUE(dialog->rows().empty());
    EXPECT_TRUE(dialog->emptyLabel()->isVisible());
    EXPECT_EQ(dialog->emptyLabel()->text(), QStringLiteral("No undone changes."));
    EXPECT_FALSE(app.syncStatus()->isVisible()) << app.syncStatus()->text().toStdString();
    // serverRent() reads the server once and does not retry, so Hal's write has to be delivered
    // before it is called.
    ASSERT_TRUE(waitUntil([&] { return hal_store_->pendingCount() == 0; }, kWaitMs));
    const auto [sum, count] = serverRent();
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(sum, 1000.0);
    // Neither comes back with the next start.
    EXPECT_TRUE(waitUntil([&] { return hal_store_->openRejections().empty(); }, kWaitMs));
    // Closes the list before TearDown() destroys the window.
    dialog->closeButton()->click();
}

TEST_F(AppUndoneChangesTest, TheListIsGrabbedInTheLightAndDarkThemes) {
    App& app = start();
    // A fixed size keeps the screenshots comparable from run to run.
    app.resize(App::kDefaultWidth, App::kDefaultHeight);
    monitor_->attach(hal_store_);
    halEdits();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.syncStatus()->text() == QStringLiteral("2 changes undone"); }, kWaitMs));
    UndoneChangesDialog* dialog = openList(app);
    ASSERT_NE(dialog, nullptr);
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        // The theme service is one instance for the whole process, so the change reaches the open
        // dialog as well as the window behind it.
        ThemeService::instance().setMode(mode);
        // The old look fades out over the window first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.findChild<CrossFadeWidget*>() == nullptr; }, kWaitMs));
        // Handles layout and paint events still waiting after the fade, so that the grabs show the
        // finished theme.
        QCoreApplication::processEvents();
        const QString name = AppThemeModeX::name(mode);
        EXPECT_TRUE(::quorvel::testing::saveScreenshot(dialog->grab().toImage(),
                                                       QStringLiteral("undone_changes_") + name + ".png"));
        EXPECT_TRUE(::quorvel::testing::saveScreenshot(
            app.grab().toImage(), QStringLiteral("undone_status_line_") + name + ".png"));
        EXPECT_THAT(::quorvel::testing::clippedTexts(*dialog), ::testing::IsEmpty()) << name.toStdString();
        // The sentence stands out from its card in either theme.
        const QLabel* sentence = dialog->findChild<QLabel*>(QStringLiteral("UndoneChangeText"));
        // Finds the first sentence by its object name; one row is enough here, since the check is
        // about the colours of the theme.
        ASSERT_NE(sentence, nullptr);
        EXPECT_GE(::quorvel::testing::inkContrast(dialog->grab().toImage(), *dialog, *sentence), 3.0)
            << name.toStdString();
    }
    // The mode outlives this test because the service is shared, so it goes back to light for the
    // tests that follow.
    ThemeService::instance().setMode(AppThemeMode::light);
    dialog->closeButton()->click();
}

TEST_F(AppSyncServerTest, UnsentChangesAndALostServerShowInTheStatusLine) {
    // Opened with the usual options and not withoutPulls(): this test needs a store that notices
    // by itself that the server is there or gone.
    hal_store_ = world_.open(hal_, QStringLiteral("desk"));
    App& app = start();
    monitor_->attach(hal_store_);
    // The connection must be up first, or the offline text further down could simply be left over
    // from the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor_->state().online; }, kWaitMs));

    // The server stops answering: the write waits.
    world_.server().pause();
    // Writes to Hal's own user document, so neither a group nor Gina is needed.
    hal_store_->doc(QStringLiteral("users/") + hal_.uid)
        .set({{QStringLiteral("displayName"), QStringLiteral("Hal")}});
    // Looks for a part of the text, because the line may or may not already begin with "Offline"
    // while the paused server keeps the request waiting.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.syncStatus()->text().contains(QStringLiteral("1 change not sent yet")); }, kWaitMs))
        << app.syncStatus()->text().toStdString();

    // It is gone: offline, with the reason as tooltip, and the change still waiting.
    world_.server().kill();
    // Here the whole text has to match: the loss is now noticed, and the count of one shows that
    // the unsent write was kept.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.syncStatus()->text() == QStringLiteral("Offline \u00B7 1 change not sent yet"); },
        kWaitMs))
        << app.syncStatus()->text().toStdString();
    // Just checked for being present, since the wording of the reason depends on how the
    // connection failed.
    EXPECT_FALSE(app.syncStatus()->toolTip().isEmpty());
}

}  // namespace
}  // namespace quorvel
