#include "shared/store/change_watcher.h"

#include "shared/store/document_rows.h"
#include "shared/store/sqlite_connection.h"

#include <QDebug>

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

// What the commits since the last look touched.
struct ChangeWatcher::ChangeSet {
    bool everything = false;
    std::set<QString> documents;
    std::set<QString> parents;
    std::set<QString> collectionIds;

    bool touches(const ListenDelivery::Target& target) const {
        if (everything) return true;
        if (const QString* path = std::get_if<QString>(&target)) return documents.count(*path) > 0;
        const QuerySpec& spec = std::get<QuerySpec>(target);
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
    delivery_->endAll();
}

void ChangeWatcher::committed() {
    if (delivery_->hasListeners()) wake();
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
        if (!delivery_->hasListeners()) {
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
        if (!delivery_->hasListeners()) continue;
        // Otherwise a reported write, a settling look or the slow safety look.
        if (!outcome.fileTouched && !outcome.fileWritten && settling) ++settleStep_;
        return true;
    }
}

bool ChangeWatcher::look() {
    const auto reader = [this](const ListenDelivery::Target& target, bool first) {
        return read(target, first);
    };
    for (const auto& listener : delivery_->takeNew()) delivery_->refresh(listener, reader);

    const qint64 version = connection_->queryInt("PRAGMA data_version");
    if (version == lastVersion_ && !refreshAll_) return false;
    ChangeSet changes = readChanges();
    lastVersion_ = version;
    changes.everything = changes.everything || refreshAll_;
    refreshAll_ = false;

    const auto due =
        delivery_->touched([&](const ListenDelivery::Target& target) { return changes.touches(target); });
    for (const auto& listener : due) delivery_->refresh(listener, reader);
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

ListenResult ChangeWatcher::read(const ListenDelivery::Target& target, bool first) {
    if (const QString* path = std::get_if<QString>(&target))
        return DocumentRows::readDocument(*connection_, *path);
    const QuerySpec& query = std::get<QuerySpec>(target);
    if (first && prepareQuery_) prepareQuery_(query);
    return DocumentRows::readQuery(*connection_, query);
}

}  // namespace quorvel
