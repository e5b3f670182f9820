#pragma once

#include "shared/auth/auth_service.h"
#include "shared/notifications/device_push_token.h"
#include "shared/notifications/push_messaging.h"
#include "shared/store/document_database.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

namespace quorvel {

// Push messaging of the desktop program: the device token lives in a private file of the config folder, and
// messages come through the push channel of the shared database (see PushChannel) for the user signed in on
// this device; nothing arrives while nobody is. A desktop program that runs is in the foreground, so its
// messages go to the onMessage listeners; messages sent while it was not running, or while their user was
// signed out, wait in the database and arrive once he is signed in here again. Notifications are always
// permitted.
//
// Create it on the thread whose event loop should receive the channel (the UI thread); the other calls are
// safe from any thread.
class DesktopPushMessaging : public PushMessaging {
  public:
    DesktopPushMessaging(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                         QString tokenFile = DevicePushToken::defaultPath());
    ~DesktopPushMessaging() override;
    DesktopPushMessaging(const DesktopPushMessaging&) = delete;
    DesktopPushMessaging& operator=(const DesktopPushMessaging&) = delete;

    NotificationAuthorization requestPermission() override;
    void setBackgroundMessageHandler(PushMessageHandler handler) override;
    // Throws std::runtime_error when the token file cannot be read or written.
    std::optional<QString> getToken() override;
    ListenerRegistration onTokenRefresh(QObject* context, PushTokenHandler handler) override;
    // The first listener opens the channel, which then follows the signed-in user (it reads the token, so it
    // may throw std::runtime_error).
    ListenerRegistration onMessage(QObject* context, PushMessageHandler handler) override;

    // Gives the device a new token: messages still addressed to the old one are no longer received, and the
    // refresh listeners hear of the new one. Throws std::runtime_error.
    QString refreshToken();

  private:
    struct Shared;

    void followUser(const std::optional<QString>& uid);
    void reopenChannel();
    void onChannelSnapshot(const QuerySnapshot& snapshot);

    std::shared_ptr<Shared> shared_;
    QObject channelContext_;
    // Removes handed-over messages off the receiving thread.
    QThreadPool removals_;
};

}  // namespace quorvel
