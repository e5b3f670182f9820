/*
 * Keeps one local document store open for the signed-in account and points the database and sync
 * monitor at it. The authentication service reports each user id and token to follow, which renews
 * the token, swaps stores or closes the current one through retire. mutex_ guards the store and
 * its user id, since reports and currentStore calls may come from different threads.
 */
#include "app/remote_account_binding.h"

#include <QDebug>
#include <QDir>
#include <QMetaObject>

namespace quorvel {

std::shared_ptr<RemoteAccountBinding> RemoteAccountBinding::bind(
    std::shared_ptr<RemoteEndpoint> endpoint, const std::shared_ptr<RemoteAuthService>& auth,
    std::shared_ptr<AccountDatabase> database, SyncMonitor* monitor, Options options) {
    std::shared_ptr<RemoteAccountBinding> binding(new RemoteAccountBinding());
    binding->endpoint_ = std::move(endpoint);
    binding->auth_ = auth;
    binding->database_ = std::move(database);
    binding->monitor_ = monitor;
    if (!options.clock) options.clock = Clock::system();
    binding->options_ = std::move(options);
    // One thread closes retired stores one after another, in the order they were retired.
    binding->closer_.setMaxThreadCount(1);
    auth->setTokenHandler(
        [binding](const QString& uid, const QString& token) { binding->follow(uid, token); });
    // Read after the handler is set, so a sign-in between the two steps is not missed. Hearing of
    // the same session twice merely sets its token again.
    if (const auto session = auth->session()) binding->follow(session->uid, session->token);
    return binding;
}

RemoteAccountBinding::~RemoteAccountBinding() {
    {
        std::lock_guard lock(mutex_);
        retire();
    }
    // Waits outside the lock until the closing tasks have run.
    closer_.waitForDone();
}

std::shared_ptr<RemoteDocumentStore> RemoteAccountBinding::currentStore() const {
    std::lock_guard lock(mutex_);
    return store_;
}

void RemoteAccountBinding::follow(const QString& uid, const QString& token) {
    std::lock_guard lock(mutex_);
    if (uid.isEmpty() || token.isEmpty()) {
        retire();
        return;
    }
    // A renewed token for the same account keeps the store and its unsent changes open.
    if (store_ && uid_ == uid) {
        store_->setSessionToken(token);
        return;
    }
    // Goes before opening the new store, so a failed open leaves no database rather than the
    // previous account's.
    retire();
    const QString path =
        QDir(options_.cacheDirectory).filePath(RemoteDocumentStore::cacheFileName(endpoint_->baseUrl(), uid));
    std::shared_ptr<RemoteDocumentStore> store;
    try {
        store = RemoteDocumentStore::open(path, endpoint_, {uid, token}, options_.clock, options_.store);
    } catch (const std::exception& error) {
        // Without a cache the account has no database: its screens report "unauthenticated" reads.
        qWarning().noquote() << "The account's local copy cannot be opened:" << error.what();
        // store_ stays empty here, so the next token for this account tries to open the cache
        // again.
        return;
    }
    std::weak_ptr<RemoteAuthService> auth = auth_;
    // The weak reference keeps the store from holding the authentication service alive; once the
    // service is gone, the refresher answers with an empty token.
    store->setSessionRefresher([auth, uid](const QString& stale) {
        const std::shared_ptr<RemoteAuthService> service = auth.lock();
        if (!service) return QString();
        const QString token = service->refreshSession(stale);
        // Only this account's token: a store that is being closed while someone else signs in must never
        // send its queue with the next user's session.
        const auto session = service->session();
        return session && session->uid == uid && session->token == token ? token : QString();
    });
    uid_ = uid;
    store_ = store;
    database_->setTarget(store);
    if (SyncMonitor* monitor = monitor_.data()) {
        QPointer<SyncMonitor> guard(monitor);
        // Queued to the monitor's own thread, because follow may run on another. The lambda holds
        // the store until it is attached.
        QMetaObject::invokeMethod(
            monitor,
            [guard, store] {
                if (guard) guard->attach(store);
            },
            Qt::QueuedConnection);
    }
}

// The caller must hold mutex_. Without an open store it does nothing, so repeated sign-outs are
// harmless.
void RemoteAccountBinding::retire() {
    if (!store_) return;
    std::shared_ptr<RemoteDocumentStore> store = std::move(store_);
    store_.reset();
    uid_.clear();
    // Cleared first, so a store on its way out cannot ask for another token.
    store->setSessionRefresher({});
    database_->setTarget(nullptr);
    if (SyncMonitor* monitor = monitor_.data()) {
        QPointer<SyncMonitor> guard(monitor);
        QMetaObject::invokeMethod(
            monitor,
            [guard] {
                if (guard) guard->attach(nullptr);
            },
            Qt::QueuedConnection);
    }
    // Drops this reference on the closer thread; if it is the last one, the closing work does not
    // hold up the caller, who has the lock.
    closer_.start([store]() mutable { store.reset(); });
}

}  // namespace quorvel
