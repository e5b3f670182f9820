#pragma once

#include "shared/notifications/push_message.h"
#include "shared/store/document_database.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

enum class NotificationAuthorization { authorized, denied, notDetermined, provisional };

using PushMessageHandler = std::function<void(const PushMessage&)>;
using PushTokenHandler = std::function<void(const QString&)>;

// The device's push-message service: a token others address messages to, and the messages that arrive.
// Listener callbacks are queued to their context's thread and stop when the registration ends or the context
// is destroyed. getToken may block; call it off the UI thread.
class PushMessaging {
  public:
    virtual ~PushMessaging() = default;

    // Asks for permission to show alerts, badges and sounds (no provisional or critical alerts).
    virtual NotificationAuthorization requestPermission() = 0;
    // Receives the messages that arrive while no foreground listener is there to take them.
    virtual void setBackgroundMessageHandler(PushMessageHandler handler) = 0;
    // The device's token; none when the device cannot receive pushes.
    virtual std::optional<QString> getToken() = 0;
    // Each new token, whenever the device's token changes.
    virtual ListenerRegistration onTokenRefresh(QObject* context, PushTokenHandler handler) = 0;
    // Messages arriving while the program runs, each handed over once.
    virtual ListenerRegistration onMessage(QObject* context, PushMessageHandler handler) = 0;
};

}  // namespace quorvel
