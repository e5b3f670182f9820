#include "shared/store/sqlite_document_store.h"

#include "shared/store/document_codec.h"
#include "shared/store/document_mutation.h"
#include "shared/store/query_matcher.h"
#include "shared/store/sqlite_connection.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

namespace quorvel {

namespace {

// Each step takes the file from version i to i + 1.
constexpr const char* kMigrations[] = {
    "CREATE TABLE documents("
    "  id INTEGER PRIMARY KEY,"
    "  path TEXT NOT NULL UNIQUE,"
    "  parent TEXT NOT NULL,"
    "  collection_id TEXT NOT NULL,"
    "  data BLOB NOT NULL);"
    "CREATE INDEX documents_by_parent ON documents(parent, path);"
    "CREATE INDEX documents_by_collection ON documents(collection_id, path);"
    // Which documents each commit touched, read by every process's watcher; pruned to the recent past.
    "CREATE TABLE changes("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent TEXT NOT NULL,"
    "  path TEXT NOT NULL);",
};
static_assert(std::size(kMigrations) == SqliteDocumentStore::kSchemaVersion);

// How many change-log rows are kept; a watcher that falls further behind refreshes every live read.
constexpr qint64 kChangeLogKeep = 4096;
// How often the watcher looks for commits of other processes.
constexpr auto kPollInterval = std::chrono::milliseconds(25);

QString parentOf(const QString& documentPath) { return documentPath.section(QLatin1Char('/'), 0, -2); }
QString lastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

void migrate(SqliteConnection& connection) {
    if (connection.queryInt("PRAGMA user_version") == SqliteDocumentStore::kSchemaVersion) return;
    SqliteTransaction transaction(connection);
    const qint64 version = connection.queryInt("PRAGMA user_version");
    if (version > SqliteDocumentStore::kSchemaVersion) {
        throw StoreError(QStringLiteral("unavailable"),
                         QStringLiteral("The database file was written by a newer version (schema %1)").arg(version));
    }
    for (qint64 step = version; step < SqliteDocumentStore::kSchemaVersion; ++step) connection.exec(kMigrations[step]);
    connection.exec(QStringLiteral("PRAGMA user_version=%1").arg(SqliteDocumentStore::kSchemaVersion).toUtf8().constData());
    transaction.commit();
}

std::optional<ValueMap> loadDocument(SqliteConnection& connection, const QString& path) {
    SqliteStatement statement = connection.prepare("SELECT data FROM documents WHERE path=?1");
    statement.bind(1, path);
    if (!statement.step()) return std::nullopt;
    qsizetype size = 0;
    const char* bytes = statement.columnBlob(0, size);
    try {
        return DocumentCodec::decode(bytes, size);
    } catch (const StoreError& error) {
        throw StoreError(error.code(), QStringLiteral("%1 (%2)").arg(error.message(), path));
    }
}

DocumentSnapshot readDocument(SqliteConnection& connection, const QString& path) {
    std::optional<ValueMap> data = loadDocument(connection, path);
    return data ? DocumentSnapshot(path, true, std::move(*data)) : DocumentSnapshot(path, false, {});
}

QuerySnapshot readQuery(SqliteConnection& connection, const QuerySpec& spec) {
    const QueryMatcher matcher(spec);
    const bool plain = spec.filters.empty() && !spec.orderByDescending;
    SqliteStatement statement =
        spec.collectionGroup
            ? connection.prepare("SELECT path, data FROM documents WHERE collection_id=?1 ORDER BY path LIMIT ?2")
            : connection.prepare("SELECT path, data FROM documents WHERE parent=?1 ORDER BY path LIMIT ?2");
    statement.bind(1, spec.collectionPath).bind(2, plain && spec.limit ? qint64{*spec.limit} : qint64{-1});
    QuerySnapshot result;
    while (!matcher.stopsAtLimit(result.docs.size()) && statement.step()) {
        qsizetype size = 0;
        const char* bytes = statement.columnBlob(1, size);
        ValueMap data;
        try {
            data = DocumentCodec::decode(bytes, size);
        } catch (const StoreError& error) {
            qWarning().noquote() << "SqliteDocumentStore: skipping" << statement.columnText(0) << error.message();
            continue;
        }
        if (matcher.matches(data)) result.docs.emplace_back(statement.columnText(0), true, std::move(data));
    }
    matcher.finish(result.docs);
    return result;
}

// A live read that failed; delivered to the error handler once per distinct failure.
struct ListenFailure {
    QString code;
    QString message;
    bool operator==(const ListenFailure&) const = default;
};

using ListenResult = std::variant<std::monostate, DocumentSnapshot, QuerySnapshot, ListenFailure>;

// One live read. The delivery state is touched only by the watcher thread.
struct Listener {
    std::variant<QString, QuerySpec> target;  // document path or query
    QObject* context = nullptr;
    QMetaObject::Connection destroyedConnection;
    DocumentListener onDocument;
    QueryListener onQuery;
    ListenErrorHandler onError;
    std::atomic<bool> active{true};

    bool delivered = false;
    ListenResult last;

    bool isDocument() const { return std::holds_alternative<QString>(target); }
};

// What the commits since the watcher last looked touched.
struct ChangeSet {
    bool everything = false;
    std::set<QString> documents;
    std::set<QString> parents;
    std::set<QString> collectionIds;

    bool empty() const { return !everything && documents.empty(); }
    bool touches(const Listener& listener) const {
        if (everything) return true;
        if (const QString* path = std::get_if<QString>(&listener.target)) return documents.count(*path) > 0;
        const QuerySpec& spec = std::get<QuerySpec>(listener.target);
        return spec.collectionGroup ? collectionIds.count(spec.collectionPath) > 0
                                    : parents.count(spec.collectionPath) > 0;
    }
};

}  // namespace

struct SqliteDocumentStore::Impl {
    QString path;
    std::shared_ptr<Clock> clock;

    std::mutex writerMutex;
    std::unique_ptr<SqliteConnection> writer;

    std::mutex poolMutex;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders;

    std::mutex listenerMutex;
    std::map<quint64, std::shared_ptr<Listener>> listeners;
    std::vector<std::shared_ptr<Listener>> awaitingFirst;
    quint64 nextListenerId = 1;
    // Held while posting a delivery, and by a context's destruction, so nothing is posted to a dead object.
    std::mutex deliveryMutex;

    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakeRequested = false;
    bool stopRequested = false;
    std::unique_ptr<SqliteConnection> watcherConnection;
    std::thread watcher;

    // A reader connection borrowed from the pool for the length of one read.
    class Reader {
    public:
        explicit Reader(Impl& impl) : impl_(impl) {
            {
                std::lock_guard lock(impl_.poolMutex);
                if (!impl_.idleReaders.empty()) {
                    connection_ = std::move(impl_.idleReaders.back());
                    impl_.idleReaders.pop_back();
                }
            }
            if (!connection_) connection_ = std::make_unique<SqliteConnection>(impl_.path, false);
        }
        ~Reader() {
            std::lock_guard lock(impl_.poolMutex);
            impl_.idleReaders.push_back(std::move(connection_));
        }
        SqliteConnection& operator*() { return *connection_; }

    private:
        Impl& impl_;
        std::unique_ptr<SqliteConnection> connection_;
    };

    void wake() {
        {
            std::lock_guard lock(wakeMutex);
            wakeRequested = true;
        }
        wakeCondition.notify_one();
    }

    void shutdown() {
        {
            std::lock_guard lock(wakeMutex);
            stopRequested = true;
        }
        wakeCondition.notify_one();
        if (watcher.joinable()) watcher.join();
    }

    void commit(const std::vector<WriteOperation>& writes) {
        for (const WriteOperation& write : writes) DocumentMutation::validate(write);
        if (writes.empty()) return;
        {
            std::lock_guard lock(writerMutex);
            SqliteConnection& connection = *writer;
            SqliteTransaction transaction(connection);
            const Timestamp commitTime = clock->now();
            qint64 lastChange = 0;
            for (const WriteOperation& write : writes) {
                if (qint64 seq = applyWrite(connection, write, commitTime)) lastChange = seq;
            }
            if (lastChange > kChangeLogKeep) {
                connection.prepare("DELETE FROM changes WHERE seq<=?1").bind(1, lastChange - kChangeLogKeep).run();
            }
            transaction.commit();
        }
        wake();
    }

    // Returns the change-log entry written, or 0 when the write changed nothing.
    qint64 applyWrite(SqliteConnection& connection, const WriteOperation& write, Timestamp commitTime) {
        const QString parent = parentOf(write.documentPath);
        std::optional<ValueMap> existing;
        if (write.kind == WriteOperation::Kind::SetMerge || write.kind == WriteOperation::Kind::Update) {
            existing = loadDocument(connection, write.documentPath);
        }
        std::optional<ValueMap> result = DocumentMutation::apply(write, existing, commitTime);
        if (result) {
            connection
                .prepare("INSERT INTO documents(path, parent, collection_id, data) VALUES(?1, ?2, ?3, ?4) "
                         "ON CONFLICT(path) DO UPDATE SET data=excluded.data")
                .bind(1, write.documentPath)
                .bind(2, parent)
                .bind(3, lastSegment(parent))
                .bind(4, DocumentCodec::encode(*result))
                .run();
        } else {
            connection.prepare("DELETE FROM documents WHERE path=?1").bind(1, write.documentPath).run();
            if (sqlite3_changes(connection.handle()) == 0) return 0;
        }
        connection.prepare("INSERT INTO changes(parent, path) VALUES(?1, ?2)")
            .bind(1, parent)
            .bind(2, write.documentPath)
            .run();
        return sqlite3_last_insert_rowid(connection.handle());
    }

    ListenerRegistration addListener(std::shared_ptr<Impl> self, std::shared_ptr<Listener> listener) {
        if (!listener->context) {
            throw StoreError(QStringLiteral("invalid-argument"), QStringLiteral("A live read needs a context object"));
        }
        quint64 id = 0;
        {
            std::lock_guard lock(listenerMutex);
            id = nextListenerId++;
            listeners.emplace(id, listener);
            awaitingFirst.push_back(listener);
        }
        std::weak_ptr<Impl> weak = self;
        auto remover = [weak, id] {
            if (std::shared_ptr<Impl> impl = weak.lock()) impl->removeListener(id);
        };
        listener->destroyedConnection = QObject::connect(listener->context, &QObject::destroyed, remover);
        wake();
        return ListenerRegistration(remover);
    }

    void removeListener(quint64 id) {
        std::shared_ptr<Listener> listener;
        {
            std::lock_guard lock(listenerMutex);
            auto it = listeners.find(id);
            if (it == listeners.end()) return;
            listener = it->second;
            listeners.erase(it);
        }
        {
            std::lock_guard lock(deliveryMutex);
            listener->active = false;
        }
        QObject::disconnect(listener->destroyedConnection);
    }

    // Re-reads a live read and posts the result to its context when it differs from the last delivery.
    void refresh(SqliteConnection& connection, const std::shared_ptr<Listener>& listener) {
        ListenResult current;
        try {
            if (const QString* path = std::get_if<QString>(&listener->target)) {
                current = readDocument(connection, *path);
            } else {
                current = readQuery(connection, std::get<QuerySpec>(listener->target));
            }
        } catch (const StoreError& error) {
            if (error.code() == QLatin1String("unavailable")) throw;  // the file is busy: try again later
            current = ListenFailure{error.code(), error.message()};
        }
        if (listener->delivered && current == listener->last) return;
        listener->delivered = true;
        listener->last = current;
        post(listener, std::move(current));
    }

    void post(const std::shared_ptr<Listener>& listener, ListenResult result) {
        std::lock_guard lock(deliveryMutex);
        if (!listener->active) return;
        QPointer<QObject> context(listener->context);
        QMetaObject::invokeMethod(
            listener->context,
            [listener, context, result = std::move(result)] {
                if (!context || !listener->active) return;
                if (const auto* doc = std::get_if<DocumentSnapshot>(&result)) {
                    listener->onDocument(*doc);
                } else if (const auto* query = std::get_if<QuerySnapshot>(&result)) {
                    listener->onQuery(*query);
                } else if (const auto* failure = std::get_if<ListenFailure>(&result)) {
                    if (listener->onError) listener->onError(StoreError(failure->code, failure->message));
                }
            },
            Qt::QueuedConnection);
    }

    ChangeSet readChanges(SqliteConnection& connection, qint64& lastSeq) {
        ChangeSet changes;
        SqliteStatement statement = connection.prepare("SELECT seq, parent, path FROM changes WHERE seq>?1 ORDER BY seq");
        statement.bind(1, lastSeq);
        bool first = true;
        while (statement.step()) {
            const qint64 seq = statement.columnInt(0);
            // A gap means the log was pruned past what this watcher saw.
            if (first && seq != lastSeq + 1) changes.everything = true;
            first = false;
            lastSeq = seq;
            const QString parent = statement.columnText(1);
            changes.documents.insert(statement.columnText(2));
            changes.collectionIds.insert(lastSegment(parent));
            changes.parents.insert(parent);
        }
        return changes;
    }

    void watch() {
        SqliteConnection& connection = *watcherConnection;
        qint64 lastSeq = connection.queryInt("SELECT COALESCE(MAX(seq), 0) FROM changes");
        qint64 lastVersion = connection.queryInt("PRAGMA data_version");
        for (;;) {
            {
                std::unique_lock lock(wakeMutex);
                wakeCondition.wait_for(lock, kPollInterval, [this] { return wakeRequested || stopRequested; });
                if (stopRequested) return;
                wakeRequested = false;
            }
            try {
                std::vector<std::shared_ptr<Listener>> fresh;
                {
                    std::lock_guard lock(listenerMutex);
                    fresh.swap(awaitingFirst);
                }
                for (const auto& listener : fresh) {
                    if (listener->active) refresh(connection, listener);
                }
                const qint64 version = connection.queryInt("PRAGMA data_version");
                if (version == lastVersion) continue;
                ChangeSet changes = readChanges(connection, lastSeq);
                lastVersion = version;
                if (changes.empty()) continue;
                std::vector<std::shared_ptr<Listener>> touched;
                {
                    std::lock_guard lock(listenerMutex);
                    for (const auto& [id, listener] : listeners) {
                        if (changes.touches(*listener)) touched.push_back(listener);
                    }
                }
                for (const auto& listener : touched) {
                    if (listener->active) refresh(connection, listener);
                }
            } catch (const StoreError& error) {
                // The file was busy or failed for a moment; the next tick tries again.
                qWarning().noquote() << "SqliteDocumentStore watcher:" << error.what();
                lastVersion = -1;
            }
        }
    }
};

std::shared_ptr<SqliteDocumentStore> SqliteDocumentStore::open(const QString& path, std::shared_ptr<Clock> clock) {
    auto impl = std::make_shared<Impl>();
    impl->path = path;
    impl->clock = clock ? std::move(clock) : Clock::system();
    impl->writer = std::make_unique<SqliteConnection>(path, true);
    migrate(*impl->writer);
    impl->watcherConnection = std::make_unique<SqliteConnection>(path, false);
    impl->watcher = std::thread([raw = impl.get()] { raw->watch(); });
    return std::shared_ptr<SqliteDocumentStore>(new SqliteDocumentStore(std::move(impl)));
}

SqliteDocumentStore::SqliteDocumentStore(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

SqliteDocumentStore::~SqliteDocumentStore() { impl_->shutdown(); }

const QString& SqliteDocumentStore::filePath() const { return impl_->path; }

DocumentSnapshot SqliteDocumentStore::getDocument(const QString& path, Source) {
    validateDocumentPath(path);
    Impl::Reader reader(*impl_);
    return readDocument(*reader, path);
}

QuerySnapshot SqliteDocumentStore::runQuery(const QuerySpec& query, Source) {
    Impl::Reader reader(*impl_);
    return readQuery(*reader, query);
}

void SqliteDocumentStore::commit(const std::vector<WriteOperation>& writes) { impl_->commit(writes); }

ListenerRegistration SqliteDocumentStore::listenDocument(const QString& path, QObject* context,
                                                         DocumentListener onChange, ListenErrorHandler onError) {
    validateDocumentPath(path);
    auto listener = std::make_shared<Listener>();
    listener->target = path;
    listener->context = context;
    listener->onDocument = std::move(onChange);
    listener->onError = std::move(onError);
    return impl_->addListener(impl_, std::move(listener));
}

ListenerRegistration SqliteDocumentStore::listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                                      ListenErrorHandler onError) {
    QueryMatcher check(query);
    Q_UNUSED(check);
    auto listener = std::make_shared<Listener>();
    listener->target = query;
    listener->context = context;
    listener->onQuery = std::move(onChange);
    listener->onError = std::move(onError);
    return impl_->addListener(impl_, std::move(listener));
}

}  // namespace quorvel
