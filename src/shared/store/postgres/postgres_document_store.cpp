/*
 * Stores documents as rows of a PostgreSQL database, each with a JSON form that SQL can filter and
 * an encoded body that is what readers get back. Opening migrates the schema first and only then
 * starts the change watcher, whose thread reads through the same pool as direct callers. Queries
 * go through a translator that narrows rows in SQL, then through a matcher that decides in C++.
 * Commits bump one sequence number per scope, apply their writes through a document writer and
 * announce the touched collections, all in one transaction that may run several times. Deleted
 * documents stay as marked rows without a body, so reads have to filter on the deleted flag.
 */
#include "shared/store/postgres/postgres_document_store.h"

#include "shared/store/access_rules.h"
#include "shared/store/document_codec.h"
#include "shared/store/document_mutation.h"
#include "shared/store/postgres/pg_change_watcher.h"
#include "shared/store/postgres/pg_connection_pool.h"
#include "shared/store/postgres/pg_order_keys.h"
#include "shared/store/postgres/pg_query_translator.h"
#include "shared/store/query_matcher.h"

#include <QDebug>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace quorvel {

namespace {

// Each step takes the database from version i to i + 1. Paths sort by their bytes (COLLATE "C"), as the
// embedded store sorts them, whatever the database's own locale.
constexpr const char* kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE documents("
    "  path text COLLATE \"C\" PRIMARY KEY,"
    "  parent text COLLATE \"C\" NOT NULL,"
    "  collection_id text COLLATE \"C\" NOT NULL,"
    "  scope text COLLATE \"C\" NOT NULL,"
    "  data jsonb NOT NULL,"
    "  body bytea,"
    "  deleted boolean NOT NULL DEFAULT false,"
    "  create_time bigint NOT NULL,"
    "  update_time bigint NOT NULL,"
    "  update_seq bigint NOT NULL);"
    "CREATE INDEX documents_by_parent ON documents(parent, path);"
    "CREATE INDEX documents_by_collection ON documents(collection_id, path);"
    "CREATE INDEX documents_by_scope ON documents(scope, update_seq);"
    "CREATE INDEX documents_data ON documents USING gin (data jsonb_path_ops);"
    "CREATE TABLE scopes(scope text COLLATE \"C\" PRIMARY KEY, seq bigint NOT NULL);"
    // Order keys of a tagged value (see PgQueryTranslator): null < bool < number < timestamp < string < list
    // < map.
    "CREATE FUNCTION quorvel_type_rank(v jsonb) RETURNS int LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$"
    "  SELECT CASE WHEN v ? 'nullValue' THEN 0 WHEN v ? 'booleanValue' THEN 1"
    "    WHEN v ? 'integerValue' OR v ? 'doubleValue' THEN 2 WHEN v ? 'timestampValue' THEN 3"
    "    WHEN v ? 'stringValue' THEN 4 WHEN v ? 'arrayValue' THEN 5 WHEN v ? 'mapValue' THEN 6 ELSE 7 END $$;"
    // Numbers as doubles, as the embedded store compares integers with doubles; NaN is NULL, sorted below
    // them.
    "CREATE FUNCTION quorvel_number_key(v jsonb) RETURNS float8 LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$"
    "  SELECT CASE WHEN v ? 'integerValue' THEN (v ->> 'integerValue')::float8"
    "    WHEN jsonb_typeof(v -> 'doubleValue') = 'number' THEN (v ->> 'doubleValue')::float8"
    "    WHEN v ->> 'doubleValue' = 'Infinity' THEN 'Infinity'::float8"
    "    WHEN v ->> 'doubleValue' = '-Infinity' THEN '-Infinity'::float8 END $$;"
    "CREATE FUNCTION quorvel_timestamp_key(v jsonb) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$"
    "  SELECT (v ->> 'timestampValue')::bigint $$;"
    "CREATE FUNCTION quorvel_bool_key(v jsonb) RETURNS boolean LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$"
    "  SELECT (v ->> 'booleanValue')::boolean $$;",
    // 1 -> 2: the index of ordered fields (PgOrderKeys).
    "CREATE TABLE order_fields("
    "  collection_id text COLLATE \"C\" NOT NULL,"
    "  field text COLLATE \"C\" NOT NULL,"
    "  PRIMARY KEY(collection_id, field));"
    "CREATE TABLE order_keys("
    "  path text COLLATE \"C\" NOT NULL,"
    "  field text COLLATE \"C\" NOT NULL,"
    "  parent text COLLATE \"C\" NOT NULL,"
    "  key bytea NOT NULL,"
    "  PRIMARY KEY(path, field));"
    "CREATE INDEX order_keys_by_key ON order_keys(parent, field, key, path);",
};
// A step added without raising kSchemaVersion, or the reverse, stops the build; otherwise
// migrate() would skip the step or index past the end of the array.
static_assert(std::size(kMigrations) == PostgresDocumentStore::kSchemaVersion);

// "users/u1" gives "users". Without a slash lastIndexOf() is -1, which left() would take as the
// whole string, so it is raised to 0 and the result is empty.
QString parentOf(const QString& documentPath) {
    return documentPath.left(std::max<qsizetype>(0, documentPath.lastIndexOf(QLatin1Char('/'))));
}
// "users/u1/notes" gives "notes"; without a slash the index is -1 + 1 = 0 and the whole path comes
// back.
QString lastSegment(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The text input form of bytea, needed because parameters travel as text: the bytes 01 AB become
// \x01ab. Raw bytes could hold a zero, which would end a text parameter early.
QByteArray hexBytea(const QByteArray& bytes) { return QByteArrayLiteral("\\x") + bytes.toHex(); }

// Compares by code point, as COLLATE "C" does on UTF-8. QString's own operator< compares UTF-16
// units and would put U+1F600 (first unit D83D) before U+FF61, unlike the database.
bool pathLess(const QString& a, const QString& b) { return compareValues(Value(a), Value(b)) < 0; }

// Brings the schema to kSchemaVersion in one transaction, so a failing step leaves the database at
// the version it had. The advisory lock belongs to the transaction and goes with its COMMIT or
// ROLLBACK.
void migrate(PgConnection& connection) {
    connection.execScript("BEGIN");
    try {
        // Two processes opening a fresh database at once: one migrates, the other then finds it done.
        connection.execScript(
            "SELECT pg_advisory_xact_lock(7256310041);"
            "CREATE TABLE IF NOT EXISTS schema_meta(name text PRIMARY KEY, version bigint NOT NULL)");
        PgResult current = connection.exec("SELECT version FROM schema_meta WHERE name = $1",
                                           {QByteArrayLiteral("documents")});
        // No row means a fresh database, version 0, which runs all steps. A database at version 1
        // runs only kMigrations[1].
        const qint64 version = current.rows() > 0 ? current.integer(0, 0) : 0;
        // Refused rather than used: this program knows nothing of a later schema, and going on
        // would also write the lower version number back below.
        if (version > PostgresDocumentStore::kSchemaVersion) {
            throw StoreError(
                QStringLiteral("unavailable"),
                QStringLiteral("The database was set up by a newer version (schema %1)").arg(version));
        }
        for (qint64 step = version; step < PostgresDocumentStore::kSchemaVersion; ++step) {
            connection.execScript(kMigrations[step]);
        }
        connection.exec(
            "INSERT INTO schema_meta(name, version) VALUES($1, $2::bigint) ON CONFLICT(name) DO UPDATE "
            "SET version = excluded.version",
            {QByteArrayLiteral("documents"), QByteArray::number(PostgresDocumentStore::kSchemaVersion)});
        connection.execScript("COMMIT");
    } catch (...) {
        // On a broken connection ROLLBACK would throw as well and replace the error that tells the
        // caller what went wrong; the server drops the open transaction by itself when the session
        // ends.
        if (!connection.isBroken()) connection.execScript("ROLLBACK");
        throw;
    }
}

}  // namespace

// What the store, its writers and the watcher's read callbacks share. The callbacks hold a plain
// pointer to it, so the watcher's thread must have ended before any member is destroyed.
struct PostgresDocumentStore::Impl {
    std::shared_ptr<Clock> clock;
    Options options;
    std::unique_ptr<PgConnectionPool> pool;
    std::shared_ptr<PgChangeWatcher> watcher;

    // (collection id, field) pairs known to be in the order index; it only ever grows.
    std::mutex keptMutex;
    // A cache of this process only. After a restart the first query of each pair runs
    // PgOrderKeys::keep() again, even if the database already keeps that field.
    std::set<std::pair<QString, QString>> keptOrders;

    // An ordered, limited query on one collection gets its field indexed the first time it runs, so that it
    // and every later one read only the rows they return. A failure only costs speed. True when kept.
    bool prepareQuery(const QuerySpec& query) {
        // Only these queries can be read through the order index: translate() orders group queries
        // with the SQL functions, and without a limit it reads in path order.
        if (query.collectionGroup || !query.orderByDescending || !query.limit) return false;
        // Keyed by collection id, not by path: a query on "users/u1/notes" has the field indexed
        // for the "notes" collections of all users.
        std::pair<QString, QString> order{lastSegment(query.collectionPath), *query.orderByDescending};
        {
            // Held for the lookup only, not for the indexing below, so that filling the index for
            // one field does not hold up queries whose field is already kept.
            std::lock_guard lock(keptMutex);
            if (keptOrders.count(order)) return true;
        }
        try {
            PgConnectionPool::Lease connection = pool->acquire();
            connection->transaction([&] {
                // Writers hold ROW EXCLUSIVE from their first statement on: this waits for those under way,
                // and every later one sees the new field.
                connection->execScript("LOCK TABLE documents IN SHARE MODE");
                PgOrderKeys::keep(*connection, order.first, order.second);
            });
        } catch (const StoreError& error) {
            qWarning().noquote() << "PostgresDocumentStore: cannot index" << order.first << order.second
                                 << error.message();
            // The pair is not remembered, so the next such query tries again; this one is ordered
            // by the SQL functions instead.
            return false;
        }
        // Remembered only after the transaction has committed. Any earlier, another thread could
        // read through order_keys before the rows are visible and get too few documents.
        std::lock_guard lock(keptMutex);
        keptOrders.insert(std::move(order));
        return true;
    }

    // Gives nothing when there is no live row. With forUpdate the row stays locked until the
    // transaction ends, so a merge or update is computed from contents that no other writer can
    // change meanwhile.
    std::optional<ValueMap> load(PgConnection& connection, const QString& path, bool forUpdate) {
        PgResult result = connection.exec(
            forUpdate ? "SELECT body FROM documents WHERE path = $1 AND NOT deleted FOR UPDATE"
                      : "SELECT body FROM documents WHERE path = $1 AND NOT deleted",
            {path.toUtf8()}, true);
        if (result.rows() == 0) return std::nullopt;
        qsizetype size = 0;
        const char* bytes = result.bytes(0, 0, size);
        try {
            if (result.isNull(0, 0))
                throw StoreError(QStringLiteral("data-loss"), QStringLiteral("Document has no body"));
            return DocumentCodec::decode(bytes, size);
        } catch (const StoreError& error) {
            // Keeps the error code, which callers may act on, and adds the path, which the decoder
            // does not know.
            throw StoreError(error.code(), QStringLiteral("%1 (%2)").arg(error.message(), path));
        }
    }

    // A document that is absent or deleted gives a snapshot that does not exist, not an error. One
    // that cannot be decoded throws, whereas readRows() skips it.
    DocumentSnapshot readDocument(const QString& path) {
        PgConnectionPool::Lease connection = pool->acquire();
        std::optional<ValueMap> data = load(*connection, path, false);
        return data ? DocumentSnapshot(path, true, std::move(*data)) : DocumentSnapshot(path, false, {});
    }

    // The decoded rows that match; `read` tells how many rows SQL gave.
    std::vector<DocumentSnapshot> readRows(const PgQueryTranslator::Statement& statement,
                                           const QueryMatcher& matcher, int* read = nullptr) {
        // Declared outside the block because it owns its rows: the connection goes back to the
        // pool before the decoding, which can take long for a large result.
        PgResult result;
        {
            PgConnectionPool::Lease connection = pool->acquire();
            result = connection->exec(statement.sql.constData(), statement.params, true);
        }
        // Counted before undecodable and unmatched rows are dropped; readQuery() compares this
        // with the number of documents to see whether the SQL limit counted rows that were lost.
        if (read) *read = result.rows();
        std::vector<DocumentSnapshot> docs;
        docs.reserve(static_cast<std::size_t>(result.rows()));
        for (int row = 0; row < result.rows(); ++row) {
            QString path = result.text(row, 0);
            qsizetype size = 0;
            const char* bytes = result.bytes(row, 1, size);
            ValueMap data;
            try {
                if (result.isNull(row, 1))
                    throw StoreError(QStringLiteral("data-loss"), QStringLiteral("Document has no body"));
                data = DocumentCodec::decode(bytes, size);
            } catch (const StoreError& error) {
                // One damaged document is logged and left out, so that it does not make the whole
                // collection unreadable.
                qWarning().noquote() << "PostgresDocumentStore: skipping" << path << error.message();
                continue;
            }
            // SQL may only have narrowed the rows, as with a list filter that also finds longer
            // lists, so the filters are decided again on the decoded fields.
            if (!matcher.matches(data)) continue;
            docs.emplace_back(std::move(path), true, std::move(data));
        }
        return docs;
    }

    // Reads with the limit in SQL where the translator allows it, and reads again without it in
    // the two cases where that cut may have picked the wrong rows. Runs on callers' threads and on
    // the watcher's.
    QuerySnapshot readQuery(const QuerySpec& query) {
        const QueryMatcher matcher(query);  // a malformed query is refused before anything is indexed for it
        const bool orderKept = prepareQuery(query);
        PgQueryTranslator::Statement statement = PgQueryTranslator::translate(query, true, orderKept);
        int read = 0;
        std::vector<DocumentSnapshot> docs = readRows(statement, matcher, &read);
        // With limit 10, SQL gives 10 rows and one fails to decode: 9 documents remain although an
        // eleventh row may qualify. Had SQL given only 7 rows, nothing was cut and there would be
        // nothing more to fetch.
        if (statement.limitInSql && read >= *query.limit && docs.size() < static_cast<std::size_t>(read)) {
            // A row SQL counted could not be decoded: the limit cut too early.
            docs = readRows(PgQueryTranslator::translate(query, false), matcher);
        } else if (statement.limitInSql && query.orderByDescending &&
                   docs.size() >= static_cast<std::size_t>(*query.limit)) {
            // SQL orders lists and maps only by type; where one was cut, C++ picks from all of them.
            const QStringList segments = splitFieldPath(*query.orderByDescending);
            // Looking at the returned documents is enough: lists and maps rank above all other
            // types, so in descending order they come first and any that were cut imply one among
            // those returned.
            const bool compound = std::any_of(docs.begin(), docs.end(), [&](const DocumentSnapshot& doc) {
                const Value* field = QueryMatcher::lookup(doc.data(), segments);
                return field && (field->isList() || field->isMap());
            });
            if (compound) docs = readRows(PgQueryTranslator::translate(query, false), matcher);
        }
        // Rows cut in SQL arrive newest first, so they are put back into path order. Without an
        // order field the statement already sorts by path.
        if (query.orderByDescending) {
            // QueryMatcher orders documents given in path order.
            std::sort(docs.begin(), docs.end(), [](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                return pathLess(a.path(), b.path());
            });
        }
        matcher.finish(docs);
        QuerySnapshot snapshot;
        snapshot.docs = std::move(docs);
        return snapshot;
    }

    // Applies a batch as a whole or not at all. The same scopes, sequence numbers and notification
    // cover all its writes.
    void commit(const std::vector<WriteOperation>& writes) {
        // The whole batch is checked before a connection is borrowed, so a malformed write costs
        // no transaction and no sequence number.
        for (const WriteOperation& write : writes) DocumentMutation::validate(write);
        if (writes.empty()) return;
        std::set<QString> scopes;
        // A set, so three writes in one scope raise its sequence once and share the same
        // update_seq. Its sorted order is also the locking order used below.
        for (const WriteOperation& write : writes) scopes.insert(AccessRules::scopeOf(write.documentPath));
        PgConnectionPool::Lease lease = pool->acquire();
        PgConnection& connection = *lease;
        // The work runs again after a serialization failure or deadlock, so the time, the writer
        // and the sequences are created inside it; kept outside, they would carry over values from
        // an attempt that was rolled back.
        connection.transaction([&] {
            const Timestamp commitTime = clock->now();
            DocumentWriter writer(*this, connection, commitTime);
            // Scope rows are locked in one order by every writer, so two batches never wait on each other in
            // a circle.
            std::map<QString, qint64> sequences;
            for (const QString& scope : scopes) {
                // The first commit in a scope gets 1, the next 2. The row stays locked until the
                // transaction ends, so commits to one scope follow each other in sequence order,
                // and a rollback takes its number back.
                PgResult bumped = connection.exec(
                    "INSERT INTO scopes(scope, seq) VALUES($1, 1) ON CONFLICT(scope) DO UPDATE SET seq = "
                    "scopes.seq + 1 "
                    "RETURNING seq",
                    {scope.toUtf8()});
                sequences[scope] = bumped.integer(0, 0);
            }
            for (const WriteOperation& write : writes) {
                const QString scope = AccessRules::scopeOf(write.documentPath);
                // Writes go in batch order, so a later one sees what an earlier one did to the
                // same document. With markAbsent false, deleting a document that was never there
                // leaves no row.
                writer.apply(write, scope, sequences[scope], false);
            }
            writer.announce();
        });
    }
};

// Holds references to the store and the connection, so a writer must not outlive either, nor be
// used after the transaction it was created in.
struct PostgresDocumentStore::DocumentWriter::State {
    Impl& store;
    PgConnection& connection;
    QByteArray time;
    // Looked up once per collection id and then reused. This stays true for the whole transaction
    // because the table lock taken by the constructor keeps prepareQuery() from adding a field
    // until it ends.
    std::map<QString, QStringList> orderedFields;  // by collection id
    // One entry per document changed, so a collection can appear several times.
    std::vector<QString> parents;
};

PostgresDocumentStore::DocumentWriter::DocumentWriter(PostgresDocumentStore& store, PgConnection& connection,
                                                      Timestamp commitTime)
    : DocumentWriter(*store.impl_, connection, commitTime) {}

// Needs an open transaction, since LOCK TABLE is refused outside one, and must come before the
// transaction's first query, which fixes the snapshot under REPEATABLE READ.
PostgresDocumentStore::DocumentWriter::DocumentWriter(Impl& store, PgConnection& connection,
                                                      Timestamp commitTime)
    : state_(new State{store, connection, QByteArray::number(commitTime.micros), {}, {}}),
      commitTime_(commitTime) {
    // Before the snapshot is taken: a writer that started as a field began to be indexed waits for it.
    connection.execScript("LOCK TABLE documents IN ROW EXCLUSIVE MODE");
}

// Sends nothing: without a call to announce(), listeners learn of the changes only at the next
// safety check.
PostgresDocumentStore::DocumentWriter::~DocumentWriter() = default;

// Works out the document's new contents and writes its row, order keys and parent entry. Returns
// the contents, or nothing when the document is gone afterwards. The caller supplies a sequence
// number already raised for the scope.
std::optional<ValueMap> PostgresDocumentStore::DocumentWriter::apply(const WriteOperation& write,
                                                                     const QString& scope, qint64 seq,
                                                                     bool markAbsent) {
    PgConnection& connection = state_->connection;
    const QString parent = parentOf(write.documentPath);
    const QString collectionId = lastSegment(parent);
    const QByteArray sequence = QByteArray::number(seq);
    std::optional<ValueMap> existing;
    // Only these kinds build on the stored fields. The others skip the read, and so do not fail on
    // an old body that cannot be decoded.
    if (write.kind == WriteOperation::Kind::SetMerge || write.kind == WriteOperation::Kind::Update) {
        existing = state_->store.load(connection, write.documentPath, true);
    }
    std::optional<ValueMap> result = DocumentMutation::apply(write, existing, commitTime_);
    if (result) {
        // The upsert also revives a deleted row. A document created at 100 and rewritten at 300
        // keeps create_time 100; if it was deleted at 200 in between, it gets 300.
        connection.exec(
            "INSERT INTO documents(path, parent, collection_id, scope, data, body, deleted, create_time, "
            "update_time, update_seq) VALUES($1, $2, $3, $4, $5::jsonb, $6::bytea, false, $7::bigint, "
            "$7::bigint, $8::bigint) ON CONFLICT(path) DO UPDATE SET data = excluded.data, body = "
            "excluded.body, deleted = false, create_time = CASE WHEN documents.deleted "
            "THEN excluded.create_time ELSE documents.create_time END, update_time = excluded.update_time, "
            "update_seq = excluded.update_seq",
            {write.documentPath.toUtf8(), parent.toUtf8(), collectionId.toUtf8(), scope.toUtf8(),
             PgQueryTranslator::dataJson(*result), hexBytea(DocumentCodec::encode(*result)), state_->time,
             sequence});
    } else if (markAbsent) {
        // Also where no document was: clients that wrote it on their own drop it.
        connection.exec(
            "INSERT INTO documents(path, parent, collection_id, scope, data, body, deleted, create_time, "
            "update_time, update_seq) VALUES($1, $2, $3, $4, '{}'::jsonb, NULL, true, $5::bigint, "
            "$5::bigint, "
            "$6::bigint) ON CONFLICT(path) DO UPDATE SET data = '{}'::jsonb, body = NULL, deleted = true, "
            "update_time = excluded.update_time, update_seq = excluded.update_seq",
            {write.documentPath.toUtf8(), parent.toUtf8(), collectionId.toUtf8(), scope.toUtf8(),
             state_->time, sequence});
    } else {
        // The row stays as a marker carrying the new sequence number, so a reader going by scope
        // and update_seq can find the deletion. Emptying data takes it out of the filters' index.
        PgResult deleted = connection.exec(
            "UPDATE documents SET deleted = true, body = NULL, data = '{}'::jsonb, update_time = $2::bigint, "
            "update_seq = $3::bigint WHERE path = $1 AND NOT deleted",
            {write.documentPath.toUtf8(), state_->time, sequence});
        // Nothing live was there, so there are no order keys to remove and no listener needs to
        // read again.
        if (deleted.affectedRows() == 0) return result;
    }
    auto fields = state_->orderedFields.find(collectionId);
    if (fields == state_->orderedFields.end()) {
        fields = state_->orderedFields.emplace(collectionId, PgOrderKeys::fieldsOf(connection, collectionId))
                     .first;
    }
    // A deletion passes null, which removes the document's keys. Stale keys would still be joined
    // to the row if the document were written again.
    if (!fields->second.isEmpty()) {
        PgOrderKeys::update(connection, write.documentPath, parent, fields->second,
                            result ? &*result : nullptr);
    }
    state_->parents.push_back(parent);
    return result;
}

// To be called once, after the last apply() and inside the same transaction; parents added later
// would not be in the payload.
void PostgresDocumentStore::DocumentWriter::announce() {
    // Delivered to every listening process once the transaction commits, and only then.
    if (state_->parents.empty()) return;
    state_->connection.exec("SELECT pg_notify($1, $2)", {state_->store.options.channel.toUtf8(),
                                                         PgChangeWatcher::payloadFor(state_->parents)});
}

std::shared_ptr<PostgresDocumentStore> PostgresDocumentStore::open(const QString& conninfo,
                                                                   std::shared_ptr<Clock> clock) {
    return open(conninfo, std::move(clock), Options{});
}

// Any failure here, from connecting to migrating or listening, goes to the caller as an exception
// and frees what was built so far. A null clock means the system clock.
std::shared_ptr<PostgresDocumentStore> PostgresDocumentStore::open(const QString& conninfo,
                                                                   std::shared_ptr<Clock> clock,
                                                                   Options options) {
    auto impl = std::make_unique<Impl>();
    impl->clock = clock ? std::move(clock) : Clock::system();
    impl->options = options;
    impl->pool = std::make_unique<PgConnectionPool>(conninfo, options.maxConnections);
    {
        // The block ends the lease before the watcher starts: with maxConnections at 1, the
        // watcher's first read could otherwise find no connection. The tables must also exist
        // before it reads them.
        PgConnectionPool::Lease connection = impl->pool->acquire();
        migrate(*connection);
    }
    // Stays valid when the unique_ptr is moved into the store, since only the ownership moves and
    // not the object.
    Impl* raw = impl.get();
    // The watcher stops before the Impl its readers use goes (the destructor stops it first).
    impl->watcher = PgChangeWatcher::start(
        conninfo, options.channel, options.safetyCheckInterval,
        [raw](const QString& path) { return raw->readDocument(path); },
        [raw](const QuerySpec& query) { return raw->readQuery(query); });
    return std::shared_ptr<PostgresDocumentStore>(new PostgresDocumentStore(std::move(impl)));
}

PostgresDocumentStore::PostgresDocumentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Joins the watcher's thread while the pool and the rest of Impl still exist; a read under way
// finishes first.
PostgresDocumentStore::~PostgresDocumentStore() { impl_->watcher->stop(); }

// The Source argument is ignored: there is no local copy to choose, so the read goes to the
// database.
DocumentSnapshot PostgresDocumentStore::getDocument(const QString& path, Source) {
    validateDocumentPath(path);
    return impl_->readDocument(path);
}

QuerySnapshot PostgresDocumentStore::runQuery(const QuerySpec& query, Source) {
    return impl_->readQuery(query);
}

void PostgresDocumentStore::commit(const std::vector<WriteOperation>& writes) { impl_->commit(writes); }

namespace {

// Hands the rows of a (parent, path, body) result to `read`, in its order; gives how many there were.
std::size_t handRows(const PgResult& result, const DocumentDatabase::RowReader& read) {
    for (int row = 0; row < result.rows(); ++row) {
        qsizetype parentSize = 0;
        qsizetype pathSize = 0;
        const char* parent = result.bytes(row, 0, parentSize);
        const char* path = result.bytes(row, 1, pathSize);
        DocumentDatabase::StoredRow stored;
        // Both views point into the result's memory, so a reader that keeps them beyond its call
        // must copy them. For parent "users" and path "users/u1", 5 + 1 bytes are cut and "u1"
        // remains; min() keeps sliced() within the path.
        stored.parent = QByteArrayView(parent, parentSize);
        // The id is what follows the parent and its slash.
        stored.id = QByteArrayView(path, pathSize).sliced(std::min(pathSize, parentSize + 1));
        // A row without a body is still handed over, with bytes and size as StoredRow initialises
        // them, so the reader must expect that.
        if (!result.isNull(row, 2)) stored.bytes = result.bytes(row, 2, stored.size);
        read(stored);
    }
    return static_cast<std::size_t>(result.rows());
}

}  // namespace

// Part 0 is the collection's own documents, part 1 those of all collections below it. Both results
// are complete in memory before the first startPart call, so a database error reaches the caller
// before any row does.
std::size_t PostgresDocumentStore::readCollectionTree(const QString& collectionPath,
                                                      const PartReader& startPart, const PartDone& partDone) {
    const QByteArray parent = collectionPath.toUtf8();
    PgResult own;
    PgResult below;
    {
        // One transaction, so both parts are of one commit.
        PgConnectionPool::Lease connection = impl_->pool->acquire();
        connection->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        try {
            own = connection->exec(
                "SELECT parent, path, body FROM documents WHERE parent = $1 AND NOT deleted ORDER BY path",
                {parent}, true);
            // Below the collection: parents that start with its path and a slash ('0' follows '/').
            below = connection->exec(
                "SELECT parent, path, body FROM documents WHERE parent >= $1 AND parent < $2 AND NOT deleted "
                "ORDER BY parent, path",
                {parent + '/', parent + '0'}, true);
        } catch (...) {
            connection->exec("ROLLBACK");
            throw;
        }
        connection->exec("COMMIT");
    }
    const PgResult* parts[] = {&own, &below};
    // The connection is already back in the pool, so slow readers do not hold it. An empty part
    // still gets its startPart and partDone calls.
    for (std::size_t part = 0; part < 2; ++part) {
        const RowReader read = startPart(part);
        handRows(*parts[part], read);
        if (partDone) partDone(part);
    }
    return 2;
}

// Gives the direct documents only, in path order, without those of nested collections. The rows
// are handed over after the connection is returned, so `read` may itself use the store.
std::size_t PostgresDocumentStore::readCollection(const QString& collectionPath, const RowReader& read) {
    PgResult result;
    {
        PgConnectionPool::Lease connection = impl_->pool->acquire();
        result = connection->exec(
            "SELECT parent, path, body FROM documents WHERE parent = $1 AND NOT deleted ORDER BY path",
            {collectionPath.toUtf8()}, true);
    }
    return handRows(result, read);
}

// The registration lives in the watcher, which reads again through readDocument() when a
// notification names the document's collection.
ListenerRegistration PostgresDocumentStore::listenDocument(const QString& path, QObject* context,
                                                           DocumentListener onChange,
                                                           ListenErrorHandler onError) {
    return impl_->watcher->listenDocument(path, context, std::move(onChange), std::move(onError));
}

ListenerRegistration PostgresDocumentStore::listenQuery(const QuerySpec& query, QObject* context,
                                                        QueryListener onChange, ListenErrorHandler onError) {
    return impl_->watcher->listenQuery(query, context, std::move(onChange), std::move(onError));
}

// Gives 0 for a scope without commits, which cannot be mistaken for a real sequence because the
// first commit sets 1.
qint64 PostgresDocumentStore::scopeSequence(const QString& scope) {
    PgConnectionPool::Lease connection = impl_->pool->acquire();
    PgResult result = connection->exec("SELECT seq FROM scopes WHERE scope = $1", {scope.toUtf8()});
    return result.rows() > 0 ? result.integer(0, 0) : 0;
}

}  // namespace quorvel
