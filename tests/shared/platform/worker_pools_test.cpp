/*
 * Checks that thread pools are kept by name: one pool per name, sized by the first ask, separate
 * from Qt's global pool and owned by the application object. As the pools belong to the
 * application and not to a test, each test uses names of its own; a name used before would bring
 * its earlier size along. The last test follows a piece of work to its pool and its result back.
 */
#include "shared/platform/worker_pools.h"
#include "shared/view_components/run_async.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace quorvel {
namespace {

TEST(WorkerPools, AskingAgainByNameGivesTheSamePool) {
    QThreadPool* first = WorkerPools::pool(QStringLiteral("test.same"), 2);
    QThreadPool* again = WorkerPools::pool(QStringLiteral("test.same"), 5);
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->maxThreadCount(), 2) << "the first ask sets the size";
}

TEST(WorkerPools, EachNameHasAPoolOfItsOwnApartFromQtsShared) {
    QThreadPool* reads = WorkerPools::pool(QStringLiteral("test.reads"), 1);
    QThreadPool* writes = WorkerPools::pool(QStringLiteral("test.writes"), 3);
    EXPECT_NE(reads, writes);
    EXPECT_NE(reads, QThreadPool::globalInstance());
    EXPECT_EQ(reads->maxThreadCount(), 1);
    EXPECT_EQ(writes->maxThreadCount(), 3);
}

TEST(WorkerPools, PoolsBelongToTheApplication) {
    QThreadPool* pool = WorkerPools::pool(QStringLiteral("test.owner"), 1);
    EXPECT_EQ(pool->parent(), QCoreApplication::instance());
}

// Work waiting on one screen's pool does not hold up another screen's.
TEST(WorkerPools, BusyPoolDoesNotHoldUpAnother) {
    QThreadPool* busy = WorkerPools::pool(QStringLiteral("test.busy"), 1);
    QThreadPool* other = WorkerPools::pool(QStringLiteral("test.other"), 1);
    std::atomic<bool> release{false};
    busy->start([&release] {
        while (!release) QThread::msleep(1);
    });
    std::atomic<bool> ran{false};
    other->start([&ran] { ran = true; });
    // The single thread of "busy" is still held in its loop here, so this can finish only if the
    // two pools share no threads.
    EXPECT_TRUE(other->waitForDone(10000));
    EXPECT_TRUE(ran);
    // Must come before the wait, as the loop ends only on this flag. The wait in turn keeps the
    // work from outliving the flag it refers to.
    release = true;
    EXPECT_TRUE(busy->waitForDone(10000));
}

TEST(WorkerPools, WorkRunsOffTheUiThreadAndTheResultComesBackOnIt) {
    QThreadPool* pool = WorkerPools::pool(QStringLiteral("test.async"), 1);
    QObject owner;
    std::atomic<QThread*> workThread{nullptr};
    // Empty until the result arrives, which is what the wait below looks for.
    std::optional<QThread*> deliveredOn;
    runAsyncOn(
        pool, &owner,
        [&workThread] {
            workThread = QThread::currentThread();
            return 7;
        },
        [&deliveredOn](int) { deliveredOn = QThread::currentThread(); });
    ASSERT_TRUE(waitUntil([&] { return deliveredOn.has_value(); }));
    EXPECT_NE(workThread.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(*deliveredOn, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace quorvel
