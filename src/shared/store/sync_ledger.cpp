/*
 * Keeps the bookkeeping that lets clients follow the document store: a counter per scope, a stamp
 * per document, the members of each group and the last answer given to each client. A batch is
 * applied, checked and stamped inside one write transaction of the store, so documents and sync_*
 * rows change together or not at all. A pull compares the client's cursor with the counters and
 * gathers what was stamped after it. Construction creates or migrates the tables and stamps
 * documents that have no stamp yet. Reads use pooled connections of their own, and the pool is
 * guarded by a mutex.
 */
#include "shared/store/sync_ledger.h"

#include "shared/store/access_rules.h"
#include "shared/store/cascading_delete.h"
#include "shared/store/document_rows.h"
#include "shared/store/sqlite_connection.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/store/value_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace quorvel {

namespace {

// Each step takes the sync_* tables from version i to i + 1.
constexpr const char* kMigrations[] = {
    "CREATE TABLE IF NOT EXISTS sync_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE sync_scopes(scope TEXT PRIMARY KEY, seq INTEGER NOT NULL) WITHOUT ROWID;"
    // One row per document ever written through the server; a deleted document keeps its row as the marker
    // that tells clients to drop their copy.
    "CREATE TABLE sync_stamps("
    "  parent TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  scope TEXT NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  deleted INTEGER NOT NULL,"
    "  PRIMARY KEY(parent, id)) WITHOUT ROWID;"
    "CREATE INDEX sync_stamps_by_scope ON sync_stamps(scope, seq);"
    "CREATE TABLE sync_members(group_id TEXT NOT NULL, uid TEXT NOT NULL, PRIMARY KEY(group_id, uid)) "
    "WITHOUT ROWID;"
    "CREATE INDEX sync_members_by_uid ON sync_members(uid, group_id);"
    "CREATE TABLE sync_clients("
    "  client_id TEXT PRIMARY KEY,"
    "  uid TEXT NOT NULL,"
    "  last_mutation INTEGER NOT NULL,"
    "  status INTEGER NOT NULL,"
    "  body BLOB NOT NULL) WITHOUT ROWID;",
    // Who was in a group when its document was deleted: only they may take its id again.
    "CREATE TABLE sync_former_members(group_id TEXT NOT NULL, uid TEXT NOT NULL, PRIMARY KEY(group_id, uid)) "
    "WITHOUT ROWID;",
};
// A new migration and a higher kSchemaVersion must come together: the constructor indexes this
// array by version number, so a larger constant would read past its end and a smaller one would
// leave the last step unapplied.
static_assert(std::size(kMigrations) == SyncLedger::kSchemaVersion);

// "groups/g1/items/x" splits into the parent "groups/g1/items" and the id "x", the key pair shared
// by the documents and sync_stamps tables.
QString parentOf(const QString& path) { return path.section(QLatin1Char('/'), 0, -2); }
QString idOf(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// Maps the codes of rejections that become a recorded answer; a code not listed here gives 500. A
// Refusal carries its own status and does not pass through here.
int statusFor(const QString& code) {
    if (code == QLatin1String("invalid-argument")) return 400;
    if (code == QLatin1String("permission-denied")) return 403;
    if (code == QLatin1String("not-found")) return 404;
    if (code == QLatin1String("failed-precondition")) return 409;
    return 500;
}

// Asks the sync_members copy, not the group document. During a commit the copy changes only after
// all checks have passed, so the checks see membership as it was before the batch.
bool memberIn(SqliteConnection& connection, const QString& groupId, const QString& uid) {
    SqliteStatement statement = connection.prepare("SELECT 1 FROM sync_members WHERE group_id=?1 AND uid=?2");
    statement.bind(1, groupId).bind(2, uid);
    return statement.step();
}

// The stamp of a live document; 0 when it is absent or deleted.
qint64 liveStamp(SqliteConnection& connection, const QString& path) {
    // The first bump of a scope gives 1, so within a named scope 0 can only mean that there is no
    // live document. A precondition with seq 0 therefore holds as long as the document does not
    // exist.
    SqliteStatement statement =
        connection.prepare("SELECT seq, deleted FROM sync_stamps WHERE parent=?1 AND id=?2");
    statement.bind(1, parentOf(path)).bind(2, idOf(path));
    if (!statement.step() || statement.columnInt(1) != 0) return 0;
    return statement.columnInt(0);
}

// Gives the scope its next number: 1 for a scope not seen before, 8 for one standing at 7. The
// update and the read back are two statements, so this must run inside a write transaction, where
// no other writer can move the counter in between.
qint64 bumpScope(SqliteConnection& connection, const QString& scope) {
    connection
        .prepare(
            "INSERT INTO sync_scopes(scope, seq) VALUES(?1, 1) ON CONFLICT(scope) DO UPDATE SET seq=seq+1")
        .bind(1, scope)
        .run();
    SqliteStatement statement = connection.prepare("SELECT seq FROM sync_scopes WHERE scope=?1");
    statement.bind(1, scope);
    statement.step();
    return statement.columnInt(0);
}

// A document has a single row, which moves to the newest number: changes at 4 and at 9 leave only
// 9, so a client at 3 receives the current state once and not each step. Writing a deleted
// document again clears its marker through the same update.
void stamp(SqliteConnection& connection, const QString& path, const QString& scope, qint64 seq,
           bool deleted) {
    connection
        .prepare(
            "INSERT INTO sync_stamps(parent, id, scope, seq, deleted) VALUES(?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(parent, id) DO UPDATE SET scope=excluded.scope, seq=excluded.seq, "
            "deleted=excluded.deleted")
        .bind(1, parentOf(path))
        .bind(2, idOf(path))
        .bind(3, scope)
        .bind(4, seq)
        .bind(5, qint64(deleted ? 1 : 0))
        .run();
}

// Clears the group first, so that members missing from the new list lose their rows; an empty list
// leaves the group without members. Empty uids are skipped and a uid listed twice is stored once.
void replaceMembers(SqliteConnection& connection, const QString& groupId, const QStringList& members) {
    connection.prepare("DELETE FROM sync_members WHERE group_id=?1").bind(1, groupId).run();
    for (const QString& uid : members) {
        if (uid.isEmpty()) continue;
        connection.prepare("INSERT OR IGNORE INTO sync_members(group_id, uid) VALUES(?1, ?2)")
            .bind(1, groupId)
            .bind(2, uid)
            .run();
    }
}

// Only adds rows. When a group id is deleted, taken again and deleted again, the members of both
// groups stay recorded.
void keepFormerMembers(SqliteConnection& connection, const QString& groupId, const QStringList& members) {
    for (const QString& uid : members) {
        connection.prepare("INSERT OR IGNORE INTO sync_former_members(group_id, uid) VALUES(?1, ?2)")
            .bind(1, groupId)
            .bind(2, uid)
            .run();
    }
}

// No group had the id, or the user was in the deleted one that did.
bool mayTakeGroupId(SqliteConnection& connection, const QString& groupId, const QString& uid) {
    // The stamp outlives the deletion of its document, so a row here means that the id has been
    // used before, even if no such group exists now.
    SqliteStatement stamped = connection.prepare("SELECT 1 FROM sync_stamps WHERE parent='groups' AND id=?1");
    stamped.bind(1, groupId);
    if (!stamped.step()) return true;
    SqliteStatement former =
        connection.prepare("SELECT 1 FROM sync_former_members WHERE group_id=?1 AND uid=?2");
    former.bind(1, groupId).bind(2, uid);
    return former.step();
}

// Matches exactly two segments: "groups/g1" sets groupId to "g1", while "groups/g1/items/x" is a
// document below a group and gives false. On false groupId is left as it was.
bool isGroupDocument(const QString& path, QString* groupId) {
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() != 2 || segments[0] != QLatin1String("groups")) return false;
    *groupId = segments[1];
    return true;
}

// Carries either "fields" or "deleted", never both. The seq goes out as text because a JSON number
// read as a double is exact only up to 2^53.
QJsonObject documentJson(const QString& path, qint64 seq, const std::optional<ValueMap>& data) {
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("seq"), QString::number(seq)}};
    if (data)
        object.insert(QStringLiteral("fields"), ValueJson::encodeMap(*data));
    else
        object.insert(QStringLiteral("deleted"), true);
    return object;
}

// BEGIN ... COMMIT on a reader, so that everything read comes from one snapshot.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(SqliteConnection& connection) : connection_(connection) {
        // A plain BEGIN takes no snapshot yet; the first SELECT after it does, and the later ones
        // then see that same commit.
        connection_.exec("BEGIN");
    }
    // The transaction must end before the connection returns to the pool, or the next borrower's
    // BEGIN would fail inside the open one.
    ~ReadSnapshot() { connection_.exec("COMMIT"); }

  private:
    SqliteConnection& connection_;
};

}  // namespace

// Holds a pooled connection for as long as the object lives and gives it back on every way out,
// exceptions included. Declare it before the ReadSnapshot and the statements that use it: they are
// then destroyed first, and the connection goes back idle.
class SyncLedger::Reader {
  public:
    explicit Reader(SyncLedger& ledger) : ledger_(ledger), connection_(ledger.borrowReader()) {}
    ~Reader() { ledger_.returnReader(std::move(connection_)); }
    SqliteConnection& operator*() { return *connection_; }

  private:
    SyncLedger& ledger_;
    std::unique_ptr<SqliteConnection> connection_;
};

SyncLedger::SyncLedger(std::shared_ptr<SqliteDocumentStore> store) : store_(std::move(store)) {
    // Everything below is one transaction, so a failed migration or a version that is too new
    // leaves the file as it was.
    store_->writeTransaction([&](SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite&,
                                 Timestamp) {
        // The version is read from this table, so it has to exist before any migration runs. That
        // is why the first migration creates it with IF NOT EXISTS, unlike its other tables.
        connection.exec(
            "CREATE TABLE IF NOT EXISTS sync_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
        // Stays 0 when no version is stored, which makes every migration run. With version 1
        // stored, only kMigrations[1] runs.
        qint64 version = 0;
        {
            SqliteStatement statement = connection.prepare("SELECT value FROM sync_meta WHERE key='version'");
            if (statement.step()) version = statement.columnText(0).toLongLong();
        }
        if (version > kSchemaVersion) {
            throw StoreError(
                QStringLiteral("unavailable"),
                QStringLiteral("The sync tables were written by a newer server (version %1)").arg(version));
        }
        for (qint64 step = version; step < kSchemaVersion; ++step) connection.exec(kMigrations[step]);
        connection.prepare("INSERT OR REPLACE INTO sync_meta(key, value) VALUES('version', ?1)")
            .bind(1, QString::number(kSchemaVersion))
            .run();
        {
            SqliteStatement statement = connection.prepare("SELECT value FROM sync_meta WHERE key='epoch'");
            if (statement.step()) epoch_ = statement.columnText(0);
        }
        // The epoch is made once and kept in the file, so cursors stay valid when the server
        // restarts.
        if (epoch_.isEmpty()) {
            // A fresh ledger: clients holding cursors of another one start over.
            epoch_ = DocumentDatabase::generateId();
            connection.prepare("INSERT INTO sync_meta(key, value) VALUES('epoch', ?1)").bind(1, epoch_).run();
        }
        // Has to follow the migrations, since it reads and writes sync_stamps.
        adoptUnstamped(connection);
    });
}

SyncLedger::~SyncLedger() = default;

DocumentDatabase& SyncLedger::documents() { return *store_; }

// Stamps documents that are in the store but were not written through the ledger; without a stamp
// no pull would find them. Those of one scope share a single bump: three such documents in a scope
// standing at 5 all get 6. Documents with an empty scope get 0 and bump nothing.
void SyncLedger::adoptUnstamped(SqliteConnection& connection) {
    QStringList paths;
    {
        // The paths are collected before anything is stamped, because the loop below inserts into
        // the very table this query tests.
        SqliteStatement statement = connection.prepare(
            "SELECT d.parent, d.id FROM documents d WHERE NOT EXISTS "
            "(SELECT 1 FROM sync_stamps s WHERE s.parent=d.parent AND s.id=d.id)");
        while (statement.step())
            paths << statement.columnText(0) + QLatin1Char('/') + statement.columnText(1);
    }
    std::map<QString, qint64> seqs;
    for (const QString& path : paths) {
        const QString scope = AccessRules::scopeOf(path);
        auto found = seqs.find(scope);
        if (found == seqs.end())
            found = seqs.emplace(scope, scope.isEmpty() ? 0 : bumpScope(connection, scope)).first;
        stamp(connection, path, scope, found->second, false);
        QString groupId;
        // A group adopted this way needs its member rows too, or its members would not be given
        // the group's scope in a pull.
        if (isGroupDocument(path, &groupId)) {
            replaceMembers(connection, groupId, AccessRules::membersOf(DocumentRows::load(connection, path)));
        }
    }
}

// Reuses an idle connection or opens another, so the pool grows to the largest number of readers
// active at once. The new one is opened after the lock is released, so a slow open does not hold
// up other threads.
std::unique_ptr<SqliteConnection> SyncLedger::borrowReader() {
    {
        std::lock_guard lock(poolMutex_);
        if (!readers_.empty()) {
            auto connection = std::move(readers_.back());
            readers_.pop_back();
            return connection;
        }
    }
    return std::make_unique<SqliteConnection>(store_->filePath(), false);
}

void SyncLedger::returnReader(std::unique_ptr<SqliteConnection> connection) {
    std::lock_guard lock(poolMutex_);
    readers_.push_back(std::move(connection));
}

// A batch can fail in two ways. A Refusal, or any other exception, undoes the whole transaction
// and leaves no trace, so the mutation number is still free. A rejection undoes only the batch's
// writes; its answer is recorded and uses up the number, and the client continues with the next
// one.
SyncLedger::BatchResult SyncLedger::commit(const Batch& batch) {
    BatchResult result;
    store_->writeTransaction([&](SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite& apply,
                                 Timestamp commitTime) {
        // The server's own batches (the claim of a pending identity) carry no client id and pass the rules.
        const bool serverBatch = batch.clientId.isEmpty();
        // Makes both number checks below pass for a server batch, which has no row in sync_clients
        // to count from.
        qint64 last = batch.mutationId - 1;
        if (!serverBatch) {
            last = 0;
            SqliteStatement statement = connection.prepare(
                "SELECT uid, last_mutation, status, body FROM sync_clients WHERE client_id=?1");
            statement.bind(1, batch.clientId);
            if (statement.step()) {
                // Compared before the stored answer is given out, because that answer can contain
                // documents of the account it was made for.
                if (statement.columnText(0) != batch.uid) {
                    throw Refusal(403, QStringLiteral("permission-denied"),
                                  QStringLiteral("This client id belongs to another account"));
                }
                last = statement.columnInt(1);
                // The client repeated its last mutation, for instance because the reply was lost.
                // It gets the recorded status and body again and nothing is applied twice;
                // bumpedScopes stays empty, since nothing changed.
                if (batch.mutationId == last) {
                    qsizetype size = 0;
                    const char* bytes = statement.columnBlob(3, size);
                    result.httpStatus = static_cast<int>(statement.columnInt(2));
                    // Copies the bytes, because the pointer from the statement is valid only while
                    // its row is.
                    result.body = QByteArray(bytes, size);
                    result.replayed = true;
                    return;
                }
            }
        }
        // With 7 as the last number, 7 was answered above, 8 goes on, 6 is refused here and 9 is
        // refused below as a gap. A client id without a row starts from 0, so its first mutation
        // must be 1.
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

        // A batch found invalid beforehand skips the writes but still gets a recorded answer.
        // Otherwise its number would stay unused and the client's next mutation would be refused
        // as a gap.
        std::optional<StoreError> rejection = batch.invalid;
        QStringList touched;
        // `before` holds each written document as it was ahead of its first write, `after` as its
        // latest write left it. `touched` lists each written path once, in order of first write.
        std::map<QString, std::optional<ValueMap>> before, after;
        if (!rejection) {
            // Lets the batch's writes be undone while the surrounding transaction still commits
            // the recorded answer.
            connection.exec("SAVEPOINT sync_batch");
            // The expansion finishes before the first write is applied, so it sees the documents
            // as they were before the batch. The callback lists those whose parent lies in the
            // range from `from` up to, but not including, `to`.
            const std::vector<WriteOperation> writes =
                CascadingDelete::expand(batch.writes, [&connection](const QString& from, const QString& to) {
                    QStringList paths;
                    SqliteStatement statement = connection.prepare(
                        "SELECT parent || '/' || id FROM documents WHERE parent >= ?1 AND parent < ?2");
                    statement.bind(1, from);
                    statement.bind(2, to);
                    while (statement.step()) paths << statement.columnText(0);
                    return paths;
                });
            // Remembers which write was running, for the error handler below.
            QString current;
            try {
                for (const WriteOperation& write : writes) {
                    current = write.documentPath;
                    // Only the first write to a path loads it: a second one would find the batch's
                    // own change and record that as the earlier state.
                    if (!before.count(write.documentPath)) {
                        before.emplace(write.documentPath,
                                       DocumentRows::load(connection, write.documentPath));
                        touched << write.documentPath;
                    }
                    after[write.documentPath] = apply(write);
                }
            } catch (const StoreError& error) {
                // Only errors caused by the batch itself become a rejection. Others, such as
                // "data-loss", leave the transaction with nothing recorded, so the same mutation
                // can be sent again.
                if (error.code() != QLatin1String("not-found") &&
                    error.code() != QLatin1String("invalid-argument"))
                    throw;
                // For a client the error first passes through AccessRules, as a plain "not-found"
                // would tell whether a document exists that the user may not read.
                rejection = serverBatch ? error
                                        : AccessRules::hiddenFrom(batch.uid, current, error,
                                                                  [&](const QString& g, const QString& u) {
                                                                      return memberIn(connection, g, u);
                                                                  });
            }
            if (!rejection) {
                // Loads a path at most once per map. A path added to `after` this way is not added
                // to `touched`, so a document that was merely looked at is never stamped.
                const auto lookup = [&](std::map<QString, std::optional<ValueMap>>& known,
                                        const QString& path) {
                    auto found = known.find(path);
                    // Untouched documents are the same before and after.
                    if (found == known.end())
                        found = known.emplace(path, DocumentRows::load(connection, path)).first;
                    return found->second;
                };
                // The rules run after the writes have been applied inside the savepoint, so they
                // can compare both states. Membership still comes from sync_members as it was
                // before the batch.
                AccessRules::BatchFacts facts{
                    [&](const QString& groupId, const QString& uid) {
                        return memberIn(connection, groupId, uid);
                    },
                    [&](const QString& path) {
                        return before.count(path) ? before[path] : lookup(after, path);
                    },
                    [&](const QString& path) { return lookup(after, path); },
                    [&](const QString& groupId, const QString& uid) {
                        return mayTakeGroupId(connection, groupId, uid);
                    },
                };
                if (auto denied =
                        serverBatch ? std::nullopt : AccessRules::checkBatch(batch.uid, touched, facts)) {
                    rejection = StoreError(QStringLiteral("permission-denied"), *denied);
                }
                // A precondition tells whether a document changed, so it may name only what the caller may
                // read.
                for (const Precondition& precondition : batch.preconditions) {
                    if (rejection || serverBatch) break;
                    // Judged by membership before the batch, so adding oneself to a group in the
                    // same batch does not open its documents to preconditions.
                    if (!AccessRules::canRead(batch.uid, precondition.path, facts.wasMember)) {
                        rejection = StoreError(QStringLiteral("permission-denied"),
                                               QStringLiteral("Missing or insufficient permissions for %1")
                                                   .arg(precondition.path));
                    }
                }
            }
            if (!rejection) {
                for (const Precondition& precondition : batch.preconditions) {
                    // Stamps are not written until every check has passed, so this is the number
                    // from before the batch even for a document the batch has just changed. A
                    // client that worked from 5 while the server is at 7 is rejected with 409.
                    const qint64 current = liveStamp(connection, precondition.path);
                    if (current != precondition.seq) {
                        rejection =
                            StoreError(QStringLiteral("failed-precondition"),
                                       QStringLiteral("%1 changed on the server (now %2, based on %3)")
                                           .arg(precondition.path)
                                           .arg(current)
                                           .arg(precondition.seq));
                        break;
                    }
                }
            }
            if (rejection) {
                connection.exec("ROLLBACK TO sync_batch");
            } else {
                std::set<QString> scopes;
                for (const QString& path : touched) scopes.insert(AccessRules::scopeOf(path));
                // Each scope is bumped once per batch and its documents share the number: two
                // documents in a scope at 4 both get 5. A cursor therefore lies before or after
                // the whole batch, never inside it. The empty scope has no counter and is taken
                // out of the result below.
                for (const QString& scope : scopes)
                    result.bumpedScopes[scope] = scope.isEmpty() ? 0 : bumpScope(connection, scope);
                for (const QString& path : touched) {
                    const QString scope = AccessRules::scopeOf(path);
                    // A path without a value in `after` was deleted by the batch; its row stays as
                    // a deletion marker.
                    stamp(connection, path, scope, result.bumpedScopes[scope], !after[path].has_value());
                    QString groupId;
                    // Keeps sync_members in step with the group documents within the same
                    // transaction. For a deleted group the members come from `before`, since the
                    // document no longer holds them.
                    if (isGroupDocument(path, &groupId)) {
                        if (!after[path])
                            keepFormerMembers(connection, groupId, AccessRules::membersOf(before[path]));
                        replaceMembers(connection, groupId, AccessRules::membersOf(after[path]));
                    }
                }
                result.bumpedScopes.erase(QString());
            }
            // ROLLBACK TO undoes the writes but leaves the savepoint open, so it has to be
            // released on both paths.
            connection.exec("RELEASE sync_batch");
        }

        QJsonObject body{{QStringLiteral("mutationId"), QString::number(batch.mutationId)}};
        if (rejection) {
            result.httpStatus = statusFor(rejection->code());
            body.insert(QStringLiteral("status"), QStringLiteral("rejected"));
            body.insert(QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), rejection->code()},
                                    {QStringLiteral("message"), rejection->message()}});
            // The server's copies of what the batch touched, so the client can put its view right.
            QJsonArray documents;
            // The savepoint has been rolled back, so documents, stamps and membership read here
            // are again those from before the batch. The list stays empty when the batch was
            // invalid from the start, since nothing was touched.
            for (const QString& path : touched) {
                if (!AccessRules::canRead(batch.uid, path, [&](const QString& g, const QString& u) {
                        return memberIn(connection, g, u);
                    })) {
                    continue;
                }
                // A path the server does not have goes out as deleted with seq "0", which tells
                // the client to drop a document it tried to create.
                documents.append(
                    documentJson(path, liveStamp(connection, path), DocumentRows::load(connection, path)));
            }
            body.insert(QStringLiteral("documents"), documents);
        } else {
            result.httpStatus = 200;
            body.insert(QStringLiteral("status"), QStringLiteral("applied"));
            body.insert(QStringLiteral("commitTime"), QString::number(commitTime.micros));
            QJsonObject scopes;
            for (const auto& [scope, seq] : result.bumpedScopes) scopes.insert(scope, QString::number(seq));
            body.insert(QStringLiteral("scopes"), scopes);
        }
        result.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        if (serverBatch) return;
        // Recorded in the same transaction as the writes, so a crash cannot leave a batch applied
        // without its answer. Only the latest answer per client is kept, so only the last mutation
        // can be replayed. The uid is not updated because the check above has already found it
        // equal.
        connection
            .prepare(
                "INSERT INTO sync_clients(client_id, uid, last_mutation, status, body) VALUES(?1, ?2, ?3, "
                "?4, ?5) "
                "ON CONFLICT(client_id) DO UPDATE SET last_mutation=excluded.last_mutation, "
                "status=excluded.status, body=excluded.body")
            .bind(1, batch.clientId)
            .bind(2, batch.uid)
            .bind(3, batch.mutationId)
            .bind(4, qint64(result.httpStatus))
            .bind(5, result.body)
            .run();
    });
    return result;
}

// Goes through the scopes the user can read now and sends, for each, the documents stamped after
// the client's number. Scopes that are new to the client or can't be continued are sent in full.
SyncLedger::PullResult SyncLedger::pull(const QString& uid, const Cursor& from) {
    PullResult result;
    result.cursor.epoch = epoch_;
    Reader reader(*this);
    SqliteConnection& connection = *reader;
    ReadSnapshot snapshot(connection);
    // A cursor without an epoch does not count as one of another ledger; its scopes are judged by
    // their numbers alone.
    const bool otherEpoch = !from.epoch.isEmpty() && from.epoch != epoch_;
    QStringList scopes{AccessRules::userScope(uid)};
    {
        SqliteStatement statement =
            connection.prepare("SELECT group_id FROM sync_members WHERE uid=?1 ORDER BY group_id");
        statement.bind(1, uid);
        while (statement.step()) scopes << AccessRules::groupScope(statement.columnText(0));
    }
    for (const QString& scope : scopes) {
        // Stays 0 for a scope that was never bumped, such as that of a user who has not written
        // anything yet.
        qint64 current = 0;
        {
            SqliteStatement statement = connection.prepare("SELECT seq FROM sync_scopes WHERE scope=?1");
            statement.bind(1, scope);
            if (statement.step()) current = statement.columnInt(0);
        }
        qint64 since = 0;
        const auto known = from.scopes.find(scope);
        // With the counter at 8, a scope missing from the cursor is added and sent whole, and a
        // cursor at 5 receives what was stamped 6 to 8. A cursor at 12 can't come from this
        // counter, so the scope is reset and sent whole.
        if (known == from.scopes.end()) {
            result.added << scope;
        } else if (otherEpoch || known->second > current) {
            result.reset << scope;
        } else {
            since = known->second;
        }
        SqliteStatement statement = connection.prepare(
            "SELECT parent, id, seq, deleted FROM sync_stamps WHERE scope=?1 AND seq>?2 ORDER BY seq");
        statement.bind(1, scope).bind(2, since);
        while (statement.step()) {
            const bool deleted = statement.columnInt(3) != 0;
            // A client starting the scope afresh has nothing to delete.
            if (deleted && since == 0) continue;
            PulledDocument document;
            document.path = statement.columnText(0) + QLatin1Char('/') + statement.columnText(1);
            document.scope = scope;
            document.seq = statement.columnInt(2);
            if (!deleted) document.data = DocumentRows::load(connection, document.path);
            result.documents.push_back(std::move(document));
        }
        // Moves the cursor to the counter, not to the last document sent. This holds only because
        // counter and stamps come from one snapshot: a commit between the two reads could
        // otherwise move the cursor past documents the client never received.
        result.cursor.scopes[scope] = current;
    }
    for (const auto& [scope, seq] : from.scopes) {
        // The client still follows this scope but the user can no longer read it. It is left out
        // of the new cursor too, so a user who joins the group again gets it as added, in full.
        if (!scopes.contains(scope)) result.removed << scope;
    }
    return result;
}

// Needs no ReadSnapshot, since a single statement already sees one commit.
bool SyncLedger::isMember(const QString& groupId, const QString& uid) {
    Reader reader(*this);
    return memberIn(*reader, groupId, uid);
}

// Gives the same scopes in the same order as pull() goes through them: the user's own first, then
// the groups by id.
QStringList SyncLedger::scopesOf(const QString& uid) {
    Reader reader(*this);
    QStringList scopes{AccessRules::userScope(uid)};
    SqliteStatement statement =
        (*reader).prepare("SELECT group_id FROM sync_members WHERE uid=?1 ORDER BY group_id");
    statement.bind(1, uid);
    while (statement.step()) scopes << AccessRules::groupScope(statement.columnText(0));
    return scopes;
}

// The reverse of scopesOf(). For "u:" the uid is taken from the name without asking the database;
// for "g:team1" the members of "team1" are looked up. Any other scope, the empty one included, has
// no readers.
QStringList SyncLedger::readersOf(const QString& scope) {
    if (scope.startsWith(QLatin1String("u:"))) return {scope.mid(2)};
    if (!scope.startsWith(QLatin1String("g:"))) return {};
    Reader reader(*this);
    QStringList uids;
    SqliteStatement statement = (*reader).prepare("SELECT uid FROM sync_members WHERE group_id=?1");
    statement.bind(1, scope.mid(2));
    while (statement.step()) uids << statement.columnText(0);
    return uids;
}

std::optional<ValueMap> SyncLedger::readDocument(const QString& path, qint64* seq) {
    Reader reader(*this);
    // Stamp and content must come from the same commit, or a write between the two reads could
    // pair an old seq with newer fields.
    ReadSnapshot snapshot(*reader);
    // The caller may pass null when it does not need the stamp; an absent document gives 0 here
    // and no value below.
    if (seq) *seq = liveStamp(*reader, path);
    return DocumentRows::load(*reader, path);
}

}  // namespace quorvel
