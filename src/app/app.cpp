/*
 * Builds the main window and keeps what it shows in step with the signed-in user. Each
 * authentication delivery goes through onAuthState, which lets showGate choose the home page, then
 * restarts the unread feed and the linking of pending accounts. Blocking work such as signing out,
 * re-applying a change or reading the server choice runs on workerPool, and its outcome comes back
 * as a message or dialog. When the services include a sync monitor, the window also wires up a
 * status line and reports refused changes. Callbacks that can outlast the window or a dialog hold
 * it through a QPointer.
 */
#include "app/app.h"

#include "app/routes.h"
#include "features/account/email_link_opener.h"
#include "features/currency/currency_converter_screen.h"
#include "features/quick_tools/exchange_rate_history_screen.h"
#include "features/server/server_dialog.h"
#include "features/tip/tip_calculator_screen.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/app_notification_repository.h"
#include "shared/services/network_status_service.h"
#include "shared/services/theme_service.h"
#include "shared/services/user_repository.h"
#include "shared/store/remote/rejection_text.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/cross_fade_widget.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "shared/view_components/sync_status_widget.h"
#include "shared/view_components/undone_changes_dialog.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int kMinimumWidth = 720;
constexpr int kMinimumHeight = 540;
const QString kGeometryKey = QStringLiteral("window/geometry");

// The screen a menu entry opens; entries whose screens are not built yet open a placeholder.
QWidget* menuScreen(MenuAction action, const AppServices& services) {
    switch (action) {
        case MenuAction::profile:
            return buildRoute(QStringLiteral("/profile"), services);
        case MenuAction::currencyConverter:
            return new CurrencyConverterScreen(services);
        case MenuAction::exchangeRateHistory: {
            // The lambda below keeps its own copy of the services, because it runs long after this
            // call's reference has ended.
            auto* history = new ExchangeRateHistoryScreen(services);
            // Its empty page leads to the profile, where the user picks the currencies it shows.
            history->setProfileScreen(
                [services] { return buildRoute(QStringLiteral("/profile"), services); });
            return history;
        }
        case MenuAction::tipCalculator:
            return new TipCalculatorScreen(services);
        // Signing out has no screen; runMenuAction deals with it before coming here, and the null
        // return covers it.
        case MenuAction::signOut:
            break;
    }
    return nullptr;
}

QWidget* progressPage() {
    auto* page = new QWidget();
    page->setProperty("route", QStringLiteral("progress"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* indicator = new QProgressBar(page);
    indicator->setRange(0, 0);  // busy, no known end
    indicator->setTextVisible(false);
    indicator->setFixedWidth(160);
    indicator->setAccessibleName(QStringLiteral("Loading"));
    layout->addWidget(indicator, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

// Returns at once. The answer arrives through the dialog's finished signal, and anything but
// Accepted leaves the user signed in.
void confirmSignOut(App* app) {
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Sign out");
    options.text = QStringLiteral("Are you sure you want to sign out?");
    options.confirmText = QStringLiteral("Sign out");
    options.tone = ConfirmDialog::Options::Tone::danger;
    QPointer<App> frame(app);
    auto* dialog = new ConfirmDialog(app, options);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, app, [frame](int result) {
        if (result != QDialog::Accepted || !frame) return;
        // The gate follows the state change; nothing else to do here.
        std::shared_ptr<AuthService> auth = frame->services().auth;
        // The task holds its own reference to the service, so the sign-out can finish even if the
        // window closes meanwhile. Success needs no message, since the resulting state change
        // replaces the home page.
        runAsyncOn(
            App::workerPool(), frame, [auth] { auth->signOut(); }, [] {},
            [frame](const std::exception_ptr& error) {
                if (frame) frame->messenger()->show(QStringLiteral("Error signing out: ") + errorText(error));
            });
    });
    // A click outside the dialog answers "Cancel", as Escape does.
    OutsideClickDismissal::open(dialog);
}

// What the global menu's entries do: open their screens in the frame's navigator, or sign out after asking.
void runMenuAction(AppMenu& menu, MenuAction which) {
    // The frame is looked up from the menu at the moment of the click, which lets one plain
    // function serve as the handler for the menus. A menu outside a frame does nothing.
    App* app = App::of(&menu);
    if (!app) return;
    // Handled before the navigator lookup, because the dialog needs just the frame.
    if (which == MenuAction::signOut) {
        confirmSignOut(app);
        return;
    }
    Navigator* navigator = Navigator::of(&menu);
    if (!navigator) return;
    if (QWidget* screen = menuScreen(which, app->services())) navigator->push(screen);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// App

App::App(AppServices services, Hooks hooks, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("App"));
    AppMenu::setHandler(runMenuAction);
    // Finds the services from the widget at hand when asked, so no pointer to this window is
    // stored in the handler.
    EmailLinkOpener::setFrameServices([](const QWidget* anchor) -> std::optional<AppServices> {
        if (const App* app = App::of(anchor)) return app->services();
        return std::nullopt;
    });
    setWindowTitle(QStringLiteral("Quorvel"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    AppThemes::apply(ThemeService::instance().mode());
    // The theme service is a singleton; passing this as context ends the connection when the
    // window is destroyed.
    connect(&ThemeService::instance(), &ThemeService::modeChanged, this, [this](AppThemeMode mode) {
        CrossFadeWidget::start(centralWidget());  // the old look fades out over the new one
        AppThemes::apply(mode);
    });

    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("AppFrame"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // An empty layout takes no height, so the navigator fills the space until setUpdateBanner adds
    // something.
    bannerSlot_ = new QVBoxLayout();
    bannerSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bannerSlot_);
    navigator_ = new Navigator(frame);
    column->addWidget(navigator_, 1);
    // The status line and the connections further down depend on the same condition, so
    // syncStatus_ is not null wherever a monitor is wired to it.
    if (services_.sync) {
        syncStatus_ = new SyncStatusWidget(frame);
        column->addWidget(syncStatus_);
    }
    setCentralWidget(frame);
    messenger_ = new SnackBarMessenger(frame);
    if (services_.sync) {
        SyncMonitor* monitor = services_.sync.get();
        // The signal reports later changes, so the present state has to be set by hand once.
        syncStatus_->setState(monitor->state());
        connect(monitor, &SyncMonitor::stateChanged, syncStatus_, &SyncStatusWidget::setState);
        connect(syncStatus_, &SyncStatusWidget::checkServerRequested, this, &App::checkServer);
        connect(syncStatus_, &SyncStatusWidget::tryNowRequested, monitor, &SyncMonitor::tryNow);
        connect(syncStatus_, &SyncStatusWidget::reviewRequested, this, &App::showUndoneChanges);
        // Back on the network: try the server at once instead of at the next, perhaps distant, retry.
        connect(&NetworkStatusService::instance(), &NetworkStatusService::onlineChanged, monitor,
                [monitor](bool online) {
                    if (online) monitor->tryNow();
                });
        connect(monitor, &SyncMonitor::rejected, this,
                [this](const RemoteDocumentStore::Rejection& rejection) { showRejection(rejection); });
    }

    restoreWindowGeometry();

    // Until the service's first delivery, the user it already knows decides the home page.
    knownUser_ = services_.auth->currentUser();
    // Gives the navigator a home page before the subscription starts, so the window is not blank
    // while the first delivery is awaited.
    showGate();
    // Comes last because a delivery uses the navigator and may lead to messages, and both widgets
    // must exist by then.
    authSubscription_ = services_.auth->authStateChanges(
        this, [this](const std::optional<AuthUser>& user) { onAuthState(user); });
}

// The hooks outlive the reference passed in, so each lambda captures the services by value.
App::Hooks App::defaultHooks(const AppServices& services) {
    Hooks hooks;
    hooks.subscribeUnread = [services](const QString& uid, QObject* context, UnreadNoticeListener listener) {
        // The user the state change delivered, not whoever the service has by the time this runs.
        AppNotificationRepository repository(services.database, services.auth);
        return repository.streamUnreadOf(uid, context,
                                         [listener](const std::vector<AppNotification>& notifications) {
                                             std::vector<UnreadNotice> notices;
                                             notices.reserve(notifications.size());
                                             for (const AppNotification& n : notifications)
                                                 notices.push_back(UnreadNotice{n.id, n.title, n.body});
                                             listener(notices);
                                         });
    };
    // The linker joins by e-mail address, so the user id goes unused. It builds its repository
    // inside the call, on the worker thread where the hook runs.
    hooks.linkPendingAccounts = [services](const QString&, const QString& email) {
        UserRepository(services.database, services.auth, services.clock).linkPendingAccounts(email);
    };
    return hooks;
}

// Both subscriptions end while the members are still alive. QObject drops its own connections
// later, after those members are gone, which would be too late for a callback that touches them.
App::~App() {
    unreadSubscription_.remove();
    authSubscription_.remove();
}

QThreadPool* App::workerPool() { return WorkerPools::pool(QStringLiteral("app"), 2); }

// Starts with the widget itself and climbs its parents. A dialog has a parent widget too, so one
// opened over the frame finds it as well.
App* App::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* app = qobject_cast<App*>(const_cast<QWidget*>(w))) return app;
    }
    return nullptr;
}

// After the first delivery its answer counts even when it is empty: a known user who turns out to
// be signed out gives nullopt, not the old user.
std::optional<AuthUser> App::currentUser() const { return firstDeliverySeen_ ? latestUser_ : knownUser_; }

void App::setUpdateBanner(QWidget* banner) {
    // Without this test, passing the current banner again would schedule its deletion and then put
    // it back in the slot.
    if (banner_ == banner) return;
    if (banner_) {
        bannerSlot_->removeWidget(banner_);
        // Deletion waits for the event loop, so a banner can be replaced or cleared from its own
        // button's click handler.
        banner_->deleteLater();
    }
    banner_ = banner;
    if (banner_) bannerSlot_->addWidget(banner_);
}

// Chooses the page from the user and whether a delivery has come. With neither, it shows progress;
// a user, even one merely known at start, gives the groups page; a delivery without a user gives
// the login page.
void App::showGate() {
    Gate next = Gate::progress;
    std::optional<AuthUser> user = currentUser();
    if (firstDeliverySeen_ || user) next = user ? Gate::signedIn : Gate::signedOut;
    const QString uid = user ? user->uid : QString();
    // If the first delivery confirms the user known at start, nothing is rebuilt and open screens
    // stay. A change from user "a" to "b" keeps the gate at signedIn but differs in uid, so it
    // goes on. The home test matters on the first call: gate_ already starts as progress with an
    // empty uid, and the progress page would otherwise not be set.
    if (next == gate_ && uid == homeUid_ && navigator_->home()) return;

    // A different person (or nobody) now: screens opened for the previous one must not stay on top.
    navigator_->popToHome();
    gate_ = next;
    homeUid_ = uid;
    switch (gate_) {
        case Gate::progress:
            navigator_->setHome(progressPage());
            break;
        case Gate::signedOut:
            navigator_->setHome(buildRoute(QStringLiteral("/login"), services_));
            break;
        case Gate::signedIn:
            navigator_->setHome(buildRoute(QStringLiteral("/groups"), services_));
            break;
    }
    // Sent once the new home page is in place, so listeners see the navigator and gate() agree.
    emit gateChanged(gate_);
}

void App::onAuthState(const std::optional<AuthUser>& user) {
    // Set before showGate, because currentUser switches from knownUser_ to latestUser_ on this
    // flag.
    firstDeliverySeen_ = true;
    latestUser_ = user;
    showGate();

    // The old feed stops before the state is reset, so its notices cannot pass for the first batch
    // of the new one. This happens on each delivery, also for the same user.
    unreadSubscription_.remove();
    seenNotificationIds_.clear();
    initialBatchSeen_ = false;
    if (!user) return;

    // Hooks are optional; a window built without them shows its pages but announces nothing.
    if (hooks_.subscribeUnread) {
        try {
            unreadSubscription_ = hooks_.subscribeUnread(
                user->uid, this,
                [this](const std::vector<UnreadNotice>& notices) { onUnreadNotifications(notices); });
        } catch (const std::exception& e) {
            // The user signed out again before the feed could start; the next delivery sorts it out.
            qDebug() << "App: unread notifications:" << e.what();
        }
    }
    const QString email = user->email.value_or(QString());
    // Records are joined by address, so the account needs one and must count as verified.
    // Otherwise linking is skipped until a later delivery meets both conditions.
    if (hooks_.linkPendingAccounts && user->countsAsVerified() && !email.isEmpty()) {
        // Runs on in the background; its failures are of no concern to the user here.
        PendingAccountLinker link = hooks_.linkPendingAccounts;
        const QString uid = user->uid;
        runAsyncOn(
            workerPool(), this, [link, uid, email] { link(uid, email); }, [] {},
            [](const std::exception_ptr&) {});
    }
}

// Announces what is new since sign-in. If the first batch is {a, b} and the next {a, b, c}, just c
// is shown. An empty first batch counts too, so the first notice after it is announced.
void App::onUnreadNotifications(const std::vector<UnreadNotice>& notices) {
    if (!initialBatchSeen_) {
        // Whatever was already unread at sign-in is taken as seen, not announced.
        for (const UnreadNotice& notice : notices) seenNotificationIds_.insert(notice.id);
        initialBatchSeen_ = true;
        return;
    }
    for (const UnreadNotice& notice : notices) {
        // Ids stay in the set until the next authentication delivery, so a notice that leaves the
        // unread list and returns is not announced twice.
        if (seenNotificationIds_.contains(notice.id)) continue;
        seenNotificationIds_.insert(notice.id);
        if (messenger_)
            messenger_->show(notice.title + QStringLiteral(": ") + notice.body, kNotificationSeconds);
    }
}

void App::showRejection(const RemoteDocumentStore::Rejection& rejection) {
    const QString text = RejectionText::describe(rejection);
    // A change that cannot be written again gets a plain message without a button.
    if (!SyncMonitor::canReapply(rejection)) {
        messenger_->show(text, SnackBarMessenger::kDefaultSeconds);
        return;
    }
    QPointer<App> frame(this);
    // The button may be pressed seconds later, so the lambda keeps a copy of the rejection.
    messenger_->show(text, kRejectionWithActionSeconds, kReapplyAction, [frame, rejection] {
        if (frame) frame->reapply(rejection);
    });
}

// Writes on a worker thread and reports on the UI thread. The tasks share ownership of the
// monitor, so it stays alive until they are done.
void App::reapply(const RemoteDocumentStore::Rejection& rejection, std::function<void()> finished) {
    std::shared_ptr<SyncMonitor> monitor = services_.sync;
    if (!monitor) return;
    QPointer<App> frame(this);
    runAsyncOn(
        workerPool(), this, [monitor, rejection] { monitor->reapply(rejection); },
        [frame, monitor, id = rejection.mutationId, finished] {
            // A rejection is settled after a successful write; a failed attempt does not settle
            // it.
            monitor->settle(id);
            if (finished) finished();
            if (frame) frame->messenger()->show(QStringLiteral("Your change was applied again."));
        },
        [frame, finished](const std::exception_ptr& error) {
            // Runs before the frame check, because the caller waiting for the end must hear of it
            // whether or not a message can still be shown.
            if (finished) finished();
            if (!frame) return;
            // The store's own sentence reads better here than its code.
            QString why = errorText(error);
            try {
                // Rethrowing is how the exception's type is recovered. A StoreError with a message
                // replaces the general text; for other types the final catch keeps that text and
                // stops the exception from leaving the callback.
                std::rethrow_exception(error);
            } catch (const StoreError& e) {
                if (!e.message().isEmpty()) why = e.message();
            } catch (...) {
            }
            frame->messenger()->show(QStringLiteral("Could not re-apply your change: ") + why);
        });
}

void App::showUndoneChanges() {
    if (!services_.sync) return;
    for (UndoneChangesDialog* open :
         findChildren<UndoneChangesDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A finished dialog stays a hidden child until its deferred deletion, so visibility
        // decides whether one is open. An open one is brought forward instead of adding a second.
        if (open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto* dialog = new UndoneChangesDialog(services_.sync.get(), this);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // The dialog can be closed while the write is still running; the guard then makes the
    // end-of-write notice do nothing.
    QPointer<UndoneChangesDialog> guarded(dialog);
    connect(dialog, &UndoneChangesDialog::reapplyRequested, this,
            [this, guarded](const RemoteDocumentStore::Rejection& rejection) {
                reapply(rejection, [guarded, id = rejection.mutationId] {
                    if (guarded) guarded->reapplyFinished(id);
                });
            });
    // Returns at once and leaves the event loop running, which the background writes need to
    // report back.
    dialog->open();
}

void App::checkServer() {
    for (const ServerDialog* open : findChildren<ServerDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (open->isVisible()) return;
    }
    // Loading happens off the UI thread, while the dialog is made in the callback, since widgets
    // belong to the UI thread.
    runAsyncOn(
        workerPool(), this, [] { return ServerChoice::load(); },
        [this](ServerChoice choice) {
            auto* dialog = new ServerDialog(std::move(choice), this);
            // Ending a dialog only hides it; this one goes with it.
            connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
            dialog->open();
        },
        [this](const std::exception_ptr& error) {
            messenger_->show(QStringLiteral("Could not read the server choice: ") + errorText(error));
        });
}

void App::restoreWindowGeometry() {
    QSettings settings;
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    // Missing settings and data that Qt refuses both lead to the default size, centred on the
    // primary screen.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        resize(kDefaultWidth, kDefaultHeight);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            if (available.width() < kDefaultWidth || available.height() < kDefaultHeight) {
                // Shrinks to the screen, but not below the minimum. 1024 x 700 available gives
                // 1024 x 700, 1600 x 700 gives 1100 x 700, and 640 x 480 gives the minimum of 720
                // x 540.
                resize(available.size()
                           .boundedTo(QSize(kDefaultWidth, kDefaultHeight))
                           .expandedTo(minimumSize()));
            }
            // Must follow the resizing, since rect() supplies half the window's size. On a 1920 x
            // 1040 area at the origin, (959, 519) minus (549, 379) places the corner at (410,
            // 140).
            move(available.center() - rect().center());
        }
    }
}

void App::closeEvent(QCloseEvent* event) {
    QSettings settings;
    // Stored under the key that restoreWindowGeometry reads at the next start.
    settings.setValue(kGeometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
}

}  // namespace quorvel
