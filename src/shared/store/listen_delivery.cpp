#include "shared/store/listen_delivery.h"

#include "shared/store/query_matcher.h"

#include <QPointer>

#include <algorithm>

namespace quorvel {

struct ListenDelivery::Listener {
    quint64 id = 0;
    Target target;
    QObject* context = nullptr;
    QMetaObject::Connection destroyedConnection;
    DocumentListener onDocument;
    QueryListener onQuery;
    ListenErrorHandler onError;
    std::atomic<bool> active{true};

    // Touched only by the watcher's thread.
    std::shared_ptr<const ListenResult> last;  // null until the first delivery
};

std::shared_ptr<ListenDelivery> ListenDelivery::create() {
    return std::shared_ptr<ListenDelivery>(new ListenDelivery());
}

ListenerRegistration ListenDelivery::listenDocument(const QString& path, QObject* context,
                                                    DocumentListener onChange, ListenErrorHandler onError) {
    validateDocumentPath(path);
    auto listener = std::make_shared<Listener>();
    listener->target = path;
    listener->context = context;
    listener->onDocument = std::move(onChange);
    listener->onError = std::move(onError);
    return add(std::move(listener));
}

ListenerRegistration ListenDelivery::listenQuery(const QuerySpec& query, QObject* context,
                                                 QueryListener onChange, ListenErrorHandler onError) {
    static_cast<void>(QueryMatcher(query));
    auto listener = std::make_shared<Listener>();
    listener->target = query;
    listener->context = context;
    listener->onQuery = std::move(onChange);
    listener->onError = std::move(onError);
    return add(std::move(listener));
}

ListenerRegistration ListenDelivery::add(std::shared_ptr<Listener> listener) {
    if (!listener->context) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A live read needs a context object"));
    }
    {
        std::lock_guard lock(listenerMutex_);
        listener->id = nextListenerId_++;
        listeners_.emplace(listener->id, listener);
        awaitingFirst_.push_back(listener);
        hasListeners_ = true;
    }
    std::weak_ptr<ListenDelivery> weak = weak_from_this();
    auto remover = [weak, id = listener->id] {
        if (std::shared_ptr<ListenDelivery> delivery = weak.lock()) delivery->remove(id);
    };
    listener->destroyedConnection = QObject::connect(listener->context, &QObject::destroyed, remover);
    return ListenerRegistration(remover);
}

void ListenDelivery::remove(quint64 id) {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(listenerMutex_);
        auto it = listeners_.find(id);
        if (it == listeners_.end()) return;
        listener = it->second;
        listeners_.erase(it);
        hasListeners_ = !listeners_.empty();
    }
    {
        std::lock_guard lock(deliveryMutex_);
        listener->active = false;
    }
    QObject::disconnect(listener->destroyedConnection);
}

ListenDelivery::ListenerList ListenDelivery::takeNew() {
    ListenerList taken;
    std::lock_guard lock(listenerMutex_);
    taken.swap(awaitingFirst_);
    return taken;
}

void ListenDelivery::putBackUnread(const ListenerList& listeners) {
    std::lock_guard lock(listenerMutex_);
    for (const auto& listener : listeners) {
        if (!listener->last && listener->active) awaitingFirst_.push_back(listener);
    }
}

ListenDelivery::ListenerList ListenDelivery::touched(
    const std::function<bool(const Target& target)>& touches) {
    ListenerList due;
    std::lock_guard lock(listenerMutex_);
    for (const auto& [id, listener] : listeners_) {
        if (touches(listener->target)) due.push_back(listener);
    }
    return due;
}

void ListenDelivery::refresh(const std::shared_ptr<Listener>& listener, const Reader& read) {
    if (!listener->active) return;
    ListenResult current;
    try {
        current = read(listener->target, !listener->last);
    } catch (const StoreError& error) {
        if (error.code() == QLatin1String("unavailable"))
            throw;  // the database is away: not the read's fault
        current = ListenFailure{error.code(), error.message()};
    }
    if (listener->last && current == *listener->last) return;
    listener->last = std::make_shared<const ListenResult>(std::move(current));
    post(listener);
}

void ListenDelivery::post(const std::shared_ptr<Listener>& listener) {
    std::lock_guard lock(deliveryMutex_);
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

void ListenDelivery::endAll() {
    std::map<quint64, std::shared_ptr<Listener>> ended;
    {
        std::lock_guard lock(listenerMutex_);
        ended.swap(listeners_);
        awaitingFirst_.clear();
        hasListeners_ = false;
    }
    std::lock_guard lock(deliveryMutex_);
    for (const auto& [id, listener] : ended) {
        listener->active = false;
        QObject::disconnect(listener->destroyedConnection);
    }
}

ListenerRegistration ListenWatcher::listenDocument(const QString& path, QObject* context,
                                                   DocumentListener onChange, ListenErrorHandler onError) {
    ListenerRegistration registration =
        delivery_->listenDocument(path, context, std::move(onChange), std::move(onError));
    wake();
    return registration;
}

ListenerRegistration ListenWatcher::listenQuery(const QuerySpec& query, QObject* context,
                                                QueryListener onChange, ListenErrorHandler onError) {
    ListenerRegistration registration =
        delivery_->listenQuery(query, context, std::move(onChange), std::move(onError));
    wake();
    return registration;
}

}  // namespace quorvel
