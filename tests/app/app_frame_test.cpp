/*
 * Drives the application's main window through size, menu, navigation, messages, sign-in hooks,
 * themes and update banner, with a fake auth service deciding who is signed in. A test normally
 * calls start(), which builds the service and the window and shows it, then reads widgets directly
 * or polls with waitFor() for what arrives through the event loop. Hooks passed to the window
 * replace its background work, so a test can count, capture or block the calls. The current theme
 * and the thread pools belong to the process and outlive a test, so tests that switch the theme
 * end on light and the teardown drains pools after destroying the window.
 */
#include "app/app.h"
#include "app/fake_auth_service.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "shared/models/app_notification.h"
#include "shared/services/theme_service.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/cross_fade_widget.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/live_read_probe.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace quorvel {
namespace {

using testing::FakeAuthService;
using testing::testUser;

// The frame's own behaviour; identity comes from a stand-in service so that users of every shape can be made
// (the gate on the real account service is covered in app_gate_local_auth_test).
class AppFrameTest : public ::testing::Test {
  protected:
    // The paths are set before the first QSettings object is made, because setPath() affects only
    // objects created later. Both formats are redirected, so it does not matter which one is the
    // default, and clear() gives each test an empty start.
    void SetUp() override {
        ASSERT_TRUE(settingsDir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
        QSettings().clear();
    }
    // The order matters: the window goes first so that it can start no more work, then the pools
    // finish what is already running, and last the event loop delivers what those jobs posted.
    void TearDown() override {
        app_.reset();
        GroupListHousekeeping::workerPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Builds the window without a database. The returned reference is good until app_ is reset or
    // start() is called again. On a second call the new window is constructed before the
    // assignment destroys the old one, so a test that needs the old one gone first resets app_
    // itself.
    App& start(std::optional<AuthUser> user, App::Hooks hooks = {}) {
        auth_ = std::make_shared<FakeAuthService>(std::move(user));
        app_ = std::make_unique<App>(AppServices{nullptr, auth_}, std::move(hooks));
        app_->show();
        return *app_;
    }

    static QString homeRoute(const App& app) {
        QWidget* home = app.navigator()->home();
        return home ? home->property("route").toString() : QString();
    }

    // Keeps the event loop running while it polls, so queued signals, timers and paints go on. It
    // returns as soon as the condition holds, and false if that has not happened within 5 seconds.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

    // Members are destroyed in reverse order, so the directory outlives the service and the
    // window, which may still use the settings.
    QTemporaryDir settingsDir_;
    std::shared_ptr<FakeAuthService> auth_;
    std::unique_ptr<App> app_;
};

TEST_F(AppFrameTest, WindowHasTitleDefaultSizeAndUsableMinimum) {
    App& app = start(testUser());
    EXPECT_EQ(app.windowTitle(), QStringLiteral("Quorvel"));
    // 1100 x 760 on a first start, but never larger than the screen it opens on.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Width and height are limited separately: with 1024 x 768 available, the expected size is
    // 1024 x 760.
    EXPECT_EQ(app.width(), qMin(App::kDefaultWidth, available.width()));
    EXPECT_EQ(app.height(), qMin(App::kDefaultHeight, available.height()));
    EXPECT_GE(app.minimumWidth(), 640);
    EXPECT_GE(app.minimumHeight(), 480);
}

TEST_F(AppFrameTest, WindowRemembersItsSize) {
    {
        App& app = start(testUser());
        app.resize(900, 640);
        // The first window is closed and destroyed before the second is built, so the size cannot
        // come from a live widget. Both starts share one settings directory, since SetUp() runs
        // once per test.
        app.close();
        app_.reset();
    }
    App& again = start(testUser());
    EXPECT_EQ(again.size(), QSize(900, 640));
}

TEST_F(AppFrameTest, MenuListsItsEntriesInOrder) {
    App& app = start(testUser());
    auto* header = app.navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);
    QStringList texts;
    // A separator has no text of its own, so it is written as "-" to have its position compared
    // too. The whole list is compared, so adding, renaming or moving an entry means changing the
    // expected list.
    for (QAction* action : header->menu()->entries()->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    // The home screen, the group list, puts its own entry first.
    EXPECT_EQ(texts, QStringList({"Recently Deleted", "Profile", "Currency Converter",
                                  "Exchange Rate History", "Tip Calculator", "-", "Sign out"}));
    EXPECT_EQ(header->menu()->toolTip(), QStringLiteral("Menu"));
    EXPECT_EQ(header->menu()->accessibleName(), QStringLiteral("Menu"));
}

TEST_F(AppFrameTest, EveryMenuEntryShowsAnIconInTheMenusColourInBothThemes) {
    App& app = start(testUser());
    auto* header = app.navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        AppThemes::apply(mode);
        // Lets everything the theme change has queued take effect before the icons are read.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QColor ink = AppThemes::current().colors.onSurfaceVariant;
        for (QAction* action : header->menu()->entries()->actions()) {
            // Separators carry no icon, and "Sign out" is exempt, so its icon may have another
            // colour.
            if (action->isSeparator() || action->text() == QStringLiteral("Sign out")) continue;
            SCOPED_TRACE(action->text().toStdString() +
                         (mode == AppThemeMode::dark ? " (dark)" : " (light)"));
            // The device pixel ratio is fixed at 1.0 so that the image does not depend on the
            // scaling of the screen.
            const QImage image = action->icon().pixmap(QSize(20, 20), 1.0).toImage();
            ASSERT_FALSE(image.isNull());
            // Drawn, and in the ink the shared entries use, so that the screen's own entry matches them.
            bool inked = false;
            for (int y = 0; y < image.height() && !inked; ++y) {
                for (int x = 0; x < image.width() && !inked; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // One nearly opaque pixel in the exact ink is enough. The alpha limit leaves
                    // out soft edges: a pixel of alpha 128 does not count, one of 255 does. rgb()
                    // ignores alpha, so the comparison is of colour alone.
                    inked = pixel.alpha() > 200 && pixel.rgb() == ink.rgb();
                }
            }
            EXPECT_TRUE(inked);
        }
        QMenu* menu = header->menu()->entries();
        // popup() returns at once, unlike exec(), so the test can grab the open menu and close it
        // itself.
        menu->popup(header->menu()->mapToGlobal(QPoint(0, header->menu()->height())));
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(
            menu->grab().toImage(), QStringLiteral("group_list_menu_%1.png").arg(AppThemeModeX::name(mode))));
        menu->close();
    }
    // The theme applies to the whole process, so later tests would otherwise start in dark.
    AppThemes::apply(AppThemeMode::light);
}

TEST_F(AppFrameTest, MenuOpensUnderItsButtonAlignedToTheRightInsideTheWindow) {
    App& app = start(testUser());
    auto* header = app.navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);
    AppMenu* button = header->menu();
    QRect shownAt;
    // The menu runs its own loop while open: look at it from inside, then close it.
    QTimer::singleShot(0, &app, [&] {
        // The timer can fire before the menu is up, so this waits for it. On a timeout shownAt
        // stays an invalid rectangle, which the check after the click reports, and close() is
        // called either way to end the menu's loop.
        if (QTest::qWaitFor([&] { return button->entries()->isVisible(); }, 5000)) {
            shownAt = button->entries()->geometry();
        }
        button->entries()->close();
    });
    // This call does not return until the menu has closed, which is why the timer has to be set up
    // before it.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(shownAt.isValid());
    const QPoint buttonBottomRight = button->mapToGlobal(QPoint(button->width(), button->height()));
    // QRect::right() is the last pixel inside, left + width - 1, hence the + 1: a menu at x = 100
    // that is 200 wide has right() 299 and its edge at 300.
    EXPECT_EQ(shownAt.right() + 1, buttonBottomRight.x());
    EXPECT_EQ(shownAt.top(), buttonBottomRight.y());
    EXPECT_LE(shownAt.right(), app.mapToGlobal(QPoint(app.width(), 0)).x());
}

TEST_F(AppFrameTest, PushedScreenHandsItsResultToItsOpener) {
    App& app = start(testUser());
    Navigator* navigator = app.navigator();
    struct Case {
        bool result;
    };
    // Both values are tried, so a navigator that always reported the same result would fail one
    // round.
    for (Case c : {Case{true}, Case{false}}) {
        std::optional<bool> received;
        // QPointer turns null when the widget is deleted, which lets the end of the loop check
        // that the navigator disposes of a popped screen. The test itself never deletes it.
        QPointer<QWidget> screen = new QWidget();
        navigator->push(screen, [&](bool changed) { received = changed; });
        EXPECT_EQ(navigator->currentWidget(), screen.data());
        navigator->pop(c.result);
        // No events are processed after pop(), so the callback must have run inside that call.
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(*received, c.result);
        EXPECT_EQ(navigator->currentWidget(), navigator->home());
        // Objects passed to deleteLater() wait for a DeferredDelete event, which processEvents()
        // does not handle here, so it is sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(screen.isNull());
    }
}

TEST_F(AppFrameTest, HeaderBackButtonClosesThePushedScreenWithoutChange) {
    App& app = start(testUser());
    auto* homeHeader = app.navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(homeHeader, nullptr);
    EXPECT_FALSE(homeHeader->backButton()->isVisible());

    std::optional<bool> received;
    auto* screen = new QWidget();
    auto* header = new AppHeader(QStringLiteral("Details"), {}, {}, true, screen);
    // Nothing in the test connects the header to the navigator: being a child of the pushed screen
    // must be enough for its back button to close that screen.
    app.navigator()->push(screen, [&](bool changed) { received = changed; });
    ASSERT_TRUE(waitFor([&] { return header->backButton()->isVisible(); }));
    EXPECT_EQ(header->backButton()->accessibleName(), QStringLiteral("Back"));
    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    ASSERT_TRUE(received.has_value());
    EXPECT_FALSE(*received);
    EXPECT_EQ(app.navigator()->pushedCount(), 0);
}

TEST_F(AppFrameTest, MessagesShowOneAtATimeInOrder) {
    App& app = start(testUser());
    SnackBarMessenger* messenger = app.messenger();
    ASSERT_EQ(SnackBarMessenger::of(app.navigator()->home()), messenger);
    // A dialog is a window of its own, yet a message sent from it has to reach the messenger of
    // the main window.
    ConfirmDialog dialog(&app, {});
    EXPECT_EQ(SnackBarMessenger::of(&dialog), messenger);

    messenger->show(QStringLiteral("First"));
    // The second argument is in seconds while currentDurationMs() is in milliseconds, so 5 becomes
    // 5000. The first message gives none and gets the default of 4000.
    messenger->show(QStringLiteral("Second"), 5);
    EXPECT_EQ(messenger->currentText(), QStringLiteral("First"));
    EXPECT_EQ(messenger->currentDurationMs(), 4000);
    // The message on show is not counted, only those waiting behind it.
    EXPECT_EQ(messenger->queuedCount(), 1);
    EXPECT_TRUE(messenger->bar()->isVisible());

    // Floating at the bottom, centred, clear of the edges.
    const QRect bar = messenger->bar()->geometry();
    const QRect host = messenger->bar()->parentWidget()->rect();
    EXPECT_GT(bar.top(), host.height() / 2);
    EXPECT_LT(bar.bottom(), host.bottom());
    // Integer centres can differ by one for a centred bar: in a host 1100 wide the centre is 549,
    // and a bar 301 wide starting at 400 has 550.
    EXPECT_NEAR(bar.center().x(), host.center().x(), 1);

    messenger->hideCurrent();  // what the timer does when the seconds are up
    ASSERT_TRUE(waitFor([&] { return messenger->currentText() == QStringLiteral("Second"); }));
    EXPECT_EQ(messenger->currentDurationMs(), 5000);
    EXPECT_EQ(messenger->queuedCount(), 0);

    // With nothing left in the queue, hiding the message takes the bar away as well.
    messenger->hideCurrent();
    QCoreApplication::processEvents();
    EXPECT_FALSE(messenger->isShowing());
    EXPECT_FALSE(messenger->bar()->isVisible());
}

TEST_F(AppFrameTest, OnlyNotificationsArrivingAfterSignInAreAnnounced) {
    UnreadNoticeListener deliver;
    int subscriptions = 0;
    App::Hooks hooks;
    // Keeps the window's listener so that the test can play the notification source. Cancelling
    // the registration empties deliver, so an empty deliver later means that the subscription has
    // ended.
    hooks.subscribeUnread = [&](const QString& uid, QObject*, UnreadNoticeListener listener) {
        EXPECT_EQ(uid, QStringLiteral("alice"));
        ++subscriptions;
        deliver = listener;
        return ListenerRegistration([&deliver] { deliver = {}; });
    };
    App& app = start(testUser(), hooks);
    ASSERT_TRUE(waitFor([&] { return static_cast<bool>(deliver); }));
    EXPECT_EQ(subscriptions, 1);

    const UnreadNotice old{QStringLiteral("n1"), QStringLiteral("Old"), QStringLiteral("already there")};
    const UnreadNotice fresh{QStringLiteral("n2"), QStringLiteral("Payment"), QStringLiteral("Bob paid you")};
    // The first delivery after sign-in is the baseline: what it holds counts as already known and
    // is not announced.
    deliver({old});
    EXPECT_FALSE(app.messenger()->isShowing());

    // Each delivery is the full unread list, not a difference. n1 is known from the baseline, so
    // n2 alone is announced, as title and body joined by a colon.
    deliver({old, fresh});
    EXPECT_EQ(app.messenger()->currentText(), QStringLiteral("Payment: Bob paid you"));
    EXPECT_EQ(app.messenger()->currentDurationMs(), 5000);

    // The message for n2 is still on show, so a second announcement would have to wait in the
    // queue. An empty queue proves there was none.
    deliver({old, fresh});
    EXPECT_EQ(app.messenger()->queuedCount(), 0);

    // Signing out ends the subscription.
    auth_->signOut();
    ASSERT_TRUE(waitFor([&] { return app.gate() == App::Gate::signedOut; }));
    EXPECT_FALSE(static_cast<bool>(deliver));
}

TEST_F(AppFrameTest, PendingAccountsAreLinkedOnlyForAVerifiedEmail) {
    struct Case {
        const char* name;
        AuthUser user;
        bool linked;
    };
    // An address must be present, not empty and verified. A missing and an empty one are separate
    // cases because the optional holds a value in the second.
    const std::vector<Case> cases{
        {"verified", testUser(QStringLiteral("a"), true), true},
        {"unverified", testUser(QStringLiteral("b"), false), false},
        {"no email", testUser(QStringLiteral("c"), true, std::nullopt), false},
        {"empty email", testUser(QStringLiteral("d"), true, QString()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the hook runs on a worker thread. linkedEmail can be a plain string, as
        // it is read after the pool has finished.
        std::atomic<int> calls{0};
        QString linkedEmail;
        App::Hooks hooks;
        hooks.linkPendingAccounts = [&](const QString&, const QString& email) {
            linkedEmail = email;
            ++calls;
        };
        App& app = start(c.user, hooks);
        ASSERT_TRUE(waitFor([&] { return app.currentUser().has_value(); }));
        QCoreApplication::processEvents();
        // A call that has been started must be complete before it is counted, or the cases
        // expecting 0 could pass too early.
        App::workerPool()->waitForDone();
        EXPECT_EQ(calls.load(), c.linked ? 1 : 0);
        if (c.linked) {
            EXPECT_EQ(linkedEmail, c.user.email.value());
        }
        // The hook refers to calls and linkedEmail of this round, so the window must be gone
        // before they are.
        app_.reset();
    }
}

TEST_F(AppFrameTest, PendingAccountLinkingHoldsNoThreadOfTheSharedPool) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> running{false};
    App::Hooks hooks;
    // Blocks its worker until the test releases the promise, which stands for a slow link. The
    // future is captured by value, so the hook has its own copy to wait on.
    hooks.linkPendingAccounts = [&, released](const QString&, const QString&) {
        running = true;
        released.wait();
    };
    start(testUser(), hooks);
    // The link must have begun before the shared pool is examined, otherwise that pool could be
    // idle just because nothing had started.
    ASSERT_TRUE(waitFor([&] { return running.load(); }));
    // Painting hands work to Qt's shared pool and waits for it; a slow link must not sit there: the shared
    // pool comes to rest while the link still waits.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(3000));
    EXPECT_TRUE(running.load());
    // The blocked link is found here, on the window's own pool.
    EXPECT_EQ(App::workerPool()->activeThreadCount(), 1);
    // The hook has to be released before the wait below, which would otherwise run into its 5
    // seconds. That wait also ensures that the hook has returned before the locals it refers to go
    // away.
    release.set_value();
    EXPECT_TRUE(App::workerPool()->waitForDone(5000));
}

TEST_F(AppFrameTest, UnreadNotificationsAreThoseOfTheUserTheStateChangeDelivered) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto clock = std::make_shared<ManualClock>();
    clock->set(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
    auto database = SqliteDocumentStore::open(dir.filePath(QStringLiteral("quorvel.db")), clock);
    auto notification = [](const QString& title, const QString& body) {
        AppNotification n;
        n.title = title;
        n.body = body;
        return n.toJson();
    };
    const QString aliceInbox = QStringLiteral("users/alice/notifications");
    const QString bobInbox = QStringLiteral("users/bob/notifications");

    // Alice's sign-in is delivered while the service already has Bob, whose own delivery has not come yet.
    auth_ = std::make_shared<FakeAuthService>(std::nullopt);
    AppServices services{database, auth_, clock};
    // The real hooks are used here, so notifications travel from the database to the message bar.
    // Linking is switched off to leave the notifications alone at work.
    App::Hooks hooks = App::defaultHooks(services);
    hooks.linkPendingAccounts = {};
    app_ = std::make_unique<App>(services, hooks);
    app_->show();
    ASSERT_TRUE(waitFor([&] { return app_->gate() == App::Gate::signedOut; }));
    auth_->setUser(testUser(QStringLiteral("alice")));
    // The service now answers with Bob while the delivered state change carries Alice. A window
    // that asked the service again instead of using the delivered user would watch the wrong
    // inbox.
    auth_->replaceUserQuietly(testUser(QStringLiteral("bob"), true, QStringLiteral("bob@example.com")));
    ASSERT_TRUE(waitFor([&] { return app_->announcesNotifications(); }));

    SnackBarMessenger* messenger = app_->messenger();
    // Bob's notification is written first, so if his inbox were watched instead, his text would be
    // the one to appear.
    database->collection(bobInbox).add(
        notification(QStringLiteral("For Bob"), QStringLiteral("not Alice's")));
    database->collection(aliceInbox)
        .add(notification(QStringLiteral("Payment"), QStringLiteral("Bob paid you")));
    ASSERT_TRUE(waitFor([&] { return messenger->isShowing(); }));
    EXPECT_EQ(messenger->currentText(), QStringLiteral("Payment: Bob paid you"));
    // Every live read of the sign-in has had both inboxes' writes.
    testing::LiveReadProbe probe(database);
    ASSERT_TRUE(probe.catchUp());
    ASSERT_TRUE(settle());
    EXPECT_EQ(messenger->queuedCount(), 0);  // Bob's notification is not announced in Alice's sign-in
    // The window goes before the end of the test, where the temporary directory holding the
    // database file is removed.
    app_.reset();
}

TEST_F(AppFrameTest, StoredThemeIsInForceFromTheFirstFrame) {
    {
        // The inner scope destroys this object, which writes the value out before the theme
        // service reads it.
        QSettings prefs;
        prefs.setValue(ThemeService::kPreferenceKey, QStringLiteral("highContrast"));
    }
    // The preference is loaded before the window exists, so the window is built in the stored
    // theme rather than switched to it later.
    ThemeService::instance().init();
    App& app = start(testUser());
    // No events are processed between show() and this grab, so a theme applied late through the
    // event loop would be caught.
    const QImage firstFrame = app.grab().toImage();
    auto* header = app.navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(firstFrame.pixelColor(header->mapTo(&app, QPoint(header->width() / 2, 2))), QColor(Qt::black));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
    ThemeService::instance().setMode(AppThemeMode::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppThemes::forMode(AppThemeMode::light).pageBackground);
}

TEST_F(AppFrameTest, AThemeChangeFadesTheOldLookOutOverTheNewOne) {
    ThemeService::instance().setMode(AppThemeMode::light);
    App& app = start(testUser());
    auto* header = app.navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);
    // Settles the layout, so that the point computed next stays valid for the pictures taken
    // later.
    QCoreApplication::processEvents();
    // The point is in the coordinates of the central widget. The fade covers exactly that widget,
    // so the same point serves for the old picture and for the live frame.
    const QPoint inHeader = header->mapTo(app.centralWidget(), QPoint(header->width() / 2, 2));

    ThemeService::instance().setMode(AppThemeMode::highContrast);
    // The overlay is looked up without processing events, so setMode() must have created it before
    // returning.
    auto* fade = app.centralWidget()->findChild<CrossFadeWidget*>();
    ASSERT_NE(fade, nullptr);
    // The picture on top is the light frame; the live frame below already has the new theme.
    EXPECT_EQ(fade->picture().toImage().pixelColor(inHeader),
              AppThemes::forMode(AppThemeMode::light).headerBackground);
    EXPECT_EQ(fade->geometry(), app.centralWidget()->rect());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
    // It lets clicks through while it fades and is gone shortly after.
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(waitFor([&] { return app.centralWidget()->findChild<CrossFadeWidget*>() == nullptr; }));
    // With the overlay gone, the same point shows the live header, black in high contrast.
    EXPECT_EQ(app.centralWidget()->grab().toImage().pixelColor(inHeader), QColor(Qt::black));
    ThemeService::instance().setMode(AppThemeMode::light);
}

TEST_F(AppFrameTest, UpdateBannerSitsAbovePages) {
    App& app = start(testUser());
    auto* banner = new QWidget();
    // An empty QWidget has no size hint, so without a fixed height the layout could give it no
    // room.
    banner->setFixedHeight(40);
    app.setUpdateBanner(banner);
    QCoreApplication::processEvents();
    // The test never calls show() on the banner, so setUpdateBanner() has to make it appear in a
    // window that is already open.
    EXPECT_TRUE(banner->isVisible());
    // Both positions are mapped to the window, since the two widgets need not share a parent. The
    // smaller y is the higher one.
    EXPECT_LT(banner->mapTo(&app, QPoint(0, 0)).y(), app.navigator()->mapTo(&app, QPoint(0, 0)).y());
}

}  // namespace
}  // namespace quorvel
