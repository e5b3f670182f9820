/*
 * Runs the whole App window on a LocalAuthService kept in a temporary directory and checks which
 * home page the gate chooses. The fixture's world_ hands out services that share one stored
 * session, so building a second service stands for a second run of the program. Tests open the
 * window, act through the service or the header menu, and read back the gate and the route of the
 * home page. The notification test builds its own App, because it also needs a database and hooks.
 */
#include "app/app.h"
#include "shared/models/app_notification.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"

#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The authentication gate on the real account service, as the program runs it.
class AppGateLocalAuthTest : public ::testing::Test {
  protected:
    // Has to run before a service or window exists: QSettings::setPath() does not affect QSettings
    // objects that are already created.
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
    }

    // The null first service leaves the window without a document database. The window takes a
    // share of the auth service; a test that acts on the service later keeps its own share.
    std::unique_ptr<App> start(std::shared_ptr<AuthService> auth) {
        auto app = std::make_unique<App>(AppServices{nullptr, std::move(auth), world_.clock});
        app->show();
        return app;
    }

    static QString homeRoute(const App& app) { return app.navigator()->home()->property("route").toString(); }

    // Creating an account also signs it in, so the returned service has currentUser() set.
    std::shared_ptr<LocalAuthService> signedIn() {
        std::shared_ptr<LocalAuthService> auth = world_.service();
        auth->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                             QStringLiteral("correct horse 1"));
        return auth;
    }

    // Looks in the page now on top, not in the home page, so it also works from a pushed screen.
    // ASSERT macros cannot be used in a function that returns a value, so it reports with EXPECT
    // and returns null, which callers assert on.
    static ConfirmDialog* openSignOutDialog(App& app) {
        // A closed dialog that still awaits deletion remains a child of the window, and
        // findChild() could return it instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // earlier dialogs are gone
        auto* header = app.navigator()->currentWidget()->findChild<AppHeader*>();
        EXPECT_NE(header, nullptr);
        if (!header) return nullptr;
        header->menu()->action(MenuAction::signOut)->trigger();
        return app.findChild<ConfirmDialog*>();
    }

    testing::AuthTestWorld world_;
};

TEST_F(AppGateLocalAuthTest, SignedOutStartShowsProgressThenTheSignInPage) {
    std::unique_ptr<App> app = start(world_.service());
    // Read before the event loop runs again; the change to signedOut is then waited for.
    EXPECT_EQ(app->gate(), App::Gate::progress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedOut; }, 5000));
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/login"));
}

TEST_F(AppGateLocalAuthTest, SessionKeptFromTheLastRunShowsTheGroupListDirectly) {
    {
        // The inner scope destroys this service before the next one is built, so the session has
        // to reach thisRun through storage.
        std::unique_ptr<LocalAuthService> lastRun = world_.service();
        lastRun->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                QStringLiteral("correct horse 1"));
    }
    std::shared_ptr<LocalAuthService> thisRun = world_.service();
    std::unique_ptr<App> app = start(thisRun);
    // Checked without waiting: a stored session has to open the group list at once, with no
    // progress page in between.
    EXPECT_EQ(app->gate(), App::Gate::signedIn);
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/groups"));
}

TEST_F(AppGateLocalAuthTest, SignOutCancelEscapeOrAClickOutsideKeepsTheSession) {
    std::shared_ptr<LocalAuthService> auth = signedIn();
    std::unique_ptr<App> app = start(auth);
    ConfirmDialog* dialog = openSignOutDialog(*app);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sign out"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Sign out"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Gives a sign-out queued by the click the chance to run; without it the checks below could
    // pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(app->gate(), App::Gate::signedIn);

    dialog = openSignOutDialog(*app);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(app->gate(), App::Gate::signedIn);
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/groups"));

    // A click on the window outside the dialog answers "Cancel" too.
    dialog = openSignOutDialog(*app);
    ASSERT_NE(dialog, nullptr);
    // Becomes null when the dialog is deleted, so the wait after the click accepts both a hidden
    // and a deleted dialog without using a dangling pointer.
    QPointer<ConfirmDialog> open(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
    // The point is in the page's own coordinates: for a window 700 pixels high it is (8, 680),
    // near the lower left corner.
    QTest::mouseClick(app->navigator()->currentWidget(), Qt::LeftButton, {}, QPoint(8, app->height() - 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(app->gate(), App::Gate::signedIn);
}

TEST_F(AppGateLocalAuthTest, SignOutConfirmedReturnsToSignInAndEndsTheSessionForTheNextRunToo) {
    std::unique_ptr<App> app = start(signedIn());
    ConfirmDialog* dialog = openSignOutDialog(*app);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedOut; }, 5000));
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/login"));
    EXPECT_EQ(app->navigator()->currentWidget(), app->navigator()->home());
    // A new service reads the stored session, so this shows that signing out cleared the storage
    // and not just the running window.
    EXPECT_FALSE(world_.service()->currentUser().has_value());
}

TEST_F(AppGateLocalAuthTest, SignOutFromAPushedScreenLeavesNothingOfThePreviousUserOnTop) {
    std::unique_ptr<App> app = start(signedIn());
    auto* header = app->navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);
    // Pushes the profile page over the home page, so the sign-out dialog below is opened from the
    // header of the pushed page.
    header->menu()->action(MenuAction::profile)->trigger();
    ASSERT_EQ(app->navigator()->pushedCount(), 1);
    EXPECT_EQ(app->navigator()->top()->property("route").toString(), QStringLiteral("/profile"));

    ConfirmDialog* dialog = openSignOutDialog(*app);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedOut; }, 5000));
    EXPECT_EQ(app->navigator()->pushedCount(), 0);
    EXPECT_EQ(app->navigator()->currentWidget()->property("route").toString(), QStringLiteral("/login"));
}

TEST_F(AppGateLocalAuthTest, SigningInAnywhereSwapsTheHomePage) {
    std::shared_ptr<LocalAuthService> auth = world_.service();
    std::unique_ptr<App> app = start(auth);
    // Reaching signedOut first makes sure that the later signedIn is caused by the new account.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedOut; }, 5000));
    // Calls the service directly, past the login form: the gate has to follow the service, whoever
    // signs in through it.
    auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"),
                                         QStringLiteral("correct horse 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedIn; }, 5000));
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/groups"));
}

TEST_F(AppGateLocalAuthTest, NotificationsWrittenAfterSignInAreAnnouncedOnce) {
    std::shared_ptr<LocalAuthService> auth = signedIn();
    auto database = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
    const QString inbox =
        QStringLiteral("users/") + auth->currentUser()->uid + QStringLiteral("/notifications");
    auto notification = [](const QString& title, const QString& body) {
        AppNotification n;
        n.title = title;
        n.body = body;
        return n.toJson();
    };
    // Written before the App exists, so it belongs to the first unread list and must not be
    // announced.
    database->collection(inbox).add(notification(QStringLiteral("Old"), QStringLiteral("already unread")));

    AppServices services{database, auth, world_.clock};
    // Built here and not through start(), which passes neither a database nor hooks.
    App app(services, App::defaultHooks(services));
    app.show();
    SnackBarMessenger* messenger = app.messenger();
    // The unread list at sign-in is taken in silently.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.announcesNotifications(); }, 5000));
    EXPECT_FALSE(messenger->isShowing());
    database->collection(inbox).add(
        notification(QStringLiteral("Payment"), QStringLiteral("Bob paid you £12.00")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messenger->isShowing(); }, 5000));
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Payment: Bob paid you £12.00"));
    EXPECT_EQ(messenger->currentDurationMs(), 5000);
    // An empty queue shows that the old notification is not waiting its turn and that the new one
    // was not queued a second time.
    EXPECT_EQ(messenger->queuedCount(), 0);
}

}  // namespace
}  // namespace quorvel
