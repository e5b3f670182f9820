#include "shared/store/change_watcher.h"

#include "shared/store/document_rows.h"
#include "shared/store/listen_delivery.h"
#include "shared/store/query_matcher.h"
#include "shared/store/sqlite_connection.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <set>

namespace quorvel {

namespace {

// Delays of the looks after a reported write that did not show a new commit yet: a writer's last write
// comes before its sync, and the commit shows only after that (about 0.5 s in all).
constexpr std::chrono::milliseconds kSettleDelays[] = {
    std::chrono::milliseconds(2),   std::chrono::milliseconds(4),  std::chrono::milliseconds(8),
    std::chrono::milliseconds(16),  std::chrono::milliseconds(32), std::chrono::milliseconds(64),
    std::chrono::milliseconds(128), std::chrono::milliseconds(256)};

QString lastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

}  // namespace

struct ChangeWatcher::Listener {
    quint64 id = 0;
    Target target;
    QObject* context = nullptr;
    QMetaObject::Connection destroyedConnection;
    DocumentListener onDocument;
    QueryListener onQuery;
    ListenErrorHandler onError;
    std::atomic<bool> active{true};

    // Touched only by the watcher thread.
    std::shared_ptr<const ListenResult> last;  // null until the first delivery
};

// What the commits since the last look touched.
struct ChangeWatcher::ChangeSet {
    bool everything = false;
    std::set<QString> documents;
    std::set<QString> parents;
    std::set<QString> collectionIds;

    bool touches(const Listener& listener) const {
        if (everything) return true;
        if (const QString* path = std::get_if<QString>(&listener.target)) return documents.count(*path) > 0;
        const QuerySpec& spec = std::get<QuerySpec>(listener.target);
        return spec.collectionGroup ? collectionIds.count(spec.collectionPath) > 0
                                    : parents.count(spec.collectionPath) > 0;
    }
};

std::shared_ptr<ChangeWatcher> ChangeWatcher::start(const QString& path,
                                                    std::chrono::milliseconds safetyCheckInterval,
                                                    QueryPreparer prepareQuery) {
    std::shared_ptr<ChangeWatcher> watcher(new ChangeWatcher(
        std::make_unique<SqliteConnection>(path, false), path, safetyCheckInterval, std::move(prepareQuery)));
    watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
    return watcher;
}

// Other processes' commits write the write-ahead log (and, in other journal modes, the file itself).
ChangeWatcher::ChangeWatcher(std::unique_ptr<SqliteConnection> connection, const QString& path,
                             std::chrono::milliseconds safetyCheckInterval, QueryPreparer prepareQuery)
    : connection_(std::move(connection)),
      prepareQuery_(std::move(prepareQuery)),
      safetyCheckInterval_(safetyCheckInterval),
      notifier_({path, path + QStringLiteral("-wal")}) {
    lastSeq_ = connection_->queryInt("SELECT COALESCE(MAX(seq), 0) FROM changes");
    lastVersion_ = connection_->queryInt("PRAGMA data_version");
}

ChangeWatcher::~ChangeWatcher() { stop(); }

void ChangeWatcher::stop() {
    stopRequested_ = true;
    notifier_.wake();
    if (thread_.joinable()) thread_.join();
    // Deliveries already queued are dropped too: nothing arrives from a closed store.
    std::map<quint64, std::shared_ptr<Listener>> ended;
    {
        std::lock_guard lock(listenerMutex_);
        ended.swap(listeners_);
        hasListeners_ = false;
    }
    std::lock_guard lock(deliveryMutex_);
    for (const auto& [id, listener] : ended) {
        listener->active = false;
        QObject::disconnect(listener->destroyedConnection);
    }
}

ListenerRegistration ChangeWatcher::listenDocument(const QString& path, QObject* context,
                                                   DocumentListener onChange, ListenErrorHandler onError) {
    validateDocumentPath(path);
    auto listener = std::make_shared<Listener>();
    listener->target = path;
    listener->context = context;
    listener->onDocument = std::move(onChange);
    listener->onError = std::move(onError);
    return add(std::move(listener));
}

ListenerRegistration ChangeWatcher::listenQuery(const QuerySpec& query, QObject* context,
                                                QueryListener onChange, ListenErrorHandler onError) {
    static_cast<void>(QueryMatcher(query));  // refuses a malformed query now, not on the watcher thread
    auto listener = std::make_shared<Listener>();
    listener->target = query;
    listener->context = context;
    listener->onQuery = std::move(onChange);
    listener->onError = std::move(onError);
    return add(std::move(listener));
}

void ChangeWatcher::committed() {
    if (hasListeners_) wake();
}

ListenerRegistration ChangeWatcher::add(std::shared_ptr<Listener> listener) {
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
    std::weak_ptr<ChangeWatcher> weak = weak_from_this();
    auto remover = [weak, id = listener->id] {
        if (std::shared_ptr<ChangeWatcher> watcher = weak.lock()) watcher->remove(id);
    };
    listener->destroyedConnection = QObject::connect(listener->context, &QObject::destroyed, remover);
    wake();
    return ListenerRegistration(remover);
}

void ChangeWatcher::remove(quint64 id) {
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

void ChangeWatcher::wake() {
    wakeRequested_ = true;
    notifier_.wake();
}

void ChangeWatcher::run() {
    while (waitForWork()) {
        // Looks that follow a reported write run their course even when one of them finds a commit: the
        // writes may belong to a later commit too (a writer's next one, or another writer's).
        try {
            look();
        } catch (const StoreError& error) {
            // The file was busy or failed for a moment: look at everything again soon.
            qWarning().noquote() << "SqliteDocumentStore watcher:" << error.what();
            refreshAll_ = true;
            if (settleStep_ < 0) settleStep_ = 0;
        }
    }
}

// Sleeps until this process commits or adds a live read, another process writes the file, or a look is due;
// false once stopped.
bool ChangeWatcher::waitForWork() {
    for (;;) {
        if (stopRequested_) return false;
        if (wakeRequested_.exchange(false)) return true;
        std::chrono::milliseconds timeout(-1);
        const bool settling = settleStep_ >= 0 && settleStep_ < static_cast<int>(std::size(kSettleDelays));
        if (!hasListeners_) {
            settleStep_ = -1;
        } else if (settling) {
            timeout = kSettleDelays[settleStep_];
        } else {
            timeout = safetyCheckInterval_;
        }
        const FileChangeNotifier::Outcome outcome = notifier_.wait(timeout);
        ++wakeUps_;
        if (stopRequested_) return false;
        // A write may be part of a commit still to be synced: look now and again shortly. A touch alone is
        // mostly a writer of this program telling that its commit is done, so one look finds it; SQLite
        // changes the logs' owner at times too, so a touch never ends looks already under way.
        if (outcome.fileWritten) settleStep_ = 0;
        if (outcome.woken) {
            wakeRequested_ = false;
            return true;
        }
        if (!hasListeners_) continue;
        // Otherwise a reported write, a settling look or the slow safety look.
        if (!outcome.fileTouched && !outcome.fileWritten && settling) ++settleStep_;
        return true;
    }
}

bool ChangeWatcher::look() {
    std::vector<std::shared_ptr<Listener>> due;
    {
        std::lock_guard lock(listenerMutex_);
        due.swap(awaitingFirst_);
    }
    for (const auto& listener : due) refresh(listener);

    const qint64 version = connection_->queryInt("PRAGMA data_version");
    if (version == lastVersion_ && !refreshAll_) return false;
    ChangeSet changes = readChanges();
    lastVersion_ = version;
    changes.everything = changes.everything || refreshAll_;
    refreshAll_ = false;

    due.clear();
    {
        std::lock_guard lock(listenerMutex_);
        for (const auto& [id, listener] : listeners_) {
            if (changes.touches(*listener)) due.push_back(listener);
        }
    }
    for (const auto& listener : due) refresh(listener);
    return true;
}

ChangeWatcher::ChangeSet ChangeWatcher::readChanges() {
    ChangeSet changes;
    SqliteStatement statement =
        connection_->prepare("SELECT seq, parent, path FROM changes WHERE seq>?1 ORDER BY seq");
    statement.bind(1, lastSeq_);
    bool first = true;
    while (statement.step()) {
        const qint64 seq = statement.columnInt(0);
        // A gap means the log was pruned past what was seen here.
        if (first && seq != lastSeq_ + 1) changes.everything = true;
        first = false;
        lastSeq_ = seq;
        const QString parent = statement.columnText(1);
        changes.documents.insert(statement.columnText(2));
        changes.collectionIds.insert(lastSegment(parent));
        changes.parents.insert(parent);
    }
    return changes;
}

void ChangeWatcher::refresh(const std::shared_ptr<Listener>& listener) {
    if (!listener->active) return;
    if (!listener->last && prepareQuery_) {
        if (const QuerySpec* query = std::get_if<QuerySpec>(&listener->target)) prepareQuery_(*query);
    }
    ListenResult current;
    try {
        if (const QString* path = std::get_if<QString>(&listener->target)) {
            current = DocumentRows::readDocument(*connection_, *path);
        } else {
            current = DocumentRows::readQuery(*connection_, std::get<QuerySpec>(listener->target));
        }
    } catch (const StoreError& error) {
        if (error.code() == QLatin1String("unavailable")) throw;  // the file is busy: not the read's fault
        current = ListenFailure{error.code(), error.message()};
    }
    if (listener->last && current == *listener->last) return;
    listener->last = std::make_shared<const ListenResult>(std::move(current));
    post(listener);
}

void ChangeWatcher::post(const std::shared_ptr<Listener>& listener) {
    postListenResult(deliveryMutex_, listener);
}

}  // namespace quorvel
