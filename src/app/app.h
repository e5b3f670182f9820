#pragma once

#include "shared/auth/auth_service.h"
#include "shared/services/app_services.h"
#include "shared/store/remote/remote_document_store.h"
#include "shared/themes/app_icons.h"
#include "shared/view_components/app_menu.h"

#include <QMainWindow>
#include <QSet>
#include <QToolButton>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QThreadPool;
class QVBoxLayout;

namespace quorvel {

class Navigator;
class SnackBarMessenger;
class SyncStatusWidget;

// An in-app notification as the frame announces it.
struct UnreadNotice {
    QString id;
    QString title;
    QString body;
};

using UnreadNoticeListener = std::function<void(const std::vector<UnreadNotice>&)>;
// Subscribes to a user's unread in-app notifications; deliveries arrive on context's thread.
using UnreadNoticeSubscriber =
    std::function<ListenerRegistration(const QString& uid, QObject* context, UnreadNoticeListener listener)>;
// Joins member records other users created for this e-mail address to the account; blocking, run off the UI
// thread.
using PendingAccountLinker = std::function<void(const QString& uid, const QString& email)>;

// The program's window: the update-banner slot above the navigator, the message bar, and the authentication
// gate that keeps the navigator's home page in step with who is signed in.
class App : public QMainWindow {
    Q_OBJECT
  public:
    struct Hooks {
        UnreadNoticeSubscriber subscribeUnread;
        PendingAccountLinker linkPendingAccounts;
    };

    enum class Gate { progress, signedOut, signedIn };

    static constexpr int kDefaultWidth = 1100;
    static constexpr int kDefaultHeight = 760;
    static constexpr int kNotificationSeconds = 5;
    // A refused change that can be written again stays long enough to decide.
    static constexpr int kRejectionWithActionSeconds = 8;
    static inline const QString kReapplyAction = QStringLiteral("Re-apply");

    explicit App(AppServices services, Hooks hooks = {}, QWidget* parent = nullptr);

    // The hooks of the running program: unread notifications from the user's notification feed, pending
    // accounts joined through the user repository.
    static Hooks defaultHooks(const AppServices& services);
    ~App() override;

    // The frame a widget is shown in, or null.
    static App* of(const QWidget* widget);
    // The pool the frame's own background work runs on (pending-account linking, signing out), apart from
    // Qt's shared pool, which painting waits on. It belongs to the application, so closing the frame never
    // waits.
    static QThreadPool* workerPool();

    const AppServices& services() const { return services_; }
    Navigator* navigator() const { return navigator_; }
    SnackBarMessenger* messenger() const { return messenger_; }
    // The line about unsent changes and the server's reachability; null unless the data lives on a server.
    SyncStatusWidget* syncStatus() const { return syncStatus_; }
    Gate gate() const { return gate_; }
    std::optional<AuthUser> currentUser() const;
    // Whether the unread notifications of this sign-in have been taken in, so that new ones are announced.
    bool announcesNotifications() const { return initialBatchSeen_; }

    // Puts a banner above every page (replacing any earlier one); null clears the slot.
    void setUpdateBanner(QWidget* banner);
    QWidget* updateBanner() const { return banner_; }

  signals:
    void gateChanged(App::Gate gate);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void onAuthState(const std::optional<AuthUser>& user);
    void onUnreadNotifications(const std::vector<UnreadNotice>& notices);
    void showGate();
    void restoreWindowGeometry();
    void showRejection(const RemoteDocumentStore::Rejection& rejection);
    // Writes a refused change again off the UI thread; `finished` runs on the UI thread either way.
    void reapply(const RemoteDocumentStore::Rejection& rejection, std::function<void()> finished = {});
    // The list of refused changes, from the status line.
    void showUndoneChanges();
    void checkServer();

    AppServices services_;
    Hooks hooks_;
    Navigator* navigator_;
    SnackBarMessenger* messenger_;
    SyncStatusWidget* syncStatus_ = nullptr;
    QVBoxLayout* bannerSlot_;
    QWidget* banner_ = nullptr;

    std::optional<AuthUser> knownUser_;  // the service's user until the first delivery
    bool firstDeliverySeen_ = false;
    std::optional<AuthUser> latestUser_;
    Gate gate_ = Gate::progress;
    QString homeUid_;

    ListenerRegistration authSubscription_;
    ListenerRegistration unreadSubscription_;
    QSet<QString> seenNotificationIds_;
    bool initialBatchSeen_ = false;
};

}  // namespace quorvel
