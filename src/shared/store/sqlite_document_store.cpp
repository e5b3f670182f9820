#include "shared/store/sqlite_document_store.h"

#include "shared/store/change_watcher.h"
#include "shared/store/collection_tree_scan.h"
#include "shared/store/document_codec.h"
#include "shared/store/document_mutation.h"
#include "shared/store/document_rows.h"
#include "shared/store/file_change_notifier.h"
#include "shared/store/order_index.h"
#include "shared/store/query_matcher.h"
#include "shared/store/sqlite_connection.h"
#include "shared/store/store_file_check.h"

#include <QDebug>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel {

namespace {

// Each step takes the file from version i to i + 1.
constexpr const char* kMigrations[] = {
    // 0 -> 1: documents in a rowid table, indexed by parent and by collection id.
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
    // 1 -> 2: documents clustered by (parent, id), so that a collection is one run of neighbouring rows and
    // everything below a document (a group's expenses, splits, payments) lies side by side in the file. The
    // full path stays readable as a computed column. Plus the index of ordered fields (OrderIndex).
    "ALTER TABLE documents RENAME TO documents_v1;"
    "CREATE TABLE documents("
    "  parent TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  collection_id TEXT NOT NULL,"
    "  data BLOB NOT NULL,"
    "  path TEXT GENERATED ALWAYS AS (parent || '/' || id) VIRTUAL,"
    "  PRIMARY KEY(parent, id)) WITHOUT ROWID;"
    // Copied in key order, so the new tree is written densely from left to right.
    "INSERT INTO documents(parent, id, collection_id, data)"
    "  SELECT parent, substr(path, length(parent) + 2), collection_id, data FROM documents_v1 ORDER BY "
    "parent, path;"
    "DROP TABLE documents_v1;"
    "CREATE INDEX documents_by_collection ON documents(collection_id, parent);"
    "CREATE TABLE order_fields("
    "  collection_id TEXT NOT NULL,"
    "  field TEXT NOT NULL,"
    "  PRIMARY KEY(collection_id, field)) WITHOUT ROWID;"
    "CREATE TABLE order_keys("
    "  parent TEXT NOT NULL,"
    "  field TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  key BLOB NOT NULL,"
    "  PRIMARY KEY(parent, field, id)) WITHOUT ROWID;"
    "CREATE INDEX order_keys_by_key ON order_keys(parent, field, key);",
    // 2 -> 3: the order index keeps each document's bytes beside its key and is clustered by key, so that an
    // ordered, limited read is one run of neighbouring rows rather than a look-up per row. Triggers clear a
    // document's rows whenever it is written or removed, also by a tool working on the file directly, and
    // give
    // a new document of an indexed collection a cleared row. The store's own writes then put the rows right;
    // a read that meets a cleared row reads the long way and has the rows mended.
    "ALTER TABLE order_keys RENAME TO order_keys_v2;"
    "CREATE TABLE order_keys("
    "  parent TEXT NOT NULL,"
    "  field TEXT NOT NULL,"
    "  key BLOB NOT NULL,"
    "  id TEXT NOT NULL,"
    "  data BLOB,"
    "  PRIMARY KEY(parent, field, key, id)) WITHOUT ROWID;"
    "INSERT INTO order_keys(parent, field, key, id, data)"
    "  SELECT k.parent, k.field, k.key, k.id, d.data FROM order_keys_v2 AS k"
    "  LEFT JOIN documents AS d ON d.parent=k.parent AND d.id=k.id ORDER BY k.parent, k.field, k.key, k.id;"
    "DROP TABLE order_keys_v2;"
    "CREATE UNIQUE INDEX order_keys_by_id ON order_keys(parent, id, field);"
    "CREATE INDEX order_keys_cleared ON order_keys(parent, field) WHERE data IS NULL;"
    "CREATE TRIGGER order_keys_clear_inserted AFTER INSERT ON documents BEGIN"
    "  UPDATE order_keys SET data=NULL WHERE parent=NEW.parent AND id=NEW.id;"
    "  INSERT OR IGNORE INTO order_keys(parent, field, key, id, data)"
    "    SELECT NEW.parent, field, x'', NEW.id, NULL FROM order_fields WHERE "
    "collection_id=NEW.collection_id; END;"
    "CREATE TRIGGER order_keys_clear_updated AFTER UPDATE ON documents BEGIN"
    "  UPDATE order_keys SET data=NULL WHERE parent=OLD.parent AND id=OLD.id; END;"
    "CREATE TRIGGER order_keys_clear_deleted AFTER DELETE ON documents BEGIN"
    "  UPDATE order_keys SET data=NULL WHERE parent=OLD.parent AND id=OLD.id; END;",
};
static_assert(std::size(kMigrations) == SqliteDocumentStore::kSchemaVersion);

// How many change-log rows are kept; a watcher that falls further behind refreshes every live read.
constexpr qint64 kChangeLogKeep = 4096;
constexpr int kPruneEvery = 64;

QString parentOf(const QString& documentPath) {
    return documentPath.left(std::max<qsizetype>(0, documentPath.lastIndexOf(QLatin1Char('/'))));
}
QString lastSegment(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

void migrate(SqliteConnection& connection) {
    if (connection.queryInt("PRAGMA user_version") == SqliteDocumentStore::kSchemaVersion) return;
    SqliteTransaction transaction(connection);
    const qint64 version = connection.queryInt("PRAGMA user_version");
    if (version > SqliteDocumentStore::kSchemaVersion) {
        throw StoreError(
            QStringLiteral("unavailable"),
            QStringLiteral("The database file was written by a newer version (schema %1)").arg(version));
    }
    for (qint64 step = version; step < SqliteDocumentStore::kSchemaVersion; ++step)
        connection.exec(kMigrations[step]);
    connection.exec(QStringLiteral("PRAGMA user_version=%1")
                        .arg(SqliteDocumentStore::kSchemaVersion)
                        .toUtf8()
                        .constData());
    transaction.commit();
}

}  // namespace

struct SqliteDocumentStore::Impl {
    QString path;
    QString walPath;
    std::shared_ptr<Clock> clock;

    std::mutex writerMutex;
    std::unique_ptr<SqliteConnection> writer;
    int commitsSincePrune = 0;

    std::mutex poolMutex;
    std::vector<std::unique_ptr<SqliteConnection>> idleReaders;

    // (collection id, field) pairs known to be in the order index; it only ever grows.
    std::mutex keptMutex;
    // A handful at most, so a list looked through without making any string beats a tree.
    std::vector<std::pair<QString, QString>> keptOrders;

    bool isKnownKept(QStringView collectionId, const QString& field) {
        std::lock_guard lock(keptMutex);
        return std::any_of(keptOrders.begin(), keptOrders.end(), [&](const auto& kept) {
            return kept.first == collectionId && kept.second == field;
        });
    }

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

    // An ordered, limited query on one collection gets its field indexed the first time it runs, so that it
    // and every later one read only the rows they return. A failure only costs speed: the query still runs
    // the long way.
    // Returns true when the query's order is kept in the index.
    bool prepareQuery(const QuerySpec& query) {
        if (query.collectionGroup || !query.orderByDescending || !query.limit) return false;
        const QString& path = query.collectionPath;
        if (isKnownKept(QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1),
                        *query.orderByDescending))
            return true;
        std::pair<QString, QString> order{lastSegment(path), *query.orderByDescending};
        try {
            splitFieldPath(order.second);
            std::lock_guard lock(writerMutex);
            SqliteTransaction transaction(*writer);
            OrderIndex::keep(*writer, order.first, order.second);
            transaction.commit();
        } catch (const StoreError& error) {
            qWarning().noquote() << "SqliteDocumentStore: cannot index" << order.first << order.second
                                 << error.message();
            return false;
        }
        if (!isKnownKept(order.first, order.second)) {
            std::lock_guard lock(keptMutex);
            keptOrders.push_back(std::move(order));
        }
        return true;
    }

    // Puts right the order index rows of the query's collection that a change outside the store cleared. A
    // failure only costs speed: reads keep going the long way.
    void mendOrder(const QuerySpec& query) {
        try {
            std::lock_guard lock(writerMutex);
            SqliteTransaction transaction(*writer);
            OrderIndex::mend(*writer, query.collectionPath, *query.orderByDescending);
            transaction.commit();
        } catch (const StoreError& error) {
            qWarning().noquote() << "SqliteDocumentStore: cannot mend the order index of"
                                 << query.collectionPath << error.message();
        }
    }

    void commit(const std::vector<WriteOperation>& writes) {
        for (const WriteOperation& write : writes) DocumentMutation::validate(write);
        if (writes.empty()) return;
        {
            std::lock_guard lock(writerMutex);
            SqliteConnection& connection = *writer;
            SqliteTransaction transaction(connection);
            const Timestamp commitTime = clock->now();
            // Read inside the transaction, so a field another process started indexing is kept here too.
            std::map<QString, QStringList> orderedFields;
            qint64 lastChange = 0;
            for (const WriteOperation& write : writes) {
                if (qint64 seq = applyWrite(connection, write, commitTime, orderedFields)) lastChange = seq;
            }
            // Pruning now and then keeps the common commit to the pages it must touch.
            if (lastChange > kChangeLogKeep && ++commitsSincePrune >= kPruneEvery) {
                commitsSincePrune = 0;
                connection.prepare("DELETE FROM changes WHERE seq<=?1")
                    .bind(1, lastChange - kChangeLogKeep)
                    .run();
            }
            transaction.commit();
        }
        watcher->committed();
        // The log's last write came before the commit's sync; this tells other processes' watchers that the
        // commit is now there to read, so they need not look again and again until it shows.
        FileChangeNotifier::touch(walPath);
    }

    void writeTransaction(const WriteWork& work) {
        {
            std::lock_guard lock(writerMutex);
            SqliteConnection& connection = *writer;
            SqliteTransaction transaction(connection);
            const Timestamp commitTime = clock->now();
            std::map<QString, QStringList> orderedFields;
            const ApplyWrite apply = [&](const WriteOperation& write) {
                std::optional<ValueMap> result;
                applyWrite(connection, write, commitTime, orderedFields, &result);
                return result;
            };
            work(connection, apply, commitTime);
            transaction.commit();
        }
        watcher->committed();
        FileChangeNotifier::touch(walPath);
    }

    // Returns the change-log entry written, or 0 when the write changed nothing.
    qint64 applyWrite(SqliteConnection& connection, const WriteOperation& write, Timestamp commitTime,
                      std::map<QString, QStringList>& orderedFields,
                      std::optional<ValueMap>* left = nullptr) {
        const QString parent = parentOf(write.documentPath);
        const QString id = lastSegment(write.documentPath);
        const QString collectionId = lastSegment(parent);
        std::optional<ValueMap> existing;
        if (write.kind == WriteOperation::Kind::SetMerge || write.kind == WriteOperation::Kind::Update) {
            existing = DocumentRows::load(connection, write.documentPath);
        }
        std::optional<ValueMap> result = DocumentMutation::apply(write, existing, commitTime);
        if (left) *left = result;
        QByteArray encoded;
        if (result) {
            encoded = DocumentCodec::encode(*result);
            connection
                .prepare(
                    "INSERT INTO documents(parent, id, collection_id, data) VALUES(?1, ?2, ?3, ?4) "
                    "ON CONFLICT(parent, id) DO UPDATE SET data=excluded.data")
                .bind(1, parent)
                .bind(2, id)
                .bind(3, collectionId)
                .bind(4, encoded)
                .run();
        } else {
            connection.prepare("DELETE FROM documents WHERE parent=?1 AND id=?2")
                .bind(1, parent)
                .bind(2, id)
                .run();
            if (sqlite3_changes(connection.handle()) == 0) return 0;
        }
        auto fields = orderedFields.find(collectionId);
        if (fields == orderedFields.end()) {
            fields =
                orderedFields.emplace(collectionId, OrderIndex::fieldsOf(connection, collectionId)).first;
        }
        if (!fields->second.isEmpty()) {
            OrderIndex::update(connection, parent, id, fields->second, result ? &*result : nullptr, encoded);
        }
        connection.prepare("INSERT INTO changes(parent, path) VALUES(?1, ?2)")
            .bind(1, parent)
            .bind(2, write.documentPath)
            .run();
        return sqlite3_last_insert_rowid(connection.handle());
    }
};

std::shared_ptr<SqliteDocumentStore> SqliteDocumentStore::open(const QString& path,
                                                               std::shared_ptr<Clock> clock) {
    return open(path, std::move(clock), Options{});
}

std::shared_ptr<SqliteDocumentStore> SqliteDocumentStore::open(const QString& path,
                                                               std::shared_ptr<Clock> clock,
                                                               Options options) {
    // Refused before the writer opens it, which would already change the file.
    switch (StoreFileCheck::inspect(path, kSchemaVersion)) {
        case StoreFileCheck::State::newerVersion:
            throw StoreError(QStringLiteral("unavailable"),
                             QStringLiteral("The database file was written by a newer version"));
        case StoreFileCheck::State::damaged:
            throw StoreError(QStringLiteral("data-loss"), QStringLiteral("The database file is damaged"));
        case StoreFileCheck::State::usable:
            break;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->walPath = path + QStringLiteral("-wal");
    impl->clock = clock ? std::move(clock) : Clock::system();
    impl->writer = std::make_unique<SqliteConnection>(path, true);
    migrate(*impl->writer);
    Impl* raw = impl.get();
    // The watcher dies before the Impl it prepares queries with (the destructor stops it first).
    impl->watcher = ChangeWatcher::start(path, options.safetyCheckInterval,
                                         [raw](const QuerySpec& query) { raw->prepareQuery(query); });
    return std::shared_ptr<SqliteDocumentStore>(new SqliteDocumentStore(std::move(impl)));
}

SqliteDocumentStore::SqliteDocumentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SqliteDocumentStore::~SqliteDocumentStore() { impl_->watcher->stop(); }

const QString& SqliteDocumentStore::filePath() const { return impl_->path; }

quint64 SqliteDocumentStore::watcherWakeUps() const { return impl_->watcher->wakeUps(); }

DocumentSnapshot SqliteDocumentStore::getDocument(const QString& path, Source) {
    validateDocumentPath(path);
    Impl::Reader reader(*impl_);
    return DocumentRows::readDocument(*reader, path);
}

QuerySnapshot SqliteDocumentStore::runQuery(const QuerySpec& query, Source) {
    const QueryMatcher matcher(query);  // a malformed query is refused before anything is indexed for it
    const bool orderKept = impl_->prepareQuery(query);
    bool orderNeedsMending = false;
    QuerySnapshot result;
    {
        Impl::Reader reader(*impl_);
        result = DocumentRows::readQuery(*reader, query, matcher, orderKept, &orderNeedsMending);
    }
    if (orderNeedsMending) impl_->mendOrder(query);
    return result;
}

std::size_t SqliteDocumentStore::readCollectionTree(const QString& collectionPath,
                                                    const PartReader& startPart, const PartDone& partDone) {
    validateCollectionPath(collectionPath);
    CollectionTreeScan scan(collectionPath.toUtf8(), startPart, partDone);
    Impl::Reader first(*impl_);
    if (std::thread::hardware_concurrency() < 2) return scan.run(*first, nullptr);
    Impl::Reader second(*impl_);
    return scan.run(*first, &*second);
}

std::size_t SqliteDocumentStore::readCollection(const QString& collectionPath, const RowReader& read) {
    validateCollectionPath(collectionPath);
    const QByteArray parent = collectionPath.toUtf8();
    Impl::Reader reader(*impl_);
    SqliteStatement statement =
        (*reader).prepare("SELECT id, data FROM documents WHERE parent=?1 ORDER BY id");
    statement.bind(1, collectionPath);
    std::size_t rows = 0;
    while (statement.step()) {
        StoredRow row;
        row.parent = QByteArrayView(parent);
        qsizetype idSize = 0;
        const char* id = statement.columnBlob(0, idSize);
        row.id = QByteArrayView(id, idSize);
        row.bytes = statement.columnBlob(1, row.size);
        read(row);
        ++rows;
    }
    return rows;
}

void SqliteDocumentStore::commit(const std::vector<WriteOperation>& writes) { impl_->commit(writes); }

void SqliteDocumentStore::writeTransaction(const WriteWork& work) { impl_->writeTransaction(work); }

ListenerRegistration SqliteDocumentStore::listenDocument(const QString& path, QObject* context,
                                                         DocumentListener onChange,
                                                         ListenErrorHandler onError) {
    return impl_->watcher->listenDocument(path, context, std::move(onChange), std::move(onError));
}

ListenerRegistration SqliteDocumentStore::listenQuery(const QuerySpec& query, QObject* context,
                                                      QueryListener onChange, ListenErrorHandler onError) {
    return impl_->watcher->listenQuery(query, context, std::move(onChange), std::move(onError));
}

}  // namespace quorvel
