#pragma once

#include <QString>

class QThreadPool;

namespace quorvel {

// Where screens get the thread pools they run their work on (runAsyncOn). A pool is asked for by name: the
// first ask makes it with at most `maxThreads` threads; later asks get the same pool. It belongs to the
// application, so closing a screen never waits for work in progress, and work of one screen never queues
// behind another's or behind Qt's shared pool, which painting waits on. A test waits for a screen's work on
// the pool the screen names.
class WorkerPools {
  public:
    static QThreadPool* pool(const QString& name, int maxThreads);
};

}  // namespace quorvel
