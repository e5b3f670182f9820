#pragma once

#include "shared/auth/auth_service.h"
#include "shared/notifications/local_notifier.h"
#include "shared/notifications/push_messaging.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

namespace quorvel {

// Connects the device to push messaging: keeps the signed-in user's push token in "fcmToken" on his user
// document, so that pushes can be addressed to him, and shows the messages that arrive with a notification
// part as local notifications. One per process, created on the UI thread and kept for the whole run.
class NotificationService {
  public:
    NotificationService(std::shared_ptr<PushMessaging> messaging, std::shared_ptr<LocalNotifier> local,
                        std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                        std::shared_ptr<Clock> clock = Clock::system());
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Asks for permission, registers the background handler, readies the local notifications and subscribes
    // to sign-ins, token refreshes and foreground messages, in that order. A failing step throws and the
    // steps after it do not run.
    void init();

  private:
    static void onBackgroundMessage(const PushMessage& message);
    // Stores the token on the user signed in when the write runs; nothing while signed out. Off the UI
    // thread.
    void saveTokenLater(std::function<std::optional<QString>()> token);
    void showForeground(const PushMessage& message);

    std::shared_ptr<PushMessaging> messaging_;
    std::shared_ptr<LocalNotifier> local_;
    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<Clock> clock_;

    // One thread, so token writes land in the order they were asked for and the latest token wins.
    QThreadPool writes_;
    QObject context_;
    ListenerRegistration authState_;
    ListenerRegistration tokenRefresh_;
    ListenerRegistration messages_;
};

}  // namespace quorvel
