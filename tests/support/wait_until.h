#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include <functional>
#include <initializer_list>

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

// Lets the work already under way run out: the pools' tasks finish and the events they posted are delivered,
// as are the events those deliveries post in turn (each round delivers only what was posted before it). A
// test that asserts something does not happen asserts after this; after a fixed wait it would also pass when
// the work that could do it had not even started. False when a pool is still busy after the time limit.
inline bool settle(std::initializer_list<QThreadPool*> pools = {QThreadPool::globalInstance()},
                   int limitMs = 10000) {
    QDeadlineTimer deadline(limitMs);
    for (int idleRounds = 0; idleRounds < 3;) {
        bool busy = false;
        for (QThreadPool* pool : pools) {
            busy = busy || pool->activeThreadCount() > 0;
            if (!pool->waitForDone(static_cast<int>(deadline.remainingTime()))) return false;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        idleRounds = busy ? 0 : idleRounds + 1;
    }
    return true;
}

}  // namespace quorvel
