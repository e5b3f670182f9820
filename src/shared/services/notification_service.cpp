/*
 * Routes push-messaging events to two places: tokens go to the user's document through a single
 * worker thread, and foreground messages go to the local notifier. Nothing is connected until
 * init() runs. Sign-ins and token refreshes share saveTokenLater(), differing only in how the
 * token is obtained.
 */
#include "shared/services/notification_service.h"

#include "shared/services/user_repository.h"

#include <QDebug>

namespace quorvel {

NotificationService::NotificationService(std::shared_ptr<PushMessaging> messaging,
                                         std::shared_ptr<LocalNotifier> local,
                                         std::shared_ptr<DocumentDatabase> db,
                                         std::shared_ptr<AuthService> auth, std::shared_ptr<Clock> clock)
    : messaging_(std::move(messaging)),
      local_(std::move(local)),
      db_(std::move(db)),
      auth_(std::move(auth)),
      clock_(std::move(clock)) {
    writes_.setMaxThreadCount(1);
}

NotificationService::~NotificationService() {
    // The listeners go first, because their callbacks capture `this` and could queue further
    // writes; waitForDone() then blocks until the queued writes have ended.
    messages_.remove();
    tokenRefresh_.remove();
    authState_.remove();
    writes_.waitForDone();
}

void NotificationService::init() {
    messaging_->requestPermission();
    messaging_->setBackgroundMessageHandler(&NotificationService::onBackgroundMessage);
    local_->initialize();  // false leaves notifications skipped, which is no reason to stop
    authState_ = auth_->authStateChanges(&context_, [this](const std::optional<AuthUser>& user) {
        if (!user) return;
        // getToken() is wrapped rather than called, so it runs on the worker thread and not inside
        // the sign-in callback.
        saveTokenLater([messaging = messaging_] { return messaging->getToken(); });
    });
    tokenRefresh_ = messaging_->onTokenRefresh(&context_, [this](const QString& token) {
        saveTokenLater([token] { return std::optional<QString>(token); });
    });
    messages_ =
        messaging_->onMessage(&context_, [this](const PushMessage& message) { showForeground(message); });
}

void NotificationService::onBackgroundMessage(const PushMessage&) {}

void NotificationService::saveTokenLater(std::function<std::optional<QString>()> token) {
    // The task takes its own shared pointers instead of `this`, so it does not depend on the
    // members.
    writes_.start([token = std::move(token), db = db_, auth = auth_, clock = clock_] {
        // An exception leaving a pool task would end the program, so it is logged here. The write
        // is not repeated until the next sign-in or token refresh.
        try {
            const std::optional<QString> value = token();
            if (!value || value->isEmpty()) return;
            UserRepository(db, auth, clock).updateUserFields(ValueMap{{QStringLiteral("fcmToken"), *value}});
        } catch (const std::exception& e) {
            qDebug().noquote() << "NotificationService._saveToken:" << e.what();
        }
    });
}

void NotificationService::showForeground(const PushMessage& message) {
    if (!message.notification) return;
    local_->show(message.notification->hashCode(), message.notification->title, message.notification->body);
}

}  // namespace quorvel
