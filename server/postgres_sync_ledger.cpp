#include "postgres_sync_ledger.h"

#include "shared/store/access_rules.h"
#include "shared/store/cascading_delete.h"
#include "shared/store/document_codec.h"
#include "shared/store/document_mutation.h"
#include "shared/store/postgres/pg_change_watcher.h"
#include "shared/store/postgres/pg_connection_pool.h"
#include "shared/store/postgres/pg_query_translator.h"
#include "shared/store/postgres/postgres_document_store.h"
#include "shared/store/value_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <chrono>
#include <set>
#include <thread>

namespace quorvel::server {

namespace {

constexpr int kCommitAttempts = 32;
// NOTIFY payloads must stay under 8000 bytes.
constexpr qsizetype kMaxPayload = 7000;

constexpr const char* kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE sync_meta(key text PRIMARY KEY, value text NOT NULL);"
    "CREATE TABLE sync_members(group_id text COLLATE \"C\" NOT NULL, uid text COLLATE \"C\" NOT NULL,"
    "  PRIMARY KEY(group_id, uid));"
    "CREATE INDEX sync_members_by_uid ON sync_members(uid, group_id);"
    "CREATE TABLE sync_clients(client_id text PRIMARY KEY, uid text NOT NULL, last_mutation bigint NOT NULL,"
    "  status int NOT NULL, body text NOT NULL);",
    // 1 -> 2: who was in a group when its document was deleted; only they may take its id again.
    "CREATE TABLE sync_former_members(group_id text COLLATE \"C\" NOT NULL, uid text COLLATE \"C\" NOT NULL,"
    "  PRIMARY KEY(group_id, uid));",
};
static_assert(std::size(kMigrations) == PostgresSyncLedger::kSchemaVersion);

QByteArray utf8(const QString& text) { return text.toUtf8(); }
QByteArray number(qint64 value) { return QByteArray::number(value); }
QByteArray hexBytea(const QByteArray& bytes) { return QByteArrayLiteral("\\x") + bytes.toHex(); }
QString parentOf(const QString& path) { return path.section(QLatin1Char('/'), 0, -2); }
QString lastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

int statusFor(const QString& code) {
    if (code == QLatin1String("invalid-argument")) return 400;
    if (code == QLatin1String("permission-denied")) return 403;
    if (code == QLatin1String("not-found")) return 404;
    if (code == QLatin1String("failed-precondition")) return 409;
    return 500;
}

bool isGroupDocument(const QString& path, QString* groupId) {
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() != 2 || segments[0] != QLatin1String("groups")) return false;
    *groupId = segments[1];
    return true;
}

QJsonObject documentJson(const QString& path, qint64 seq, const std::optional<ValueMap>& data) {
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("seq"), QString::number(seq)}};
    if (data)
        object.insert(QStringLiteral("fields"), ValueJson::encodeMap(*data));
    else
        object.insert(QStringLiteral("deleted"), true);
    return object;
}

bool memberIn(PgConnection& connection, const QString& groupId, const QString& uid) {
    return connection
               .exec("SELECT 1 FROM sync_members WHERE group_id = $1 AND uid = $2",
                     {utf8(groupId), utf8(uid)})
               .rows() > 0;
}

QStringList groupsOf(PgConnection& connection, const QString& uid) {
    PgResult result =
        connection.exec("SELECT group_id FROM sync_members WHERE uid = $1 ORDER BY group_id", {utf8(uid)});
    QStringList groups;
    for (int row = 0; row < result.rows(); ++row) groups << result.text(row, 0);
    return groups;
}

ValueMap decodeBody(const PgResult& result, int row, int column, const QString& path) {
    if (result.isNull(row, column))
        throw StoreError(QStringLiteral("data-loss"), QStringLiteral("%1 has no body").arg(path));
    qsizetype size = 0;
    const char* bytes = result.bytes(row, column, size);
    return DocumentCodec::decode(bytes, size);
}

// A live document with its stamp (0 when absent or deleted).
std::optional<ValueMap> load(PgConnection& connection, const QString& path, qint64* seq = nullptr) {
    PgResult result = connection.exec(
        "SELECT update_seq::text, body FROM documents WHERE path = $1 AND NOT deleted", {utf8(path)}, true);
    if (seq) *seq = result.rows() > 0 ? result.integer(0, 0) : 0;
    if (result.rows() == 0) return std::nullopt;
    return decodeBody(result, 0, 1, path);
}

qint64 liveStamp(PgConnection& connection, const QString& path) {
    PgResult result =
        connection.exec("SELECT update_seq FROM documents WHERE path = $1 AND NOT deleted", {utf8(path)});
    return result.rows() > 0 ? result.integer(0, 0) : 0;
}

void replaceMembers(PgConnection& connection, const QString& groupId, const QStringList& members) {
    connection.exec("DELETE FROM sync_members WHERE group_id = $1", {utf8(groupId)});
    for (const QString& uid : members) {
        if (uid.isEmpty()) continue;
        connection.exec("INSERT INTO sync_members(group_id, uid) VALUES($1, $2) ON CONFLICT DO NOTHING",
                        {utf8(groupId), utf8(uid)});
    }
}

void keepFormerMembers(PgConnection& connection, const QString& groupId, const QStringList& members) {
    for (const QString& uid : members) {
        connection.exec(
            "INSERT INTO sync_former_members(group_id, uid) VALUES($1, $2) ON CONFLICT DO NOTHING",
            {utf8(groupId), utf8(uid)});
    }
}

// No group had the id, or the user was in the deleted one that did.
bool mayTakeGroupId(PgConnection& connection, const QString& groupId, const QString& uid) {
    if (connection
            .exec("SELECT 1 FROM documents WHERE path = $1", {utf8(QStringLiteral("groups/") + groupId)})
            .rows() == 0)
        return true;
    return connection
               .exec("SELECT 1 FROM sync_former_members WHERE group_id = $1 AND uid = $2",
                     {utf8(groupId), utf8(uid)})
               .rows() > 0;
}

// The document a write left, in the form PostgresDocumentStore reads, or a deletion marker.
void store(PgConnection& connection, const QString& path, const QString& scope,
           const std::optional<ValueMap>& data, const QByteArray& body, const QByteArray& time, qint64 seq) {
    const QString parent = parentOf(path);
    if (data) {
        connection.exec(
            "INSERT INTO documents(path, parent, collection_id, scope, data, body, deleted, create_time, "
            "update_time, "
            "update_seq) VALUES($1, $2, $3, $4, $5::jsonb, $6::bytea, false, $7::bigint, $7::bigint, "
            "$8::bigint) "
            "ON CONFLICT(path) DO UPDATE SET data = excluded.data, body = excluded.body, deleted = false, "
            "create_time = CASE WHEN documents.deleted THEN excluded.create_time ELSE documents.create_time "
            "END, "
            "update_time = excluded.update_time, update_seq = excluded.update_seq",
            {utf8(path), utf8(parent), utf8(lastSegment(parent)), utf8(scope),
             PgQueryTranslator::dataJson(*data), hexBytea(body), time, number(seq)});
    } else {
        // Also for a document that never was: clients that wrote it on their own drop it.
        connection.exec(
            "INSERT INTO documents(path, parent, collection_id, scope, data, body, deleted, create_time, "
            "update_time, "
            "update_seq) VALUES($1, $2, $3, $4, '{}'::jsonb, NULL, true, $5::bigint, $5::bigint, $6::bigint) "
            "ON CONFLICT(path) DO UPDATE SET data = '{}'::jsonb, body = NULL, deleted = true, "
            "update_time = excluded.update_time, update_seq = excluded.update_seq",
            {utf8(path), utf8(parent), utf8(lastSegment(parent)), utf8(scope), time, number(seq)});
    }
}

void rollback(PgConnection& connection) {
    if (connection.isBroken()) return;
    try {
        connection.execScript("ROLLBACK");
    } catch (const StoreError&) {
    }
}

}  // namespace

PostgresSyncLedger::PostgresSyncLedger(const QString& conninfo, std::shared_ptr<Clock> clock,
                                       int maxConnections)
    : clock_(clock ? std::move(clock) : Clock::system()) {
    PostgresDocumentStore::Options options;
    // The server's own queries (user search, claims) are rare; the ledger's pool does the rest.
    options.maxConnections = 2;
    store_ = PostgresDocumentStore::open(conninfo, clock_, options);
    pool_ = std::make_shared<PgConnectionPool>(conninfo, maxConnections);
    PgConnectionPool::Lease lease = pool_->acquire();
    migrate(*lease);
}

PostgresSyncLedger::~PostgresSyncLedger() = default;

DocumentDatabase& PostgresSyncLedger::documents() { return *store_; }

void PostgresSyncLedger::migrate(PgConnection& connection) {
    connection.execScript("BEGIN");
    try {
        connection.execScript(
            "SELECT pg_advisory_xact_lock(7256310043);"
            "CREATE TABLE IF NOT EXISTS schema_meta(name text PRIMARY KEY, version bigint NOT NULL)");
        PgResult current =
            connection.exec("SELECT version FROM schema_meta WHERE name = $1", {QByteArrayLiteral("sync")});
        const qint64 version = current.rows() > 0 ? current.integer(0, 0) : 0;
        if (version > kSchemaVersion) {
            throw StoreError(
                QStringLiteral("unavailable"),
                QStringLiteral("The sync tables were written by a newer server (version %1)").arg(version));
        }
        for (qint64 step = version; step < kSchemaVersion; ++step) connection.execScript(kMigrations[step]);
        if (version == 0) {
            // Groups written before the ledger existed (by a tool): their members may read them.
            PgResult groups = connection.exec(
                "SELECT path, body FROM documents WHERE parent = 'groups' AND NOT deleted", {}, true);
            for (int row = 0; row < groups.rows(); ++row) {
                const QString path = groups.text(row, 0);
                replaceMembers(connection, lastSegment(path),
                               AccessRules::membersOf(decodeBody(groups, row, 1, path)));
            }
        }
        connection.exec(
            "INSERT INTO schema_meta(name, version) VALUES($1, $2::bigint) ON CONFLICT(name) DO UPDATE SET "
            "version = excluded.version",
            {QByteArrayLiteral("sync"), number(kSchemaVersion)});
        // A fresh ledger: clients holding cursors of another one start over.
        connection.exec("INSERT INTO sync_meta(key, value) VALUES('epoch', $1) ON CONFLICT DO NOTHING",
                        {utf8(DocumentDatabase::generateId())});
        epoch_ = connection.exec("SELECT value FROM sync_meta WHERE key = 'epoch'").text(0, 0);
        connection.execScript("COMMIT");
    } catch (...) {
        rollback(connection);
        throw;
    }
}

SyncLedgerBase::BatchResult PostgresSyncLedger::commit(const Batch& batch) {
    for (int attempt = 1;; ++attempt) {
        PgConnectionPool::Lease lease = pool_->acquire();
        PgConnection& connection = *lease;
        connection.execScript("BEGIN ISOLATION LEVEL READ COMMITTED");
        try {
            BatchResult result = commitIn(connection, batch);
            connection.execScript("COMMIT");
            return result;
        } catch (const Refusal&) {
            rollback(connection);
            throw;
        } catch (const StoreError& error) {
            rollback(connection);
            // A deadlock with a writer that does not lock in our order (a tool): start again.
            if (error.code() != QLatin1String("aborted") || attempt >= kCommitAttempts) throw;
        } catch (...) {
            rollback(connection);
            throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(5, 50)));
    }
}

SyncLedgerBase::BatchResult PostgresSyncLedger::commitIn(PgConnection& connection, const Batch& batch) {
    BatchResult result;
    // The server's own batches (the claim of a pending identity) carry no client id and pass the rules.
    const bool serverBatch = batch.clientId.isEmpty();
    qint64 last = batch.mutationId - 1;
    if (!serverBatch) {
        // The client's row, locked until the end: a retry racing with its first try waits here, then replays.
        connection.exec(
            "INSERT INTO sync_clients(client_id, uid, last_mutation, status, body) VALUES($1, $2, 0, 0, '') "
            "ON CONFLICT DO NOTHING",
            {utf8(batch.clientId), utf8(batch.uid)});
        PgResult client = connection.exec(
            "SELECT uid, last_mutation, status, body FROM sync_clients WHERE client_id = $1 FOR UPDATE",
            {utf8(batch.clientId)});
        if (client.text(0, 0) != batch.uid) {
            throw Refusal(403, QStringLiteral("permission-denied"),
                          QStringLiteral("This client id belongs to another account"));
        }
        last = client.integer(0, 1);
        if (last > 0 && batch.mutationId == last) {
            result.httpStatus = static_cast<int>(client.integer(0, 2));
            result.body = client.text(0, 3).toUtf8();
            result.replayed = true;
            return result;
        }
    }
    if (batch.mutationId <= last) {
        throw Refusal(409, QStringLiteral("aborted"),
                      QStringLiteral("Mutation %1 is older than the last one applied (%2)")
                          .arg(batch.mutationId)
                          .arg(last));
    }
    if (batch.mutationId != last + 1) {
        throw Refusal(409, QStringLiteral("mutation-id-gap"),
                      QStringLiteral("Expected mutation %1, got %2").arg(last + 1).arg(batch.mutationId));
    }

    std::optional<StoreError> rejection = batch.invalid;
    const Timestamp commitTime = clock_->now();
    QStringList touched;
    std::map<QString, std::optional<ValueMap>> before, after;
    std::map<QString, QByteArray> bodies;
    std::set<QString> scopes;
    if (!rejection) {
        for (const WriteOperation& write : batch.writes)
            scopes.insert(AccessRules::scopeOf(write.documentPath));
        // Sorted order (std::set), the same in every writer.
        for (const QString& scope : scopes) {
            if (scope.isEmpty()) continue;
            connection.exec("INSERT INTO scopes(scope, seq) VALUES($1, 0) ON CONFLICT DO NOTHING",
                            {utf8(scope)});
            connection.exec("SELECT seq FROM scopes WHERE scope = $1 FOR UPDATE", {utf8(scope)});
        }
        // Everything below reads the state left by the last writer of these scopes.
        const std::vector<WriteOperation> writes =
            CascadingDelete::expand(batch.writes, [&connection](const QString& from, const QString& to) {
                QStringList paths;
                const PgResult rows = connection.exec(
                    "SELECT path FROM documents WHERE path >= $1 AND path < $2 AND NOT deleted",
                    {utf8(from), utf8(to)});
                for (int row = 0; row < rows.rows(); ++row) paths << rows.text(row, 0);
                return paths;
            });
        QString current;
        try {
            for (const WriteOperation& write : writes) {
                current = write.documentPath;
                auto found = after.find(write.documentPath);
                if (found == after.end()) {
                    std::optional<ValueMap> current = load(connection, write.documentPath);
                    before.emplace(write.documentPath, current);
                    touched << write.documentPath;
                    found = after.emplace(write.documentPath, std::move(current)).first;
                }
                found->second = DocumentMutation::apply(write, found->second, commitTime);
            }
            // Encoded here, so that a document the codec refuses rejects the batch like any invalid write.
            for (const auto& [path, data] : after) {
                current = path;
                if (data) bodies[path] = DocumentCodec::encode(*data);
            }
        } catch (const StoreError& error) {
            if (error.code() != QLatin1String("not-found") &&
                error.code() != QLatin1String("invalid-argument"))
                throw;
            rejection = serverBatch ? error
                                    : AccessRules::hiddenFrom(batch.uid, current, error,
                                                              [&](const QString& g, const QString& u) {
                                                                  return memberIn(connection, g, u);
                                                              });
        }
        if (!rejection) {
            std::map<QString, std::optional<ValueMap>> untouched;
            const auto lookup = [&](const QString& path) -> std::optional<ValueMap> {
                if (auto found = after.find(path); found != after.end()) return found->second;
                auto found = untouched.find(path);
                if (found == untouched.end()) found = untouched.emplace(path, load(connection, path)).first;
                return found->second;
            };
            AccessRules::BatchFacts facts{
                [&](const QString& groupId, const QString& uid) {
                    return memberIn(connection, groupId, uid);
                },
                [&](const QString& path) { return before.count(path) ? before[path] : lookup(path); },
                [&](const QString& path) { return lookup(path); },
                [&](const QString& groupId, const QString& uid) {
                    return mayTakeGroupId(connection, groupId, uid);
                },
            };
            if (auto denied =
                    serverBatch ? std::nullopt : AccessRules::checkBatch(batch.uid, touched, facts)) {
                rejection = StoreError(QStringLiteral("permission-denied"), *denied);
            }
            // A precondition tells whether a document changed, so it may name only what the caller may read.
            for (const Precondition& precondition : batch.preconditions) {
                if (rejection || serverBatch) break;
                if (!AccessRules::canRead(batch.uid, precondition.path, facts.wasMember)) {
                    rejection = StoreError(
                        QStringLiteral("permission-denied"),
                        QStringLiteral("Missing or insufficient permissions for %1").arg(precondition.path));
                }
            }
        }
        if (!rejection) {
            // Nothing is written yet: these are the stamps the batch was based on.
            for (const Precondition& precondition : batch.preconditions) {
                const qint64 current = liveStamp(connection, precondition.path);
                if (current != precondition.seq) {
                    rejection = StoreError(QStringLiteral("failed-precondition"),
                                           QStringLiteral("%1 changed on the server (now %2, based on %3)")
                                               .arg(precondition.path)
                                               .arg(current)
                                               .arg(precondition.seq));
                    break;
                }
            }
        }
        if (!rejection) {
            for (const QString& scope : scopes) {
                result.bumpedScopes[scope] =
                    scope.isEmpty()
                        ? 0
                        : connection
                              .exec("UPDATE scopes SET seq = seq + 1 WHERE scope = $1 RETURNING seq",
                                    {utf8(scope)})
                              .integer(0, 0);
            }
            const QByteArray time = number(commitTime.micros);
            std::vector<QString> parents;
            for (const QString& path : touched) {
                const QString scope = AccessRules::scopeOf(path);
                store(connection, path, scope, after[path], bodies[path], time, result.bumpedScopes[scope]);
                parents.push_back(parentOf(path));
                QString groupId;
                if (isGroupDocument(path, &groupId)) {
                    if (!after[path])
                        keepFormerMembers(connection, groupId, AccessRules::membersOf(before[path]));
                    replaceMembers(connection, groupId, AccessRules::membersOf(after[path]));
                }
            }
            result.bumpedScopes.erase(QString());
            // Delivered to every listening server process when the transaction commits, and only then.
            QJsonObject bumped;
            for (const auto& [scope, seq] : result.bumpedScopes)
                bumped.insert(scope, static_cast<double>(seq));
            QByteArray payload = QJsonDocument(bumped).toJson(QJsonDocument::Compact);
            if (payload.size() > kMaxPayload) payload = QByteArrayLiteral("*");
            if (!result.bumpedScopes.empty())
                connection.exec("SELECT pg_notify($1, $2)", {QByteArray(kChannel), payload});
            // Live reads of the document store in other programs on this database.
            if (!parents.empty()) {
                connection.exec("SELECT pg_notify($1, $2)", {QByteArrayLiteral("quorvel_documents"),
                                                             PgChangeWatcher::payloadFor(parents)});
            }
        }
    }

    QJsonObject body{{QStringLiteral("mutationId"), QString::number(batch.mutationId)}};
    if (rejection) {
        result.bumpedScopes.clear();
        result.httpStatus = statusFor(rejection->code());
        body.insert(QStringLiteral("status"), QStringLiteral("rejected"));
        body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), rejection->code()},
                                                         {QStringLiteral("message"), rejection->message()}});
        // The server's copies of what the batch touched, so the client can put its view right.
        QJsonArray documents;
        for (const QString& path : touched) {
            if (!AccessRules::canRead(batch.uid, path, [&](const QString& g, const QString& u) {
                    return memberIn(connection, g, u);
                })) {
                continue;
            }
            qint64 seq = 0;
            const std::optional<ValueMap> data = load(connection, path, &seq);
            documents.append(documentJson(path, seq, data));
        }
        body.insert(QStringLiteral("documents"), documents);
    } else {
        result.httpStatus = 200;
        body.insert(QStringLiteral("status"), QStringLiteral("applied"));
        body.insert(QStringLiteral("commitTime"), QString::number(commitTime.micros));
        QJsonObject scopeNumbers;
        for (const auto& [scope, seq] : result.bumpedScopes) scopeNumbers.insert(scope, QString::number(seq));
        body.insert(QStringLiteral("scopes"), scopeNumbers);
    }
    result.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    if (serverBatch) return result;
    connection.exec(
        "UPDATE sync_clients SET last_mutation = $2::bigint, status = $3::int, body = $4 WHERE client_id = "
        "$1",
        {utf8(batch.clientId), number(batch.mutationId), number(result.httpStatus), result.body});
    return result;
}

SyncLedgerBase::PullResult PostgresSyncLedger::pull(const QString& uid, const Cursor& from) {
    PullResult result;
    result.cursor.epoch = epoch_;
    PgConnectionPool::Lease lease = pool_->acquire();
    PgConnection& connection = *lease;
    connection.execScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        const bool otherEpoch = !from.epoch.isEmpty() && from.epoch != epoch_;
        QStringList scopes{AccessRules::userScope(uid)};
        for (const QString& groupId : groupsOf(connection, uid)) scopes << AccessRules::groupScope(groupId);
        for (const QString& scope : scopes) {
            PgResult number = connection.exec("SELECT seq FROM scopes WHERE scope = $1", {utf8(scope)});
            const qint64 current = number.rows() > 0 ? number.integer(0, 0) : 0;
            qint64 since = 0;
            const auto known = from.scopes.find(scope);
            if (known == from.scopes.end()) {
                result.added << scope;
            } else if (otherEpoch || known->second > current) {
                result.reset << scope;
            } else {
                since = known->second;
            }
            PgResult changed = connection.exec(
                "SELECT path, update_seq::text, deleted::text, body FROM documents WHERE scope = $1 AND "
                "update_seq > $2::bigint "
                "AND update_seq <= $3::bigint ORDER BY update_seq, path",
                {utf8(scope), QByteArray::number(since), QByteArray::number(current)}, true);
            for (int row = 0; row < changed.rows(); ++row) {
                const bool deleted = changed.text(row, 2) == QLatin1String("true");
                // A client starting the scope afresh has nothing to delete.
                if (deleted && since == 0) continue;
                PulledDocument document;
                document.path = changed.text(row, 0);
                document.scope = scope;
                document.seq = changed.integer(row, 1);
                if (!deleted) document.data = decodeBody(changed, row, 3, document.path);
                result.documents.push_back(std::move(document));
            }
            result.cursor.scopes[scope] = current;
        }
        for (const auto& [scope, seq] : from.scopes) {
            if (!scopes.contains(scope)) result.removed << scope;
        }
        connection.execScript("COMMIT");
    } catch (...) {
        rollback(connection);
        throw;
    }
    return result;
}

bool PostgresSyncLedger::isMember(const QString& groupId, const QString& uid) {
    PgConnectionPool::Lease lease = pool_->acquire();
    return memberIn(*lease, groupId, uid);
}

QStringList PostgresSyncLedger::scopesOf(const QString& uid) {
    PgConnectionPool::Lease lease = pool_->acquire();
    QStringList scopes{AccessRules::userScope(uid)};
    for (const QString& groupId : groupsOf(*lease, uid)) scopes << AccessRules::groupScope(groupId);
    return scopes;
}

QStringList PostgresSyncLedger::readersOf(const QString& scope) {
    if (scope.startsWith(QLatin1String("u:"))) return {scope.mid(2)};
    if (!scope.startsWith(QLatin1String("g:"))) return {};
    PgConnectionPool::Lease lease = pool_->acquire();
    PgResult result = lease->exec("SELECT uid FROM sync_members WHERE group_id = $1", {utf8(scope.mid(2))});
    QStringList uids;
    for (int row = 0; row < result.rows(); ++row) uids << result.text(row, 0);
    return uids;
}

std::optional<ValueMap> PostgresSyncLedger::readDocument(const QString& path, qint64* seq) {
    PgConnectionPool::Lease lease = pool_->acquire();
    return load(*lease, path, seq);
}

std::map<QString, qint64> PostgresSyncLedger::scopeNumbers(PgConnection& connection) {
    PgResult result = connection.exec("SELECT scope, seq FROM scopes");
    std::map<QString, qint64> numbers;
    for (int row = 0; row < result.rows(); ++row) numbers[result.text(row, 0)] = result.integer(row, 1);
    return numbers;
}

}  // namespace quorvel::server
