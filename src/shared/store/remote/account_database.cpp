/*
 * Passes reads, writes and live listeners on to whichever database is the current target, and
 * answers with an "unauthenticated" error while there is none. One-shot calls fetch the target
 * through require() and run without the lock. Live reads go through follow(), which records them
 * in the state behind `shared_`, where one mutex guards both the target and the listeners.
 * setTarget() and the destructor take the whole list out under that mutex and end the reads after
 * releasing it.
 */
#include "shared/store/remote/account_database.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>

namespace quorvel {

namespace {

StoreError signedOut() {
    return StoreError(QStringLiteral("unauthenticated"),
                      QStringLiteral("Sign in to read and write your groups"));
}

// Delivers an error on the context's thread, unless the listener was removed before it arrives.
void reportLater(QObject* context, const std::shared_ptr<std::atomic<bool>>& live,
                 const ListenErrorHandler& onError, const StoreError& error) {
    // Without a context there is no thread to deliver on, so the error is dropped.
    if (!context || !onError) return;
    QPointer<QObject> guard(context);
    // Queued even when the caller is already on the context's thread, so the handler does not run
    // inside follow() or setTarget().
    QMetaObject::invokeMethod(
        context,
        [guard, live, onError, error] {
            if (guard && live->load()) onError(error);
        },
        Qt::QueuedConnection);
}

}  // namespace

// Shared by the list of listeners and the registration handed to the caller. `live` has its own
// shared pointer because a queued error report checks it and may outlast the listener. Whoever
// takes the entry off the list is the one to end `inner`.
struct AccountDatabase::Listener {
    QPointer<QObject> context;
    ListenErrorHandler onError;
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
    ListenerRegistration inner;
};

AccountDatabase::AccountDatabase() : shared_(std::make_shared<Shared>()) {}

// Ends the remaining reads silently; unlike setTarget(), it sends their handlers no error.
AccountDatabase::~AccountDatabase() {
    std::map<quint64, std::shared_ptr<Listener>> ended;
    {
        std::lock_guard lock(shared_->mutex);
        ended.swap(shared_->listeners);
        shared_->target.reset();
    }
    for (auto& [id, listener] : ended) {
        listener->live->store(false);
        listener->inner.remove();
    }
}

void AccountDatabase::setTarget(std::shared_ptr<DocumentDatabase> target) {
    std::map<quint64, std::shared_ptr<Listener>> ended;
    std::shared_ptr<DocumentDatabase> previous;
    {
        std::lock_guard lock(shared_->mutex);
        // Setting the same target again leaves the running live reads untouched.
        if (target == shared_->target) return;
        // Holds the old database until the function returns, so that if this was the last
        // reference it is destroyed after its reads have ended and outside the lock.
        previous = std::move(shared_->target);
        shared_->target = std::move(target);
        ended.swap(shared_->listeners);
    }
    // The old account's reads stop before anything else happens; their screens hear why.
    for (auto& [id, listener] : ended) {
        // `live` stays true here so that the error can get through; a caller that removes its
        // registration first still silences it. Reads are not restarted on the new target, so the
        // screens must listen again.
        listener->inner.remove();
        reportLater(listener->context.data(), listener->live, listener->onError, signedOut());
    }
}

std::shared_ptr<DocumentDatabase> AccountDatabase::target() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->target;
}

int AccountDatabase::liveListenerCount() const {
    std::lock_guard lock(shared_->mutex);
    return static_cast<int>(shared_->listeners.size());
}

// Hands out a shared pointer, so a call in progress keeps its database alive and finishes on it
// even if setTarget() switches meanwhile.
std::shared_ptr<DocumentDatabase> AccountDatabase::require() const {
    std::shared_ptr<DocumentDatabase> target = this->target();
    if (!target) throw signedOut();
    return target;
}

DocumentSnapshot AccountDatabase::getDocument(const QString& path, Source source) {
    return require()->getDocument(path, source);
}

QuerySnapshot AccountDatabase::runQuery(const QuerySpec& query, Source source) {
    return require()->runQuery(query, source);
}

void AccountDatabase::commit(const std::vector<WriteOperation>& writes) { require()->commit(writes); }

// If `start` throws, nothing has been recorded and the exception reaches the caller.
ListenerRegistration AccountDatabase::follow(
    QObject* context, ListenErrorHandler onError,
    const std::function<ListenerRegistration(DocumentDatabase&)>& start) {
    auto listener = std::make_shared<Listener>();
    listener->context = context;
    listener->onError = std::move(onError);
    std::shared_ptr<DocumentDatabase> target;
    quint64 id = 0;
    {
        std::lock_guard lock(shared_->mutex);
        target = shared_->target;
        if (target) {
            // Started under the lock, so a switch of account cannot slip between reading the target and
            // recording the listener.
            listener->inner = start(*target);
            id = shared_->nextListener++;
            shared_->listeners.emplace(id, listener);
        }
    }
    // Being signed out does not throw here as it does for one-shot reads: the caller gets a
    // registration as usual and the error arrives later.
    if (!target) reportLater(context, listener->live, listener->onError, signedOut());
    // Held weakly, so a registration may be removed after this object is gone; `inner` then stays
    // empty, the destructor having ended the read.
    std::weak_ptr<Shared> registry = shared_;
    return ListenerRegistration([registry, id, listener] {
        // Cleared first, so an error already queued by setTarget() is no longer delivered.
        listener->live->store(false);
        ListenerRegistration inner;
        if (auto shared = registry.lock()) {
            std::lock_guard lock(shared->mutex);
            // Still recorded: ours to end. Otherwise a switch of account already ended it.
            if (shared->listeners.erase(id) == 1) inner = std::move(listener->inner);
        }
        // Outside the lock: ending a read may wait for a delivery in progress.
        inner.remove();
    });
}

ListenerRegistration AccountDatabase::listenDocument(const QString& path, QObject* context,
                                                     DocumentListener onChange, ListenErrorHandler onError) {
    validateDocumentPath(path);
    // Copied before `onError` is moved away below: the target reports its own errors through this
    // copy, follow() the signed-out error through the other.
    ListenErrorHandler forInner = onError;
    return follow(context, std::move(onError), [&](DocumentDatabase& target) {
        return target.listenDocument(path, context, onChange, forInner);
    });
}

ListenerRegistration AccountDatabase::listenQuery(const QuerySpec& query, QObject* context,
                                                  QueryListener onChange, ListenErrorHandler onError) {
    ListenErrorHandler forInner = onError;
    return follow(context, std::move(onError), [&](DocumentDatabase& target) {
        return target.listenQuery(query, context, onChange, forInner);
    });
}

std::size_t AccountDatabase::readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                                const PartDone& partDone) {
    return require()->readCollectionTree(collectionPath, startPart, partDone);
}

std::size_t AccountDatabase::readCollection(const QString& collectionPath, const RowReader& read) {
    return require()->readCollection(collectionPath, read);
}

}  // namespace quorvel
