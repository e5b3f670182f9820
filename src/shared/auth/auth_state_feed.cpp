/*
 * Keeps the latest user and the list of subscribers in one block guarded by a mutex, and posts
 * each state to the subscribers' threads. subscribe queues the current state and then joins the
 * list; publish replaces the state and queues it to the whole list. Registrations and context
 * handlers hold the block only weakly, so they may outlive the feed and then do nothing.
 */
#include "shared/auth/auth_state_feed.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>

namespace quorvel {

namespace {

struct Subscriber {
    quint64 id = 0;
    QObject* context = nullptr;
    AuthStateListener listener;
    // Shared with deliveries already queued, so that clearing it also silences events that can no
    // longer be taken back.
    std::shared_ptr<std::atomic<bool>> active;
    QMetaObject::Connection contextDestroyed;
};

void deliver(const Subscriber& subscriber, const std::optional<AuthUser>& user) {
    // Queuing means the listener runs from the context's event loop and not under the feed's
    // mutex, so it may itself subscribe or publish. The lambda owns copies of the listener and
    // user, since the subscriber may be erased before it runs.
    QMetaObject::invokeMethod(
        subscriber.context,
        [listener = subscriber.listener, active = subscriber.active, user] {
            if (active->load()) listener(user);
        },
        Qt::QueuedConnection);
}

}  // namespace

struct AuthStateFeed::Shared {
    std::mutex mutex;
    std::optional<AuthUser> current;
    quint64 nextId = 1;
    std::vector<Subscriber> subscribers;

    // The caller must hold the mutex. An id that is already gone is ignored, as when a
    // registration ends after its context was destroyed.
    void removeLocked(quint64 id) {
        for (auto it = subscribers.begin(); it != subscribers.end(); ++it) {
            if (it->id == id) {
                it->active->store(false);
                QObject::disconnect(it->contextDestroyed);
                subscribers.erase(it);
                return;
            }
        }
    }
};

AuthStateFeed::AuthStateFeed(std::optional<AuthUser> initial) : shared_(std::make_shared<Shared>()) {
    shared_->current = std::move(initial);
}

AuthStateFeed::~AuthStateFeed() {
    std::lock_guard lock(shared_->mutex);
    for (Subscriber& subscriber : shared_->subscribers) {
        // Deliveries still waiting in event queues find the flag cleared and skip the listener.
        subscriber.active->store(false);
        QObject::disconnect(subscriber.contextDestroyed);
    }
    shared_->subscribers.clear();
}

ListenerRegistration AuthStateFeed::subscribe(QObject* context, AuthStateListener listener) {
    if (!context || !listener) return {};
    std::lock_guard lock(shared_->mutex);
    Subscriber subscriber;
    subscriber.id = shared_->nextId++;
    subscriber.context = context;
    subscriber.listener = std::move(listener);
    subscriber.active = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<Shared> weak = shared_;
    const quint64 id = subscriber.id;
    // Runs while the context is being destroyed, before its pending events are dropped, so nothing is
    // posted to it afterwards.
    subscriber.contextDestroyed = QObject::connect(
        context, &QObject::destroyed, context,
        [weak, id] {
            if (auto shared = weak.lock()) {
                std::lock_guard lock(shared->mutex);
                shared->removeLocked(id);
            }
        },
        Qt::DirectConnection);
    // Queued under the same lock that adds the subscriber, so no publish can fall in between: the
    // first delivery is the current state, and later changes follow without a gap or a repeat.
    deliver(subscriber, shared_->current);
    shared_->subscribers.push_back(std::move(subscriber));
    return ListenerRegistration([weak, id] {
        if (auto shared = weak.lock()) {
            std::lock_guard lock(shared->mutex);
            shared->removeLocked(id);
        }
    });
}

void AuthStateFeed::publish(const std::optional<AuthUser>& user) {
    // Held across the whole loop so that concurrent publishes reach the subscribers in one order.
    // The user is not compared with the previous one; publishing the same state twice delivers it
    // twice.
    std::lock_guard lock(shared_->mutex);
    shared_->current = user;
    for (const Subscriber& subscriber : shared_->subscribers) deliver(subscriber, user);
}

}  // namespace quorvel
