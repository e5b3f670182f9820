#pragma once

#include "shared/notifications/local_notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include <memory>
#include <mutex>

namespace quorvel {

// Local notifications through the desktop's notification service (org.freedesktop.Notifications on the
// session bus). Calls go out without waiting for the answer; with no bus or no such service they are dropped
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

    QDBusConnection connection_;
    QString appName_;
    bool ready_ = false;
    // Our id to the id the notification service gave it, so that a repeat replaces it on screen.
    std::shared_ptr<Shown> shown_;
    QObject answers_;
};

}  // namespace quorvel
