/*
 * Restarts by exit code: requestRestart() ends the loop with a reserved value, and
 * runRestartable() answers that value with another runOnce() call.
 */
#include "shared/platform/restart_request.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

namespace quorvel {

void requestRestart() {
    QCoreApplication* application = QCoreApplication::instance();
    // With no application object there is no loop to end, and the request is dropped.
    if (!application) return;
    // Queued, so the caller's slot finishes before the loop ends.
    QMetaObject::invokeMethod(
        application, [] { QCoreApplication::exit(kRestartExitCode); }, Qt::QueuedConnection);
}

int runRestartable(const std::function<int()>& runOnce) {
    for (;;) {
        const int code = runOnce();
        if (code != kRestartExitCode) return code;
        qInfo().noquote() << "Starting over with the new server choice";
    }
}

}  // namespace quorvel
