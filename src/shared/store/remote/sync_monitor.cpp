#include "shared/store/remote/sync_monitor.h"

#include <QDebug>
#include <QMetaObject>
#include <QMetaType>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace quorvel {

namespace {

SyncMonitor::State stateOf(const RemoteDocumentStore::Status& status) {
    SyncMonitor::State state;
    state.pending = status.pendingBatches;
    state.online = status.online;
    state.problem = status.problem;
    state.certificateChanged = status.certificateChanged;
    return state;
}

// Carries the store's reports from its worker thread to the monitor. The monitor cuts it off when it follows
// another store or goes away, so a late report from an old store never reaches it.
class Relay {
  public:
    Relay(SyncMonitor* monitor, quint64 generation) : monitor_(monitor), generation_(generation) {}

    template <typename Call>
    void post(Call call) {
        std::lock_guard lock(mutex_);
        if (!monitor_) return;
        // Posted while the monitor is known alive; Qt drops the event if the monitor is deleted before it
        // runs.
        QMetaObject::invokeMethod(
            monitor_,
            [call = std::move(call), generation = generation_, monitor = monitor_]() {
                call(monitor, generation);
            },
            Qt::QueuedConnection);
    }
    void cutOff() {
        std::lock_guard lock(mutex_);
        monitor_ = nullptr;
    }

  private:
    std::mutex mutex_;
    SyncMonitor* monitor_;
    quint64 generation_;
};

}  // namespace

struct SyncMonitor::Impl {
    // Written on the monitor's thread, read by reapply on a worker.
    mutable std::mutex storeMutex;
    std::shared_ptr<RemoteDocumentStore> store;
    std::shared_ptr<Relay> relay;
    quint64 generation = 0;
    State state;
    std::vector<RemoteDocumentStore::Rejection> undone;
    // Letting go of a store waits for its threads, and settling writes the cache: never on the UI thread.
    QThreadPool releaser;

    // The state as the store reported it, with the number of changes still listed.
    void setState(State next) {
        next.undone = static_cast<int>(undone.size());
        state = next;
    }
    bool lists(qint64 mutationId) const {
        return std::any_of(undone.begin(), undone.end(), [mutationId](const auto& rejection) {
            return rejection.mutationId == mutationId;
        });
    }
};

SyncMonitor::SyncMonitor(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {
    qRegisterMetaType<quorvel::SyncMonitor::State>("quorvel::SyncMonitor::State");
    qRegisterMetaType<quorvel::RemoteDocumentStore::Rejection>("quorvel::RemoteDocumentStore::Rejection");
}

SyncMonitor::~SyncMonitor() {
    detach();
    impl_->releaser.waitForDone();
}

void SyncMonitor::detach() {
    if (impl_->relay) impl_->relay->cutOff();
    impl_->relay.reset();
    std::shared_ptr<RemoteDocumentStore> old;
    {
        std::lock_guard lock(impl_->storeMutex);
        old = std::move(impl_->store);
        impl_->store.reset();
    }
    if (old) {
        old->setStatusHandler({});
        old->setRejectionHandler({});
        old->setGroupsChangedHandler({});
        impl_->releaser.start([old]() mutable { old.reset(); });
    }
    impl_->undone.clear();
    ++impl_->generation;
}

void SyncMonitor::tryNow() {
    std::shared_ptr<RemoteDocumentStore> store;
    {
        std::lock_guard lock(impl_->storeMutex);
        store = impl_->store;
    }
    if (store) store->syncNow();
}

void SyncMonitor::attach(std::shared_ptr<RemoteDocumentStore> store) {
    detach();
    if (!store) {
        impl_->setState(State{});
        emit stateChanged(impl_->state);
        return;
    }
    {
        std::lock_guard lock(impl_->storeMutex);
        impl_->store = store;
    }
    auto relay = std::make_shared<Relay>(this, impl_->generation);
    impl_->relay = relay;
    store->setStatusHandler([relay](const RemoteDocumentStore::Status& status) {
        const State state = stateOf(status);
        relay->post([state](SyncMonitor* monitor, quint64 generation) {
            if (generation != monitor->impl_->generation) return;
            monitor->impl_->setState(state);
            emit monitor->stateChanged(monitor->impl_->state);
        });
    });
    store->setRejectionHandler([relay](const RemoteDocumentStore::Rejection& rejection) {
        relay->post([rejection](SyncMonitor* monitor, quint64 generation) {
            if (generation != monitor->impl_->generation) return;
            Impl& impl = *monitor->impl_;
            if (!impl.lists(rejection.mutationId)) impl.undone.push_back(rejection);
            impl.setState(impl.state);
            emit monitor->rejected(rejection);
            emit monitor->stateChanged(impl.state);
        });
    });
    store->setGroupsChangedHandler([relay](const QStringList& groupIds) {
        relay->post([groupIds](SyncMonitor* monitor, quint64 generation) {
            if (generation != monitor->impl_->generation) return;
            emit monitor->groupsChanged(groupIds);
        });
    });
    // Read after the handlers are in place, so no change between the two is missed (a rejection reported
    // meanwhile is listed once).
    for (RemoteDocumentStore::Rejection& rejection : store->openRejections()) {
        if (!impl_->lists(rejection.mutationId)) impl_->undone.push_back(std::move(rejection));
    }
    impl_->setState(stateOf(store->status()));
    emit stateChanged(impl_->state);
}

SyncMonitor::State SyncMonitor::state() const { return impl_->state; }

const std::vector<RemoteDocumentStore::Rejection>& SyncMonitor::undoneChanges() const {
    return impl_->undone;
}

void SyncMonitor::settle(qint64 mutationId) {
    if (!impl_->lists(mutationId)) return;
    std::erase_if(impl_->undone, [mutationId](const RemoteDocumentStore::Rejection& rejection) {
        return rejection.mutationId == mutationId;
    });
    impl_->setState(impl_->state);
    emit stateChanged(impl_->state);
    std::shared_ptr<RemoteDocumentStore> store;
    {
        std::lock_guard lock(impl_->storeMutex);
        store = impl_->store;
    }
    if (!store) return;
    impl_->releaser.start([store, mutationId] {
        try {
            store->settleRejection(mutationId);
        } catch (const std::exception& error) {
            // Listed again at the next start: nothing is lost.
            qWarning() << "SyncMonitor: could not settle batch" << mutationId << error.what();
        }
    });
}

void SyncMonitor::reapply(const RemoteDocumentStore::Rejection& rejection) {
    // Called on a worker thread: take the store once, it may be replaced meanwhile on the UI thread.
    std::shared_ptr<RemoteDocumentStore> store;
    {
        std::lock_guard lock(impl_->storeMutex);
        store = impl_->store;
    }
    if (!store) {
        throw StoreError(QStringLiteral("unauthenticated"),
                         QStringLiteral("Nobody is signed in to the server"));
    }
    reapplyOn(*store, rejection);
}

void SyncMonitor::reapplyOn(RemoteDocumentStore& store, const RemoteDocumentStore::Rejection& rejection) {
    // Bring the server's copies up to date first, so the batch names the versions it now builds on. Offline,
    // it is queued on what the cache knows and goes out later.
    try {
        store.pullNow();
    } catch (const StoreError& error) {
        if (error.code() != QLatin1String("unavailable")) throw;
    }
    store.commit(rebuiltOnCurrent(rejection.writes, store));
}

namespace {

// "groups/g/expenses/e" for "groups/g/expenses/e/splits/s"; empty for any other path.
QString expenseOfSplit(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() != 6 || parts[0] != QLatin1String("groups") || parts[2] != QLatin1String("expenses") ||
        parts[4] != QLatin1String("splits"))
        return {};
    return parts.mid(0, 4).join(QLatin1Char('/'));
}

// The documents the batch sets or updates.
QSet<QString> writtenDocuments(const std::vector<WriteOperation>& writes) {
    QSet<QString> written;
    for (const WriteOperation& write : writes)
        if (write.kind != WriteOperation::Kind::Delete) written.insert(write.documentPath);
    return written;
}

}  // namespace

std::vector<WriteOperation> SyncMonitor::rebuiltOnCurrent(const std::vector<WriteOperation>& writes,
                                                          DocumentDatabase& current) {
    // An edit of an expense replaces its splits: it deleted the splits it knew of. On top of the other
    // change, the splits to replace are the ones there now; the batch's own new splits follow.
    const QSet<QString> written = writtenDocuments(writes);
    std::vector<WriteOperation> rebuilt;
    QSet<QString> replaced;
    for (const WriteOperation& write : writes) {
        const QString expense =
            write.kind == WriteOperation::Kind::Delete ? expenseOfSplit(write.documentPath) : QString();
        if (expense.isEmpty()) {
            rebuilt.push_back(write);
            continue;
        }
        if (replaced.contains(expense)) continue;
        replaced.insert(expense);
        for (const DocumentSnapshot& split :
             current.collection(expense + QStringLiteral("/splits")).get().docs) {
            if (!written.contains(split.path()))
                rebuilt.push_back(WriteOperation{WriteOperation::Kind::Delete, split.path(), {}});
        }
    }
    return rebuilt;
}

bool SyncMonitor::canReapply(const RemoteDocumentStore::Rejection& rejection) {
    if (rejection.code != QLatin1String("failed-precondition")) return false;
    // A delete can be written again only as part of an expense's edit: its old splits make way for new ones.
    // Any other delete (the expense itself, a payment) was refused for good.
    const QSet<QString> written = writtenDocuments(rejection.writes);
    for (const WriteOperation& write : rejection.writes) {
        if (write.kind != WriteOperation::Kind::Delete) continue;
        const QString expense = expenseOfSplit(write.documentPath);
        if (expense.isEmpty() || !written.contains(expense)) return false;
    }
    return !rejection.writes.empty();
}

}  // namespace quorvel
