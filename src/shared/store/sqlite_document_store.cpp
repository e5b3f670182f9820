#include "shared/store/sqlite_document_store.h"

#include "shared/store/change_watcher.h"
#include "shared/store/document_codec.h"
#include "shared/store/document_mutation.h"
#include "shared/store/document_rows.h"
#include "shared/store/sqlite_connection.h"

#include <sqlite3.h>

#include <mutex>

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
    // Which documents each commit touched, read by every process's ChangeWatcher; pruned to the recent past.
    // Pruning always keeps the newest row, so seq keeps growing without AUTOINCREMENT.
    "CREATE TABLE changes("
    "  seq INTEGER PRIMARY KEY,"
    "  parent TEXT NOT NULL,"
    "  path TEXT NOT NULL);",
};
static_assert(std::size(kMigrations) == SqliteDocumentStore::kSchemaVersion);

// How many change-log rows are kept; a watcher that falls further behind refreshes every live read.
constexpr qint64 kChangeLogKeep = 4096;
constexpr int kPruneEvery = 64;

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

}  // namespace

struct SqliteDocumentStore::Impl {
    QString path;
    std::shared_ptr<Clock> clock;

    std::mutex writerMutex;
    std::unique_ptr<SqliteConnection> writer;
    int commitsSincePrune = 0;

    std::mutex poolMutex;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders;

    std::shared_ptr<ChangeWatcher> watcher;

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
            // Pruning now and then keeps the common commit to the pages it must touch.
            if (lastChange > kChangeLogKeep && ++commitsSincePrune >= kPruneEvery) {
                commitsSincePrune = 0;
                connection.prepare("DELETE FROM changes WHERE seq<=?1").bind(1, lastChange - kChangeLogKeep).run();
            }
            transaction.commit();
        }
        watcher->committed();
    }

    // Returns the change-log entry written, or 0 when the write changed nothing.
    qint64 applyWrite(SqliteConnection& connection, const WriteOperation& write, Timestamp commitTime) {
        const QString parent = parentOf(write.documentPath);
        std::optional<ValueMap> existing;
        if (write.kind == WriteOperation::Kind::SetMerge || write.kind == WriteOperation::Kind::Update) {
            existing = DocumentRows::load(connection, write.documentPath);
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
};

std::shared_ptr<SqliteDocumentStore> SqliteDocumentStore::open(const QString& path, std::shared_ptr<Clock> clock) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->clock = clock ? std::move(clock) : Clock::system();
    impl->writer = std::make_unique<SqliteConnection>(path, true);
    migrate(*impl->writer);
    impl->watcher = ChangeWatcher::start(path);
    return std::shared_ptr<SqliteDocumentStore>(new SqliteDocumentStore(std::move(impl)));
}

SqliteDocumentStore::SqliteDocumentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SqliteDocumentStore::~SqliteDocumentStore() { impl_->watcher->stop(); }

const QString& SqliteDocumentStore::filePath() const { return impl_->path; }

DocumentSnapshot SqliteDocumentStore::getDocument(const QString& path, Source) {
    validateDocumentPath(path);
    Impl::Reader reader(*impl_);
    return DocumentRows::readDocument(*reader, path);
}

QuerySnapshot SqliteDocumentStore::runQuery(const QuerySpec& query, Source) {
    Impl::Reader reader(*impl_);
    return DocumentRows::readQuery(*reader, query);
}

void SqliteDocumentStore::commit(const std::vector<WriteOperation>& writes) { impl_->commit(writes); }

ListenerRegistration SqliteDocumentStore::listenDocument(const QString& path, QObject* context,
                                                         DocumentListener onChange, ListenErrorHandler onError) {
    return impl_->watcher->listenDocument(path, context, std::move(onChange), std::move(onError));
}

ListenerRegistration SqliteDocumentStore::listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                                      ListenErrorHandler onError) {
    return impl_->watcher->listenQuery(query, context, std::move(onChange), std::move(onError));
}

}  // namespace quorvel
