#pragma once

#include "shared/store/document_database.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <mutex>
#include <variant>

namespace quorvel {

// A live read that failed; reported once per distinct failure.
struct ListenFailure {
    QString code;
    QString message;
    bool operator==(const ListenFailure&) const = default;
};

// What a live read last delivered, so that an unchanged result is not delivered again.
using ListenResult = std::variant<std::monostate, DocumentSnapshot, QuerySnapshot, ListenFailure>;

// Hands a listener's last result to its context's thread. The stores' watchers share this; their listeners
// carry `context`, `active`, `last`, `onDocument`, `onQuery` and `onError`. Under `deliveryMutex`, so that a
// listener removed meanwhile gets nothing more.
template <typename Listener>
void postListenResult(std::mutex& deliveryMutex, const std::shared_ptr<Listener>& listener) {
    std::lock_guard lock(deliveryMutex);
    if (!listener->active) return;
    QPointer<QObject> context(listener->context);
    QMetaObject::invokeMethod(
        listener->context,
        [listener, context, result = listener->last] {
            if (!context || !listener->active) return;
            if (const auto* doc = std::get_if<DocumentSnapshot>(result.get())) {
                listener->onDocument(*doc);
            } else if (const auto* query = std::get_if<QuerySnapshot>(result.get())) {
                listener->onQuery(*query);
            } else if (const auto* failure = std::get_if<ListenFailure>(result.get())) {
                if (listener->onError) listener->onError(StoreError(failure->code, failure->message));
            }
        },
        Qt::QueuedConnection);
}

}  // namespace quorvel
