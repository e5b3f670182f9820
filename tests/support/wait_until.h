#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace quorvel {

// Runs the event loop until the condition holds; false when it still does not after the time limit.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace quorvel
