/*
 * Keeps the server's copies and the unanswered batches in SQLite tables and works out from both
 * what the screens read. A batch is stored together with one index row per path it writes, and the
 * lookups by path go through that index. To rebuild the view, the pending batches handed in are
 * replayed over the stored server copy and the result goes to the caller's ApplyWrite. No function
 * here opens a transaction, so the caller has to group the calls that must succeed or fail
 * together.
 */
#include "shared/store/remote/remote_cache.h"

#include "shared/store/document_codec.h"
#include "shared/store/document_mutation.h"
#include "shared/store/sqlite_connection.h"
#include "shared/store/value_json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace quorvel {

namespace {

// These words are stored in the database and matched again by decodeWrites, so changing one here
// without the other makes batches already queued read back as a different operation.
const char* opName(WriteOperation::Kind kind) {
    switch (kind) {
        case WriteOperation::Kind::Set:
            return "set";
        case WriteOperation::Kind::SetMerge:
            return "merge";
        case WriteOperation::Kind::Update:
            return "update";
        case WriteOperation::Kind::Delete:
            return "delete";
    }
    return "set";
}

QByteArray compact(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// The stamp travels as a string because a JSON number is commonly held as a double, which is exact
// only up to 2^53: 9007199254740993 would come back as 9007199254740992. kChained is written as
// "-1".
QJsonArray encodePreconditions(const std::vector<RemoteCache::Precondition>& preconditions) {
    QJsonArray array;
    for (const auto& precondition : preconditions) {
        array.append(QJsonObject{{QStringLiteral("path"), precondition.path},
                                 {QStringLiteral("seq"), QString::number(precondition.seq)}});
    }
    return array;
}

// Expects a statement already standing on a row, with the columns in the order mutation_id,
// writes, preconditions, written_at. The SELECTs in pending, pendingFor and firstPending have to
// keep that order.
RemoteCache::PendingBatch readPending(SqliteStatement& statement) {
    RemoteCache::PendingBatch batch;
    batch.mutationId = statement.columnInt(0);
    batch.writes =
        RemoteCache::decodeWrites(QJsonDocument::fromJson(statement.columnText(1).toUtf8()).array());
    for (const QJsonValue& element : QJsonDocument::fromJson(statement.columnText(2).toUtf8()).array()) {
        const QJsonObject object = element.toObject();
        batch.preconditions.push_back({object.value(QStringLiteral("path")).toString(),
                                       object.value(QStringLiteral("seq")).toString().toLongLong()});
    }
    batch.writtenAt = Timestamp::fromMicros(statement.columnInt(3));
    return batch;
}

}  // namespace

// Can run on each opening of the file, since existing tables are left as they are.
void RemoteCache::createTables(SqliteConnection& connection) {
    connection.exec(
        "CREATE TABLE IF NOT EXISTS remote_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS remote_base("
        "  path TEXT PRIMARY KEY,"
        "  scope TEXT NOT NULL,"
        "  seq INTEGER NOT NULL,"
        "  data BLOB) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS remote_base_by_scope ON remote_base(scope);"
        "CREATE TABLE IF NOT EXISTS remote_pending("
        "  mutation_id INTEGER PRIMARY KEY,"
        "  writes TEXT NOT NULL,"
        "  preconditions TEXT NOT NULL,"
        "  written_at INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS remote_pending_paths("
        "  path TEXT NOT NULL,"
        "  mutation_id INTEGER NOT NULL,"
        "  PRIMARY KEY(path, mutation_id)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS remote_rejected("
        "  mutation_id INTEGER PRIMARY KEY,"
        "  writes TEXT NOT NULL,"
        "  code TEXT NOT NULL,"
        "  message TEXT NOT NULL,"
        "  rejected_at INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS remote_rejected_open("
        "  mutation_id INTEGER PRIMARY KEY,"
        "  subject TEXT NOT NULL);");
    // Read only after the tables exist, because the version itself is kept in remote_meta. A new
    // file has no entry and passes; with kSchemaVersion 1, a file marked 2 throws before its mark
    // is overwritten.
    const QString version = meta(connection, "schema");
    if (!version.isEmpty() && version.toInt() > kSchemaVersion) {
        throw StoreError(
            QStringLiteral("unavailable"),
            QStringLiteral("The cache file was written by a newer version (schema %1)").arg(version));
    }
    setMeta(connection, "schema", QString::number(kSchemaVersion));
}

// A missing key and a stored empty text both come back as an empty string, so callers cannot tell
// them apart.
QString RemoteCache::meta(SqliteConnection& connection, const char* key) {
    SqliteStatement statement = connection.prepare("SELECT value FROM remote_meta WHERE key=?1");
    statement.bind(1, QString::fromLatin1(key));
    return statement.step() ? statement.columnText(0) : QString();
}

void RemoteCache::setMeta(SqliteConnection& connection, const char* key, const QString& value) {
    connection
        .prepare(
            "INSERT INTO remote_meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET "
            "value=excluded.value")
        .bind(1, QString::fromLatin1(key))
        .bind(2, value)
        .run();
}

// Two kinds of absence are kept apart: nullopt means there is no row for the path, while a
// document without data is one the server deleted, whose stamp still counts in putBase.
std::optional<RemoteCache::BaseDocument> RemoteCache::base(SqliteConnection& connection,
                                                           const QString& path) {
    SqliteStatement statement = connection.prepare("SELECT scope, seq, data FROM remote_base WHERE path=?1");
    statement.bind(1, path);
    if (!statement.step()) return std::nullopt;
    BaseDocument document;
    document.scope = statement.columnText(0);
    document.seq = statement.columnInt(1);
    if (!statement.columnIsNull(2)) {
        qsizetype size = 0;
        // The bytes belong to the statement, so they are decoded before it is stepped again or
        // destroyed.
        const char* bytes = statement.columnBlob(2, size);
        document.data = DocumentCodec::decode(bytes, size);
    }
    return document;
}

void RemoteCache::putBase(SqliteConnection& connection, const QString& path, const BaseDocument& document,
                          bool current) {
    // With a known stamp of 12, a copy stamped 9 is dropped while one stamped 12 or 13 is written.
    // With current set, even the 9 replaces the 12. A deleted document's row takes part too, so a
    // late older copy cannot bring it back.
    if (auto known = base(connection, path); !current && known && known->seq > document.seq) return;
    SqliteStatement statement = connection.prepare(
        "INSERT INTO remote_base(path, scope, seq, data) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(path) DO UPDATE SET scope=excluded.scope, seq=excluded.seq, data=excluded.data");
    statement.bind(1, path).bind(2, document.scope).bind(3, document.seq);
    // An unbound parameter is NULL: the server deleted the document.
    if (document.data) statement.bind(4, DocumentCodec::encode(*document.data));
    statement.run();
}

// Includes paths whose document is deleted on the server. Collect them before dropScope if their
// view is to be refreshed afterwards, because the rows that link them to the scope are gone by
// then.
QStringList RemoteCache::pathsInScope(SqliteConnection& connection, const QString& scope) {
    QStringList paths;
    SqliteStatement statement = connection.prepare("SELECT path FROM remote_base WHERE scope=?1");
    statement.bind(1, scope);
    while (statement.step()) paths << statement.columnText(0);
    return paths;
}

// Removes only the server's copies, stamps of deleted documents included. Pending batches and the
// view stay untouched until refreshView is called for the paths concerned.
void RemoteCache::dropScope(SqliteConnection& connection, const QString& scope) {
    connection.prepare("DELETE FROM remote_base WHERE scope=?1").bind(1, scope).run();
}

// Ascending mutation id is the order the batches were numbered in, and overlay depends on
// receiving them that way.
std::vector<RemoteCache::PendingBatch> RemoteCache::pending(SqliteConnection& connection) {
    std::vector<PendingBatch> batches;
    SqliteStatement statement = connection.prepare(
        "SELECT mutation_id, writes, preconditions, written_at FROM remote_pending ORDER BY mutation_id");
    while (statement.step()) batches.push_back(readPending(statement));
    return batches;
}

std::vector<RemoteCache::PendingBatch> RemoteCache::pendingFor(SqliteConnection& connection,
                                                               const QStringList& paths) {
    // The set does two jobs: a batch that writes several of the paths is listed once, and the ids
    // come out ascending for replay. If one path is in batches 7 and 3 and another in 7, the
    // result is 3, 7.
    std::set<qint64> ids;
    for (const QString& path : paths) {
        SqliteStatement statement =
            connection.prepare("SELECT mutation_id FROM remote_pending_paths WHERE path=?1");
        statement.bind(1, path);
        while (statement.step()) ids.insert(statement.columnInt(0));
    }
    std::vector<PendingBatch> batches;
    for (qint64 id : ids) {
        SqliteStatement statement = connection.prepare(
            "SELECT mutation_id, writes, preconditions, written_at FROM remote_pending WHERE mutation_id=?1");
        statement.bind(1, id);
        if (statement.step()) batches.push_back(readPending(statement));
    }
    return batches;
}

// The head of the queue is the lowest mutation id. It stays the head until dequeue removes it, so
// asking twice gives the same batch.
std::optional<RemoteCache::PendingBatch> RemoteCache::firstPending(SqliteConnection& connection) {
    SqliteStatement statement = connection.prepare(
        "SELECT mutation_id, writes, preconditions, written_at FROM remote_pending ORDER BY mutation_id "
        "LIMIT 1");
    if (!statement.step()) return std::nullopt;
    return readPending(statement);
}

qint64 RemoteCache::pendingCount(SqliteConnection& connection) {
    return connection.queryInt("SELECT count(*) FROM remote_pending");
}

// Matches the exact path only; a pending write to a document below it does not count.
bool RemoteCache::pendingTouches(SqliteConnection& connection, const QString& path) {
    SqliteStatement statement =
        connection.prepare("SELECT 1 FROM remote_pending_paths WHERE path=?1 LIMIT 1");
    statement.bind(1, path);
    return statement.step();
}

void RemoteCache::enqueue(SqliteConnection& connection, const PendingBatch& batch) {
    for (const WriteOperation& write : batch.writes) {
        // A batch may write the same document twice, but the index needs one row per path and
        // batch, so the repeat is ignored.
        connection.prepare("INSERT OR IGNORE INTO remote_pending_paths(path, mutation_id) VALUES(?1, ?2)")
            .bind(1, write.documentPath)
            .bind(2, batch.mutationId)
            .run();
    }
    // A plain INSERT on purpose of the primary key: a mutation id that is still queued is refused
    // instead of replacing the earlier batch. The index rows are already in by then, so both steps
    // belong in one transaction.
    connection
        .prepare(
            "INSERT INTO remote_pending(mutation_id, writes, preconditions, written_at) VALUES(?1, ?2, ?3, "
            "?4)")
        .bind(1, batch.mutationId)
        .bind(2, QString::fromUtf8(compact(encodeWrites(batch.writes))))
        .bind(3, QString::fromUtf8(compact(encodePreconditions(batch.preconditions))))
        .bind(4, batch.writtenAt.micros)
        .run();
}

// Both tables have to be cleared together; an index row left behind would make pendingTouches go
// on answering true for a batch that is gone. An unknown id changes nothing.
void RemoteCache::dequeue(SqliteConnection& connection, qint64 mutationId) {
    connection.prepare("DELETE FROM remote_pending WHERE mutation_id=?1").bind(1, mutationId).run();
    connection.prepare("DELETE FROM remote_pending_paths WHERE mutation_id=?1").bind(1, mutationId).run();
}

// Does not take the batch out of the queue; that is left to dequeue. Recording the same mutation
// id again replaces the earlier record and opens it again, even if it had been settled.
void RemoteCache::recordRejected(SqliteConnection& connection, const PendingBatch& batch, const QString& code,
                                 const QString& message, Timestamp at, const QString& subject) {
    connection
        .prepare(
            "INSERT OR REPLACE INTO remote_rejected(mutation_id, writes, code, message, rejected_at) "
            "VALUES(?1, ?2, ?3, ?4, ?5)")
        .bind(1, batch.mutationId)
        .bind(2, QString::fromUtf8(compact(encodeWrites(batch.writes))))
        .bind(3, code)
        .bind(4, message)
        .bind(5, at.micros)
        .run();
    connection.prepare("INSERT OR REPLACE INTO remote_rejected_open(mutation_id, subject) VALUES(?1, ?2)")
        .bind(1, batch.mutationId)
        .bind(2, subject)
        .run();
}

// Only the open entry goes; the row in remote_rejected stays.
void RemoteCache::settleRejected(SqliteConnection& connection, qint64 mutationId) {
    connection.prepare("DELETE FROM remote_rejected_open WHERE mutation_id=?1").bind(1, mutationId).run();
}

std::optional<ValueMap> RemoteCache::overlay(const std::optional<ValueMap>& base,
                                             const std::vector<PendingBatch>& pending, const QString& path) {
    // Starts from the server's copy, or from nothing when that is absent. Each write sees the
    // result of the ones before it, so an update queued after the set that creates the document
    // finds it there.
    std::optional<ValueMap> current = base;
    for (const PendingBatch& batch : pending) {
        for (const WriteOperation& write : batch.writes) {
            if (write.documentPath != path) continue;
            try {
                // The assignment happens only once apply has returned, so a write that throws
                // leaves the document as the previous writes made it and the replay goes on with
                // the next one.
                current = DocumentMutation::apply(write, current, batch.writtenAt);
            } catch (const StoreError&) {
                // An update of a document the server has since deleted: the server will refuse it too.
            }
        }
    }
    return current;
}

// The pending list may contain batches for other documents, since overlay picks out the writes by
// path, but it must be in mutation order and include every batch that touches these paths, or
// their edits vanish from the view.
void RemoteCache::refreshView(SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite& apply,
                              const QStringList& paths, const std::vector<PendingBatch>& pending) {
    std::set<QString> done;
    for (const QString& path : paths) {
        // A path listed twice is rebuilt once; the second result would be the same.
        if (!done.insert(path).second) continue;
        const std::optional<BaseDocument> server = base(connection, path);
        // A path without a row and one deleted on the server both start from nothing, yet a
        // pending write can still make the document visible.
        const std::optional<ValueMap> view = overlay(server ? server->data : std::nullopt, pending, path);
        // The whole document is handed over as a Set rather than as the difference, and an empty
        // result becomes a Delete so that no earlier version stays on screen.
        if (view)
            apply(WriteOperation{WriteOperation::Kind::Set, path, *view});
        else
            apply(WriteOperation{WriteOperation::Kind::Delete, path, {}});
    }
}

QJsonArray RemoteCache::encodeWrites(const std::vector<WriteOperation>& writes) {
    QJsonArray array;
    for (const WriteOperation& write : writes) {
        QJsonObject object{{QStringLiteral("op"), QLatin1String(opName(write.kind))},
                           {QStringLiteral("path"), write.documentPath}};
        // A delete is written with op and path only, and decodeWrites skips the fields for it in
        // the same way.
        if (write.kind != WriteOperation::Kind::Delete)
            object.insert(QStringLiteral("fields"), ValueJson::encodeMap(write.data));
        array.append(object);
    }
    return array;
}

std::vector<WriteOperation> RemoteCache::decodeWrites(const QJsonArray& array) {
    std::vector<WriteOperation> writes;
    writes.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const QString op = object.value(QStringLiteral("op")).toString();
        // There is no branch for "set": that word, like an unknown or missing op, leaves the kind
        // a new WriteOperation starts with.
        WriteOperation write;
        if (op == QLatin1String("merge"))
            write.kind = WriteOperation::Kind::SetMerge;
        else if (op == QLatin1String("update"))
            write.kind = WriteOperation::Kind::Update;
        else if (op == QLatin1String("delete"))
            write.kind = WriteOperation::Kind::Delete;
        write.documentPath = object.value(QStringLiteral("path")).toString();
        if (write.kind != WriteOperation::Kind::Delete) {
            write.data = ValueJson::decodeMap(object.value(QStringLiteral("fields")).toObject(), true);
        }
        writes.push_back(std::move(write));
    }
    return writes;
}

}  // namespace quorvel
