#include "shared/platform/worker_pools.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>

namespace quorvel {

QThreadPool* WorkerPools::pool(const QString& name, int maxThreads) {
    static QMutex mutex;
    static QHash<QString, QPointer<QThreadPool>> pools;
    QMutexLocker lock(&mutex);
    QPointer<QThreadPool>& pool = pools[name];
    // Made again once the application that owned the last one has gone (each test's own application).
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(name);
        pool->setMaxThreadCount(maxThreads);
    }
    return pool;
}

}  // namespace quorvel
