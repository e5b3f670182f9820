#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvel {

// The readable text of a caught error, as screens show it after their own prefix ("Error archiving group: ").
QString errorText(const std::exception_ptr& error);

using AsyncErrorHandler = std::function<void(const std::exception_ptr&)>;

namespace async_detail {

// Queues fn to the UI thread; it runs only if owner still exists by then.
template <typename Fn>
void deliverToOwner(const QPointer<QObject>& owner, Fn fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, fn = std::move(fn)]() mutable {
            if (owner) fn();
        },
        Qt::QueuedConnection);
}

}  // namespace async_detail

// runAsync on a pool of the caller's own. Long reads belong there: Qt's raster painting hands parts of large
// fills to the shared pool and waits for them, so a shared pool kept busy would stall the UI thread.
template <typename Work, typename Then>
void runAsyncOn(QThreadPool* pool, QObject* owner, Work work, Then then, AsyncErrorHandler onError = {}) {
    using Result = std::invoke_result_t<Work>;
    QPointer<QObject> guard(owner);
    pool->start(
        [guard, work = std::move(work), then = std::move(then), onError = std::move(onError)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    async_detail::deliverToOwner(guard, [then = std::move(then)]() mutable { then(); });
                } else {
                    auto result = std::make_shared<Result>(work());
                    async_detail::deliverToOwner(
                        guard, [then = std::move(then), result]() mutable { then(std::move(*result)); });
                }
            } catch (...) {
                std::exception_ptr error = std::current_exception();
                async_detail::deliverToOwner(guard, [onError = std::move(onError), error]() {
                    if (onError) {
                        onError(error);
                    } else {
                        qWarning().noquote() << "Background task failed:" << errorText(error);
                    }
                });
            }
        });
}

// Keeps the UI thread from ever waiting: `work` runs on the shared thread pool, then `then` receives its
// result on the UI thread, but only while `owner` (the screen or widget that asked) still exists. An
// exception thrown by `work` goes to `onError` on the UI thread under the same condition; without a handler
// it is logged.
template <typename Work, typename Then>
void runAsync(QObject* owner, Work work, Then then, AsyncErrorHandler onError = {}) {
    runAsyncOn(QThreadPool::globalInstance(), owner, std::move(work), std::move(then), std::move(onError));
}

}  // namespace quorvel
