/*
 * Sends notifications over D-Bus without blocking, in up to two steps: while the service's
 * capabilities are unknown, show() asks for them and the handler of the answer calls notify(),
 * which sends the text. Nothing goes out before initialize() has found the bus connected. The ids
 * given by the service and the count of open calls sit in a shared block behind a mutex.
 * readsMarkup_ has no lock and relies on show() being called on the thread where answers arrive.
 */
#include "shared/notifications/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QVariantMap>

namespace quorvel {

struct DesktopNotifier::Shown {
    std::mutex mutex;
    QHash<int, uint> serviceIds;
    int pending = 0;
};

DesktopNotifier::DesktopNotifier(QDBusConnection connection, QString appName)
    : connection_(std::move(connection)), appName_(std::move(appName)), shown_(std::make_shared<Shown>()) {}

// answers_ is the last member and so is destroyed first, taking the watchers and their handlers
// with it while the members those handlers use still exist.
DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::initialize() {
    ready_ = connection_.isConnected();
    return ready_;
}

void DesktopNotifier::show(int id, const QString& title, const QString& body) {
    if (!ready_ || !connection_.isConnected()) return;
    // Tests whether the answer is known, not whether it is yes.
    if (readsMarkup_) {
        notify(id, title, body);
        return;
    }
    // Whether the service reads markup in bodies: then "<", ">" and "&" in ours must reach it escaped.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    {
        std::lock_guard lock(shown_->mutex);
        ++shown_->pending;
    }
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(ask), &answers_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &answers_,
                     [this, id, title, body](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<QStringList> reply = *finished;
                         // Not kept after an error: a service that starts later is asked again.
                         if (!reply.isError())
                             readsMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
                         // Sent after a failed ask too. notify() locks the same non-recursive
                         // mutex, so it must run outside the lock. The ask is taken off the count
                         // only afterwards: for one notification the count goes 1, 2, 1, 0,
                         // without touching 0 between the calls.
                         notify(id, title, body);
                         {
                             std::lock_guard lock(shown_->mutex);
                             --shown_->pending;
                         }
                         finished->deleteLater();
                     });
}

void DesktopNotifier::notify(int id, const QString& title, const QString& body) {
    if (!connection_.isConnected()) return;
    uint replaces = 0;
    {
        std::lock_guard lock(shown_->mutex);
        // 0 asks for a new notification. Once the service has answered 31 for id 7, the next show
        // with 7 sends 31 and replaces that one.
        replaces = shown_->serviceIds.value(id, 0);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The installed desktop entry and icon name, so the notification carries the program's name and icon.
    const QString appId = QStringLiteral("org.quorvel.Quorvel");
    const QVariantMap hints{{QStringLiteral("desktop-entry"), appId}};
    const QString shownBody = readsMarkup_.value_or(false) ? body.toHtmlEscaped() : body;
    // Notify fixes the order and types of these arguments; -1 leaves the display time to the
    // service.
    call << appName_ << replaces << appId << (title.isEmpty() ? appName_ : title) << shownBody
         << QStringList() << hints << -1;
    {
        std::lock_guard lock(shown_->mutex);
        ++shown_->pending;
    }
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), &answers_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &answers_,
                     [shown = shown_, id](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<uint> reply = *finished;
                         std::lock_guard lock(shown->mutex);
                         --shown->pending;
                         if (reply.isError()) {
                             // No notification service on this desktop: nothing to say about it.
                             if (reply.error().type() != QDBusError::ServiceUnknown)
                                 qDebug().noquote() << "DesktopNotifier.show:" << reply.error().message();
                         } else {
                             shown->serviceIds.insert(id, reply.value());
                         }
                         finished->deleteLater();
                     });
}

int DesktopNotifier::answersPending() const {
    std::lock_guard lock(shown_->mutex);
    return shown_->pending;
}

}  // namespace quorvel
