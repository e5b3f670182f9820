#pragma once

#include "shared/notifications/local_notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// Local notifications through the desktop's notification service (org.freedesktop.Notifications on the
// session bus). Bodies are sent as plain text, escaped for a service that reads markup in them. Calls go out
// without waiting for the answer; with no bus or no such service they are dropped
// without a word, as a desktop without notifications is nothing to complain about.
//
// Create and use it on a thread with an event loop (the UI thread): answers arrive there.
class DesktopNotifier : public LocalNotifier {
  public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    explicit DesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus(),
                             QString appName = QStringLiteral("Quorvel"));
    ~DesktopNotifier() override;

    bool initialize() override;
    void show(int id, const QString& title, const QString& body) override;
    // Calls sent whose answer has not come back yet.
    int answersPending() const;

  private:
    struct Shown;

    // Sends the notification once it is known whether the service reads markup in bodies.
    void notify(int id, const QString& title, const QString& body);

    QDBusConnection connection_;
    QString appName_;
    bool ready_ = false;
    // Whether the service reads markup in bodies; unknown until it answered once.
    std::optional<bool> readsMarkup_;
    // Our id to the id the notification service gave it, so that a repeat replaces it on screen.
    std::shared_ptr<Shown> shown_;
    QObject answers_;
};

}  // namespace quorvel
