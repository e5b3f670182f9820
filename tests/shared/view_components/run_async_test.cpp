/*
 * Checks on which thread the parts of runAsync run, and what becomes of a result or an error. The
 * work runs on a pool thread, while the result or the exception is handed to a callback on the
 * thread that runs the test. That thread has to process events for a callback to arrive, so the
 * tests wait with qWaitFor or drain. The last test checks the texts errorText makes.
 */
#include "shared/view_components/run_async.h"
#include "shared/auth/auth_service.h"
#include "shared/store/store_error.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace quorvel {
namespace {

// The pool is emptied first, so that whatever a worker posted to this thread is already queued
// when the events are processed. The other way round, a late delivery could be missed.
void drain() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST(RunAsyncTest, WorkRunsOffTheUiThreadAndTheResultComesBackOnIt) {
    QObject owner;
    QThread* workThread = nullptr;
    QThread* thenThread = nullptr;
    std::optional<int> result;
    runAsync(
        &owner,
        [&] {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            thenThread = QThread::currentThread();
            result = value;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(thenThread, QThread::currentThread());
}

TEST(RunAsyncTest, NothingIsDeliveredOnceTheOwnerIsGone) {
    auto owner = std::make_unique<QObject>();
    // started counts the works that have begun; release holds them until the owner is deleted.
    QSemaphore started, release;
    bool delivered = false, failed = false;
    for (bool throws : {false, true}) {
        // The flag is captured by value because the loop variable is gone before the work reads
        // it.
        runAsync(
            owner.get(),
            [&, throws] {
                started.release();
                release.acquire();
                if (throws) throw std::runtime_error("late failure");
                return 1;
            },
            [&](int) { delivered = true; }, [&](const std::exception_ptr&) { failed = true; });
    }
    // Returns once both works are running at the same time, so the pool needs at least two
    // threads.
    started.acquire(2);
    owner.reset();  // the screen closes while the work is still running
    release.release(2);
    drain();
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(failed);
}

TEST(RunAsyncTest, ErrorsReachTheHandlerOnTheUiThread) {
    QObject owner;
    QString message;
    QThread* errorThread = nullptr;
    bool delivered = false;
    runAsync(
        &owner, [] { throw StoreError(QStringLiteral("not-found"), QStringLiteral("No document")); },
        [&] { delivered = true; },
        [&](const std::exception_ptr& error) {
            errorThread = QThread::currentThread();
            message = errorText(error);
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message.isEmpty(); }, 5000));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(errorThread, QThread::currentThread());
    EXPECT_EQ(message, QStringLiteral("[not-found] No document"));
}

TEST(RunAsyncTest, ErrorTextOfEachKind) {
    struct Case {
        std::exception_ptr error;
        QString text;
    };
    // A message wins over the code, the code stands in for an empty message, and a thrown value
    // that is no std::exception, such as 7, gets the fixed text.
    const std::vector<Case> cases{
        {std::make_exception_ptr(AuthError(QStringLiteral("too-many-requests"), QStringLiteral("Slow down"))),
         QStringLiteral("Slow down")},
        {std::make_exception_ptr(AuthError(QStringLiteral("internal"), QString())),
         QStringLiteral("internal")},
        {std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("disk full")},
        {std::make_exception_ptr(7), QStringLiteral("Unknown error")},
    };
    for (const Case& c : cases) EXPECT_EQ(errorText(c.error), c.text);
}

}  // namespace
}  // namespace quorvel
