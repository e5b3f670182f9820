/*
 * Runs each batch of client writes, and each pull of changes, as one PostgreSQL transaction on a
 * pooled connection. A commit wraps its connection in a PgLedgerBackend and hands it to
 * LedgerCommit::run, which does its reads, locks and writes through that interface; commit then
 * ends the transaction, or starts it again after an abort. A pull takes memberships, scope numbers
 * and changed rows from one snapshot, so its cursor and documents agree. The constructor migrates
 * before anything else can run, since that creates the ledger's tables and loads the epoch pulls
 * depend on.
 */
#include "postgres_sync_ledger.h"

#include "ledger_commit.h"
#include "shared/store/access_rules.h"
#include "shared/store/document_codec.h"
#include "shared/store/postgres/pg_connection_pool.h"
#include "shared/store/postgres/postgres_document_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <chrono>
#include <set>
#include <thread>

namespace quorvel::server {

namespace {

// The first try counts too: an abort on the 32nd attempt goes to the caller. With 31 pauses of 5
// to 49 ms between them, the waiting adds up to about 1.5 seconds at most.
constexpr int kCommitAttempts = 32;
// NOTIFY payloads must stay under 8000 bytes.
constexpr qsizetype kMaxPayload = 7000;

// Indexed by the version a database is at: entry 0 takes it to 1, entry 1 to 2. Adjacent literals
// join into one script, and only a comma starts the next step. A database past a step does not run
// it again, so a schema change needs a new entry at the end, not an edit. COLLATE "C" makes ids
// compare by bytes, whatever the database's locale.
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
// Stops the build when a step and the version number are not raised together; a version that is
// too high would make the loop in migrate read past the array.
static_assert(std::size(kMigrations) == PostgresSyncLedger::kSchemaVersion);

QByteArray utf8(const QString& text) { return text.toUtf8(); }
QByteArray number(qint64 value) { return QByteArray::number(value); }
// "groups/abc" gives "abc"; a path without a slash comes back whole.
QString lastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// Uses the caller's connection, so inside a commit it sees membership changes the same transaction
// has already made.
bool memberIn(PgConnection& connection, const QString& groupId, const QString& uid) {
    return connection
               .exec("SELECT 1 FROM sync_members WHERE group_id = $1 AND uid = $2",
                     {utf8(groupId), utf8(uid)})
               .rows() > 0;
}

QStringList groupsIn(PgConnection& connection, const QString& uid) {
    PgResult result =
        connection.exec("SELECT group_id FROM sync_members WHERE uid = $1 ORDER BY group_id", {utf8(uid)});
    QStringList groups;
    for (int row = 0; row < result.rows(); ++row) groups << result.text(row, 0);
    return groups;
}

// Callers pass only rows that are not deleted, so a null body is reported as an error instead of
// passing for an empty document. The path is used for that message alone.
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
    // Set before the early return, so a caller's variable holds 0 for an absent document and not a
    // leftover value.
    if (seq) *seq = result.rows() > 0 ? result.integer(0, 0) : 0;
    if (result.rows() == 0) return std::nullopt;
    return decodeBody(result, 0, 1, path);
}

// Gives the same number as load, without fetching and decoding the body.
qint64 liveStamp(PgConnection& connection, const QString& path) {
    PgResult result =
        connection.exec("SELECT update_seq FROM documents WHERE path = $1 AND NOT deleted", {utf8(path)});
    return result.rows() > 0 ? result.integer(0, 0) : 0;
}

void replaceMembers(PgConnection& connection, const QString& groupId, const QStringList& members) {
    // The delete and the inserts rely on the caller's transaction to appear as one change. An
    // empty list leaves the group without members.
    connection.exec("DELETE FROM sync_members WHERE group_id = $1", {utf8(groupId)});
    for (const QString& uid : members) {
        if (uid.isEmpty()) continue;
        // A list may name someone twice: {"a", "", "a"} ends as the single row "a", because the
        // empty uid is skipped and the second insert does nothing.
        connection.exec("INSERT INTO sync_members(group_id, uid) VALUES($1, $2) ON CONFLICT DO NOTHING",
                        {utf8(groupId), utf8(uid)});
    }
}

// Only adds rows. Uids recorded at an earlier deletion of the same group stay, so the set grows
// with each call.
void keepFormerMembers(PgConnection& connection, const QString& groupId, const QStringList& members) {
    for (const QString& uid : members) {
        connection.exec(
            "INSERT INTO sync_former_members(group_id, uid) VALUES($1, $2) ON CONFLICT DO NOTHING",
            {utf8(groupId), utf8(uid)});
    }
}

// The ledger's reads and writes inside one READ COMMITTED transaction: the client's row and the scopes' rows
// are locked (in sorted order, the same in every writer, so two batches never wait on each other in a
// circle), so everything read after them is what the last writer of these scopes left.
class PgLedgerBackend : public LedgerCommit::Backend {
  public:
    // Serves one attempt. It borrows the store and the connection, so it must not outlive the
    // lease, and it fixes the time once so that LedgerCommit::run and the document writer use the
    // same one.
    PgLedgerBackend(PostgresDocumentStore& store, PgConnection& connection, Timestamp commitTime)
        : store_(store), connection_(connection), commitTime_(commitTime) {}

    Timestamp commitTime() const { return commitTime_; }

    // The insert comes first because FOR UPDATE locks nothing when no row matches. A new client
    // therefore comes back with mutation 0, status 0 and an empty body. An existing row is left as
    // it is, so the returned uid is the stored one and may differ from the argument.
    std::optional<LedgerCommit::ClientRecord> lockClient(const QString& clientId,
                                                         const QString& uid) override {
        // Locked until the end: a retry racing with its first try waits here, then replays.
        connection_.exec(
            "INSERT INTO sync_clients(client_id, uid, last_mutation, status, body) VALUES($1, $2, 0, 0, '') "
            "ON CONFLICT DO NOTHING",
            {utf8(clientId), utf8(uid)});
        PgResult client = connection_.exec(
            "SELECT uid, last_mutation, status, body FROM sync_clients WHERE client_id = $1 FOR UPDATE",
            {utf8(clientId)});
        LedgerCommit::ClientRecord record;
        record.uid = client.text(0, 0);
        record.lastMutation = client.integer(0, 1);
        record.httpStatus = static_cast<int>(client.integer(0, 2));
        record.body = client.text(0, 3).toUtf8();
        return record;
    }
    void keepClientResult(const QString& clientId, const QString&, qint64 mutationId, int httpStatus,
                          const QByteArray& body) override {
        // Updates without inserting, so lockClient must have run for this client first; otherwise
        // no row matches and the result is lost without an error. The result is stored in the same
        // transaction as the writes, so neither can be committed without the other.
        connection_.exec(
            "UPDATE sync_clients SET last_mutation = $2::bigint, status = $3::int, body = $4 WHERE client_id "
            "= "
            "$1",
            {utf8(clientId), number(mutationId), number(httpStatus), body});
    }

    void lockScopes(const std::set<QString>& scopes) override {
        // The sorted order comes from std::set; another container would need sorting here. As with
        // clients, the row is created before it is locked. It starts at 0, so the first number
        // handed out in a new scope is 1.
        for (const QString& scope : scopes) {
            connection_.exec("INSERT INTO scopes(scope, seq) VALUES($1, 0) ON CONFLICT DO NOTHING",
                             {utf8(scope)});
            connection_.exec("SELECT seq FROM scopes WHERE scope = $1 FOR UPDATE", {utf8(scope)});
        }
    }
    void beginBatch() override {
        // Must run before write and announce, which dereference writer_ without checking it. A
        // further call replaces the writer with a new one.
        writer_.emplace(store_, connection_, commitTime_);
        connection_.execScript("SAVEPOINT sync_batch");
    }
    // Takes back what was written since beginBatch but leaves the transaction open, along with the
    // row locks taken before the savepoint. The savepoint itself survives, so endBatch can still
    // release it.
    void undoBatch() override { connection_.execScript("ROLLBACK TO SAVEPOINT sync_batch"); }
    void endBatch() override { connection_.execScript("RELEASE SAVEPOINT sync_batch"); }

    std::optional<ValueMap> load(const QString& path) override {
        return quorvel::server::load(connection_, path);
    }
    qint64 liveStamp(const QString& path) override { return quorvel::server::liveStamp(connection_, path); }
    // Has no filter on deleted, unlike liveStamp: for an id that was used and then deleted this is
    // true while liveStamp gives 0.
    bool everStamped(const QString& path) override {
        return connection_.exec("SELECT 1 FROM documents WHERE path = $1", {utf8(path)}).rows() > 0;
    }
    // The range includes from and excludes to. In byte order, "groups/a/" to "groups/a0" covers
    // everything below group a, because '0' is the character right after '/'.
    QStringList livePathsBelow(const QString& from, const QString& to) override {
        QStringList paths;
        const PgResult rows =
            connection_.exec("SELECT path FROM documents WHERE path >= $1 AND path < $2 AND NOT deleted",
                             {utf8(from), utf8(to)});
        for (int row = 0; row < rows.rows(); ++row) paths << rows.text(row, 0);
        return paths;
    }
    bool isMember(const QString& groupId, const QString& uid) override {
        return memberIn(connection_, groupId, uid);
    }
    bool wasFormerMember(const QString& groupId, const QString& uid) override {
        return connection_
                   .exec("SELECT 1 FROM sync_former_members WHERE group_id = $1 AND uid = $2",
                         {utf8(groupId), utf8(uid)})
                   .rows() > 0;
    }

    qint64 nextScopeNumber(const QString& scope) override {
        // Creates the scope at 1 or adds one in a single statement, so a scope at 57 returns 58.
        // The row stays locked until the transaction ends, so a later writer waits and gets the
        // next number. A rollback takes the number back too, which a PostgreSQL sequence would not
        // do.
        return connection_
            .exec(
                "INSERT INTO scopes(scope, seq) VALUES($1, 1) ON CONFLICT(scope) DO UPDATE SET seq = "
                "scopes.seq + 1 RETURNING seq",
                {utf8(scope)})
            .integer(0, 0);
    }
    std::optional<ValueMap> write(const WriteOperation& write, const QString& scope, qint64 seq) override {
        return writer_->apply(write, scope, seq, true);
    }
    // The document's row carries its stamp already.
    void stamp(const QString&, const QString&, qint64, bool) override {}
    void replaceMembers(const QString& groupId, const QStringList& members) override {
        quorvel::server::replaceMembers(connection_, groupId, members);
    }
    void keepFormerMembers(const QString& groupId, const QStringList& members) override {
        quorvel::server::keepFormerMembers(connection_, groupId, members);
    }
    // Delivered to every listening server process when the transaction commits, and only then.
    void announce(const std::map<QString, qint64>& bumpedScopes) override {
        if (!bumpedScopes.empty()) {
            QJsonObject bumped;
            // JSON numbers are doubles here, exact for integers up to 2^53.
            for (const auto& [scope, seq] : bumpedScopes) bumped.insert(scope, static_cast<double>(seq));
            QByteArray payload = QJsonDocument(bumped).toJson(QJsonDocument::Compact);
            // The size is that of the UTF-8 bytes, not of the characters: {"g:abc":57} takes 12.
            // Above 7000 the names are dropped altogether, not cut, as a shortened JSON text could
            // not be parsed.
            if (payload.size() > kMaxPayload) payload = QByteArrayLiteral("*");
            connection_.exec("SELECT pg_notify($1, $2)", {QByteArray(PostgresSyncLedger::kChannel), payload});
        }
        // Outside the condition above, so the writer announces even when no scope was bumped.
        writer_->announce();
    }

  private:
    PostgresDocumentStore& store_;
    PgConnection& connection_;
    const Timestamp commitTime_;
    // Empty until beginBatch fills it.
    std::optional<PostgresDocumentStore::DocumentWriter> writer_;
};

// Called from catch blocks that still have an error to pass on, so a StoreError from the rollback
// is swallowed and does not replace the original one. On a broken connection nothing is sent; the
// server drops the open transaction itself when the session ends.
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
    // Opened before migrate runs, because a first migration reads the documents table.
    store_ = PostgresDocumentStore::open(conninfo, clock_, options);
    pool_ = std::make_shared<PgConnectionPool>(conninfo, maxConnections);
    PgConnectionPool::Lease lease = pool_->acquire();
    migrate(*lease);
}

PostgresSyncLedger::~PostgresSyncLedger() = default;

DocumentDatabase& PostgresSyncLedger::documents() { return *store_; }

void PostgresSyncLedger::migrate(PgConnection& connection) {
    // PostgreSQL can roll back table creation, so a step that fails leaves both the tables and the
    // recorded version as they were.
    connection.execScript("BEGIN");
    try {
        // Lets one server process migrate at a time; the lock is freed when the transaction ends.
        // A second process starting meanwhile waits here, then reads the new version and skips the
        // steps. That is why the version is read after the lock, and why the key must be the same
        // in all processes.
        connection.execScript(
            "SELECT pg_advisory_xact_lock(7256310043);"
            "CREATE TABLE IF NOT EXISTS schema_meta(name text PRIMARY KEY, version bigint NOT NULL)");
        PgResult current =
            connection.exec("SELECT version FROM schema_meta WHERE name = $1", {QByteArrayLiteral("sync")});
        // No row means the sync tables were never made, which counts as version 0.
        const qint64 version = current.rows() > 0 ? current.integer(0, 0) : 0;
        if (version > kSchemaVersion) {
            throw StoreError(
                QStringLiteral("unavailable"),
                QStringLiteral("The sync tables were written by a newer server (version %1)").arg(version));
        }
        // A database at 0 runs both steps, one at 1 only the second, and one at 2 none.
        for (qint64 step = version; step < kSchemaVersion; ++step) connection.execScript(kMigrations[step]);
        // version still holds the number read before the loop, so this filling of sync_members
        // belongs to the first migration only.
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
        // Read back instead of using the generated id: when an epoch exists the insert does
        // nothing, and all processes on this database must share the stored one.
        epoch_ = connection.exec("SELECT value FROM sync_meta WHERE key = 'epoch'").text(0, 0);
        connection.execScript("COMMIT");
    } catch (...) {
        rollback(connection);
        throw;
    }
}

SyncLedgerBase::BatchResult PostgresSyncLedger::commit(const Batch& batch) {
    // Has no end condition of its own: each pass returns, throws, or falls through to the pause
    // after an aborted transaction.
    for (int attempt = 1;; ++attempt) {
        PgConnectionPool::Lease lease = pool_->acquire();
        PgConnection& connection = *lease;
        // At this level each statement sees what was committed before it began, so reads made
        // after waiting for a lock include the previous holder's writes. Under REPEATABLE READ,
        // such a wait on a changed row would end in a serialization error.
        connection.execScript("BEGIN ISOLATION LEVEL READ COMMITTED");
        try {
            BatchResult result = commitIn(connection, batch);
            connection.execScript("COMMIT");
            return result;
        } catch (const Refusal&) {
            // Undoes the whole transaction, including a client row that lockClient may have just
            // inserted.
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
        // The random length keeps two writers that collided from starting again in step.
        std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(5, 50)));
    }
}

SyncLedgerBase::BatchResult PostgresSyncLedger::commitIn(PgConnection& connection, const Batch& batch) {
    // Each attempt gets a new backend and reads the clock again, so a retried batch carries the
    // time of the attempt that succeeded.
    PgLedgerBackend backend(*store_, connection, clock_->now());
    return LedgerCommit::run(backend, batch, backend.commitTime());
}

SyncLedgerBase::PullResult PostgresSyncLedger::pull(const QString& uid, const Cursor& from) {
    PullResult result;
    result.cursor.epoch = epoch_;
    PgConnectionPool::Lease lease = pool_->acquire();
    PgConnection& connection = *lease;
    // All queries below share the snapshot taken by the first one. A commit that lands during the
    // pull changes neither the scope numbers nor the rows seen here, and is left for the next
    // pull.
    connection.execScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        QStringList scopes{AccessRules::userScope(uid)};
        for (const QString& groupId : groupsIn(connection, uid)) scopes << AccessRules::groupScope(groupId);
        for (const QString& scope : scopes) {
            PgResult number = connection.exec("SELECT seq FROM scopes WHERE scope = $1", {utf8(scope)});
            // A scope without a row has had no writes through the ledger and counts as 0.
            const qint64 current = number.rows() > 0 ? number.integer(0, 0) : 0;
            const qint64 since = pullStart(from, epoch_, scope, current, result);
            // Excludes since and includes current: with 40 and 57 the client gets stamps 41 to 57.
            // A document changed several times in between appears once, in its latest state,
            // because its row holds only the last stamp.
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
                // A deleted document keeps data empty, and that is what marks it as a deletion for
                // the receiver.
                if (!deleted) document.data = decodeBody(changed, row, 3, document.path);
                result.documents.push_back(std::move(document));
            }
        }
        // Gets all the scopes the user has now, including those without changes, beside the cursor
        // he came with.
        noteRemoved(from, scopes, result);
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

QStringList PostgresSyncLedger::groupsOf(const QString& uid) {
    PgConnectionPool::Lease lease = pool_->acquire();
    return groupsIn(*lease, uid);
}

QStringList PostgresSyncLedger::membersOf(const QString& groupId) {
    PgConnectionPool::Lease lease = pool_->acquire();
    PgResult result = lease->exec("SELECT uid FROM sync_members WHERE group_id = $1", {utf8(groupId)});
    QStringList uids;
    for (int row = 0; row < result.rows(); ++row) uids << result.text(row, 0);
    return uids;
}

// Runs outside any transaction of the caller, so two calls in a row may see different states.
std::optional<ValueMap> PostgresSyncLedger::readDocument(const QString& path, qint64* seq) {
    PgConnectionPool::Lease lease = pool_->acquire();
    return load(*lease, path, seq);
}

std::map<QString, qint64> PostgresSyncLedger::scopeNumbers() {
    PgConnectionPool::Lease lease = pool_->acquire();
    return scopeNumbers(*lease);
}

// One statement, so the numbers belong to the same moment. Scopes still at 0, which lockScopes can
// create, are included.
std::map<QString, qint64> PostgresSyncLedger::scopeNumbers(PgConnection& connection) {
    PgResult result = connection.exec("SELECT scope, seq FROM scopes");
    std::map<QString, qint64> numbers;
    for (int row = 0; row < result.rows(); ++row) numbers[result.text(row, 0)] = result.integer(row, 1);
    return numbers;
}

}  // namespace quorvel::server
