/*
 * Keeps the sync tables in the same SQLite file as the documents, so that stamps, memberships and
 * client results change in one transaction with them. The constructor migrates the tables and
 * stamps documents that have no stamp yet. `commit` hands a batch to `LedgerCommit`, which works
 * through the backend class here on the store's writer connection. Pulls and lookups borrow pooled
 * reader connections instead. What ties both sides together is the number of each scope: a commit
 * bumps it and writes it on the documents, and a pull returns the stamps above the client's
 * number.
 */
#include "sync_ledger.h"

#include "ledger_commit.h"
#include "shared/store/access_rules.h"
#include "shared/store/document_rows.h"
#include "shared/store/sqlite_connection.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/store/value_json.h"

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
// The constructor indexes `kMigrations` by version up to `kSchemaVersion`, so a new step and a
// raised version must come together.
static_assert(std::size(kMigrations) == SyncLedger::kSchemaVersion);

// Splits a path at its last slash: `groups/abc/items/7` gives the parent `groups/abc/items` here
// and the id `7` in `idOf`. The two parts are the key of a `sync_stamps` row, and joining them
// with a slash gives the path back.
QString parentOf(const QString& path) { return path.section(QLatin1Char('/'), 0, -2); }
QString idOf(const QString& path) { return path.section(QLatin1Char('/'), -1); }

bool memberIn(SqliteConnection& connection, const QString& groupId, const QString& uid) {
    SqliteStatement statement = connection.prepare("SELECT 1 FROM sync_members WHERE group_id=?1 AND uid=?2");
    statement.bind(1, groupId).bind(2, uid);
    return statement.step();
}

// The stamp of a live document; 0 when it is absent or deleted.
qint64 liveStamp(SqliteConnection& connection, const QString& path) {
    SqliteStatement statement =
        connection.prepare("SELECT seq, deleted FROM sync_stamps WHERE parent=?1 AND id=?2");
    statement.bind(1, parentOf(path)).bind(2, idOf(path));
    // The row is looked at only when there is one. A deletion marker has a number of its own, but
    // counts as 0 here, the same as a document that was never written.
    if (!statement.step() || statement.columnInt(1) != 0) return 0;
    return statement.columnInt(0);
}

// Raises the scope's number by one and returns it. The first bump gives 1, which leaves 0 free to
// mean "nothing yet" in cursors and stamps. It must run inside the write transaction, so that no
// other writer bumps the scope between the update and the read.
qint64 bumpScope(SqliteConnection& connection, const QString& scope) {
    connection
        .prepare(
            "INSERT INTO sync_scopes(scope, seq) VALUES(?1, 1) ON CONFLICT(scope) DO UPDATE SET seq=seq+1")
        .bind(1, scope)
        .run();
    SqliteStatement statement = connection.prepare("SELECT seq FROM sync_scopes WHERE scope=?1");
    statement.bind(1, scope);
    // The statement above has made sure of the row, so the result of `step` needs no check.
    statement.step();
    return statement.columnInt(0);
}

// A document has a single row, so a new stamp overwrites the old number, scope and deletion mark.
// A pull therefore sees only the latest state of a document, not each change in between.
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

// Makes the table match the list exactly: removing the old rows first drops those who left, and an
// empty list leaves the group without members. Duplicate uids are stored once and empty ones
// skipped.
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

// Only adds rows, so members kept from an earlier deletion of the same group id stay beside the
// new ones.
void keepFormerMembers(SqliteConnection& connection, const QString& groupId, const QStringList& members) {
    for (const QString& uid : members) {
        connection.prepare("INSERT OR IGNORE INTO sync_former_members(group_id, uid) VALUES(?1, ?2)")
            .bind(1, groupId)
            .bind(2, uid)
            .run();
    }
}

// The ledger's reads and writes inside the store's write transaction.
class SqliteLedgerBackend : public LedgerCommit::Backend {
  public:
    // Both arguments are held by reference, so the backend must not outlive the `writeTransaction`
    // callback it is made in.
    SqliteLedgerBackend(SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite& apply)
        : connection_(connection), apply_(apply) {}

    // Returns nothing for a client id that has no stored result yet.
    std::optional<LedgerCommit::ClientRecord> lockClient(const QString& clientId, const QString&) override {
        // The store's one writer connection already keeps other batches out.
        SqliteStatement statement = connection_.prepare(
            "SELECT uid, last_mutation, status, body FROM sync_clients WHERE client_id=?1");
        statement.bind(1, clientId);
        if (!statement.step()) return std::nullopt;
        LedgerCommit::ClientRecord client;
        client.uid = statement.columnText(0);
        client.lastMutation = statement.columnInt(1);
        client.httpStatus = static_cast<int>(statement.columnInt(2));
        qsizetype size = 0;
        const char* bytes = statement.columnBlob(3, size);
        // SQLite's blob pointer lasts only as long as the statement stays on this row, so the
        // bytes are copied before it goes away.
        client.body = QByteArray(bytes, size);
        return client;
    }
    // Keeps one row per client, so a new result replaces the previous one and only the last
    // mutation can be answered again. The update leaves `uid` alone: a client id stays with the
    // account that first used it.
    void keepClientResult(const QString& clientId, const QString& uid, qint64 mutationId, int httpStatus,
                          const QByteArray& body) override {
        connection_
            .prepare(
                "INSERT INTO sync_clients(client_id, uid, last_mutation, status, body) VALUES(?1, ?2, ?3, "
                "?4, ?5) "
                "ON CONFLICT(client_id) DO UPDATE SET last_mutation=excluded.last_mutation, "
                "status=excluded.status, body=excluded.body")
            .bind(1, clientId)
            .bind(2, uid)
            .bind(3, mutationId)
            .bind(4, qint64(httpStatus))
            .bind(5, body)
            .run();
    }

    // Needs no lock of its own, since the single writer connection already puts batches one after
    // another.
    void lockScopes(const std::set<QString>&) override {}
    // The store's transaction is already open and SQLite does not nest BEGIN, hence a savepoint.
    // Undoing the batch takes back only what was written since this point, while the outer
    // transaction can still commit.
    void beginBatch() override { connection_.exec("SAVEPOINT sync_batch"); }
    // In SQLite this leaves the savepoint itself open; RELEASE is what removes it.
    void undoBatch() override { connection_.exec("ROLLBACK TO sync_batch"); }
    void endBatch() override { connection_.exec("RELEASE sync_batch"); }

    std::optional<ValueMap> load(const QString& path) override {
        return DocumentRows::load(connection_, path);
    }
    // The member hides the free function of the same name, so the call must be qualified, here and
    // in the methods below that do the same.
    qint64 liveStamp(const QString& path) override { return quorvel::liveStamp(connection_, path); }
    // Unlike `liveStamp`, this also finds a document that was deleted, because its row stays as a
    // marker.
    bool everStamped(const QString& path) override {
        SqliteStatement statement =
            connection_.prepare("SELECT 1 FROM sync_stamps WHERE parent=?1 AND id=?2");
        statement.bind(1, parentOf(path)).bind(2, idOf(path));
        return statement.step();
    }
    // Takes the parents from `from` up to but not including `to`. In byte order `0` comes right
    // after the slash, so the range from `groups/a/` to `groups/a0` covers everything under
    // `groups/a/` and leaves out `groups/ab`. It reads the documents themselves, so deletion
    // markers do not show up.
    QStringList livePathsBelow(const QString& from, const QString& to) override {
        QStringList paths;
        SqliteStatement statement = connection_.prepare(
            "SELECT parent || '/' || id FROM documents WHERE parent >= ?1 AND parent < ?2");
        statement.bind(1, from);
        statement.bind(2, to);
        while (statement.step()) paths << statement.columnText(0);
        return paths;
    }
    bool isMember(const QString& groupId, const QString& uid) override {
        return memberIn(connection_, groupId, uid);
    }
    bool wasFormerMember(const QString& groupId, const QString& uid) override {
        SqliteStatement former =
            connection_.prepare("SELECT 1 FROM sync_former_members WHERE group_id=?1 AND uid=?2");
        former.bind(1, groupId).bind(2, uid);
        return former.step();
    }

    // The number is raised inside the write transaction, so rolling back takes the bump back too.
    qint64 nextScopeNumber(const QString& scope) override { return bumpScope(connection_, scope); }
    // The stamp goes to sync_stamps once the batch is known to be applied.
    std::optional<ValueMap> write(const WriteOperation& write, const QString&, qint64) override {
        return apply_(write);
    }
    void stamp(const QString& path, const QString& scope, qint64 seq, bool deleted) override {
        quorvel::stamp(connection_, path, scope, seq, deleted);
    }
    void replaceMembers(const QString& groupId, const QStringList& members) override {
        quorvel::replaceMembers(connection_, groupId, members);
    }
    void keepFormerMembers(const QString& groupId, const QStringList& members) override {
        quorvel::keepFormerMembers(connection_, groupId, members);
    }
    // The store's change log tells its live reads; the server pokes its streams with the bumped scopes.
    void announce(const std::map<QString, qint64>&) override {}

  private:
    SqliteConnection& connection_;
    const SqliteDocumentStore::ApplyWrite& apply_;
};

// BEGIN ... COMMIT on a reader, so that everything read comes from one snapshot.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(SqliteConnection& connection) : connection_(connection) {
        // A plain BEGIN reads nothing yet; SQLite fixes the snapshot at the first SELECT that
        // follows.
        connection_.exec("BEGIN");
    }
    // Must run before the connection goes back to the pool, or its next user would start inside an
    // old transaction. Declaring the snapshot after the `Reader` ensures this, as locals are
    // destroyed in reverse order.
    ~ReadSnapshot() { connection_.exec("COMMIT"); }

  private:
    SqliteConnection& connection_;
};

}  // namespace

// Borrows a connection for the length of a scope and returns it on every way out, exceptions
// included. Statements prepared on it must be declared after it, so that they are gone before
// another thread can borrow the connection.
class SyncLedger::Reader {
  public:
    explicit Reader(SyncLedger& ledger) : ledger_(ledger), connection_(ledger.borrowReader()) {}
    ~Reader() { ledger_.returnReader(std::move(connection_)); }
    SqliteConnection& operator*() { return *connection_; }

  private:
    SyncLedger& ledger_;
    std::unique_ptr<SqliteConnection> connection_;
};

QJsonObject SyncLedgerBase::documentJson(const QString& path, qint64 seq,
                                         const std::optional<ValueMap>& data) {
    // The number travels as a string, because many JSON readers hold numbers as doubles, which are
    // exact only up to 2^53. A deleted document has `deleted` in place of `fields`.
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("seq"), QString::number(seq)}};
    if (data)
        object.insert(QStringLiteral("fields"), ValueJson::encodeMap(*data));
    else
        object.insert(QStringLiteral("deleted"), true);
    return object;
}

QStringList SyncLedgerBase::scopesOf(const QString& uid) {
    QStringList scopes{AccessRules::userScope(uid)};
    for (const QString& groupId : groupsOf(uid)) scopes << AccessRules::groupScope(groupId);
    return scopes;
}

// The prefix decides: `u:42` is read by user `42` alone, and `g:abc` by the members of group
// `abc`. Any other scope, the empty one included, has no readers.
QStringList SyncLedgerBase::readersOf(const QString& scope) {
    if (scope.startsWith(QLatin1String("u:"))) return {scope.mid(2)};
    if (!scope.startsWith(QLatin1String("g:"))) return {};
    return membersOf(scope.mid(2));
}

qint64 SyncLedgerBase::pullStart(const Cursor& from, const QString& epoch, const QString& scope,
                                 qint64 current, PullResult& result) {
    // The new cursor gets the current number whichever way the method returns, so the next pull
    // goes on from here even after a fresh start.
    result.cursor.scopes[scope] = current;
    const auto known = from.scopes.find(scope);
    if (known == from.scopes.end()) {
        result.added << scope;
        return 0;
    }
    // A cursor without an epoch is not taken for another ledger's. With the epoch matching and the
    // scope at 57, a cursor at 50 continues after 50, while one at 60 is ahead of the ledger and
    // starts again from 0.
    const bool otherEpoch = !from.epoch.isEmpty() && from.epoch != epoch;
    if (otherEpoch || known->second > current) {
        result.reset << scope;
        return 0;
    }
    return known->second;
}

// The new cursor holds only scopes the user still reads, so a client that adopts it is told of a
// removal once.
void SyncLedgerBase::noteRemoved(const Cursor& from, const QStringList& scopes, PullResult& result) {
    for (const auto& [scope, seq] : from.scopes) {
        if (!scopes.contains(scope)) result.removed << scope;
    }
}

SyncLedger::SyncLedger(std::shared_ptr<SqliteDocumentStore> store) : store_(std::move(store)) {
    store_->writeTransaction([&](SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite&,
                                 Timestamp) {
        // The version has to be read before any migration can be chosen, so this table must exist
        // first. The first migration allows for that with its own IF NOT EXISTS.
        connection.exec(
            "CREATE TABLE IF NOT EXISTS sync_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
        // Stays 0 when no version is stored, which makes the loop below run all the steps.
        qint64 version = 0;
        {
            SqliteStatement statement = connection.prepare("SELECT value FROM sync_meta WHERE key='version'");
            if (statement.step()) version = statement.columnText(0).toLongLong();
        }
        // Stops before anything is changed in tables whose layout this code does not know.
        if (version > kSchemaVersion) {
            throw StoreError(
                QStringLiteral("unavailable"),
                QStringLiteral("The sync tables were written by a newer server (version %1)").arg(version));
        }
        // A file at version 1 runs only `kMigrations[1]`; one already at version 2 runs none.
        for (qint64 step = version; step < kSchemaVersion; ++step) connection.exec(kMigrations[step]);
        connection.prepare("INSERT OR REPLACE INTO sync_meta(key, value) VALUES('version', ?1)")
            .bind(1, QString::number(kSchemaVersion))
            .run();
        {
            SqliteStatement statement = connection.prepare("SELECT value FROM sync_meta WHERE key='epoch'");
            if (statement.step()) epoch_ = statement.columnText(0);
        }
        if (epoch_.isEmpty()) {
            // A fresh ledger: clients holding cursors of another one start over.
            epoch_ = DocumentDatabase::generateId();
            connection.prepare("INSERT INTO sync_meta(key, value) VALUES('epoch', ?1)").bind(1, epoch_).run();
        }
        // Comes last because it writes to the tables the migrations create.
        adoptUnstamped(connection);
    });
}

// Defined here, where `SqliteConnection` is a complete type; the header only declares it, and the
// pool's `unique_ptr` needs the full type to delete one.
SyncLedger::~SyncLedger() = default;

DocumentDatabase& SyncLedger::documents() { return *store_; }

void SyncLedger::adoptUnstamped(SqliteConnection& connection) {
    // The paths are collected first, so that the query is finished before the loop below inserts
    // into `sync_stamps`, the table it tests against.
    QStringList paths;
    {
        SqliteStatement statement = connection.prepare(
            "SELECT d.parent, d.id FROM documents d WHERE NOT EXISTS "
            "(SELECT 1 FROM sync_stamps s WHERE s.parent=d.parent AND s.id=d.id)");
        while (statement.step())
            paths << statement.columnText(0) + QLatin1Char('/') + statement.columnText(1);
    }
    // Remembers the number given to each scope, so a scope is bumped once for the whole run. Three
    // unstamped documents in a scope at 7 all get 8, and clients at 7 pull all three.
    std::map<QString, qint64> seqs;
    for (const QString& path : paths) {
        const QString scope = AccessRules::scopeOf(path);
        auto found = seqs.find(scope);
        // A path that belongs to no scope gets the number 0 and bumps nothing.
        if (found == seqs.end())
            found = seqs.emplace(scope, scope.isEmpty() ? 0 : bumpScope(connection, scope)).first;
        stamp(connection, path, scope, found->second, false);
        QString groupId;
        // Membership is taken from the group's document, so an adopted group also needs its member
        // rows for its members to be able to pull it.
        if (LedgerCommit::isGroupDocument(path, &groupId)) {
            replaceMembers(connection, groupId, AccessRules::membersOf(DocumentRows::load(connection, path)));
        }
    }
}

// Hands out an idle connection or opens a new one, the latter outside the lock so that other
// threads need not wait for it. The pool has no upper limit and grows to the largest number of
// readers used at once.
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

// The result is filled in by the callback and returned after `writeTransaction` is done, so a
// caller that pokes streams from `bumpedScopes` does so after the transaction. An exception passes
// on without a result.
SyncLedger::BatchResult SyncLedger::commit(const Batch& batch) {
    BatchResult result;
    store_->writeTransaction([&](SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite& apply,
                                 Timestamp commitTime) {
        SqliteLedgerBackend backend(connection, apply);
        result = LedgerCommit::run(backend, batch, commitTime);
    });
    return result;
}

SyncLedger::PullResult SyncLedger::pull(const QString& uid, const Cursor& from) {
    PullResult result;
    result.cursor.epoch = epoch_;
    Reader reader(*this);
    SqliteConnection& connection = *reader;
    ReadSnapshot snapshot(connection);
    // The scopes are read on this connection rather than through `scopesOf`, which would borrow
    // another one outside the snapshot and could see different memberships.
    QStringList scopes{AccessRules::userScope(uid)};
    {
        SqliteStatement statement =
            connection.prepare("SELECT group_id FROM sync_members WHERE uid=?1 ORDER BY group_id");
        statement.bind(1, uid);
        while (statement.step()) scopes << AccessRules::groupScope(statement.columnText(0));
    }
    for (const QString& scope : scopes) {
        // A scope that was never bumped has no row and counts as 0.
        qint64 current = 0;
        {
            SqliteStatement statement = connection.prepare("SELECT seq FROM sync_scopes WHERE scope=?1");
            statement.bind(1, scope);
            if (statement.step()) current = statement.columnInt(0);
        }
        // The scope's number and its stamps come from the same snapshot, so the cursor sent back
        // covers exactly the documents in this answer. A change committed meanwhile has a higher
        // number and waits for the next pull.
        const qint64 since = pullStart(from, epoch_, scope, current, result);
        // The bound is exclusive: a client at 50 with the scope at 57 gets the stamps from 51 to
        // 57, lowest first.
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
            // Left unset for a deletion, which is how the receiver tells it from a live document.
            if (!deleted) document.data = DocumentRows::load(connection, document.path);
            result.documents.push_back(std::move(document));
        }
    }
    noteRemoved(from, scopes, result);
    return result;
}

// One SELECT sees a consistent state by itself, so no `ReadSnapshot` is needed here or in the
// other lookups with a single query.
bool SyncLedger::isMember(const QString& groupId, const QString& uid) {
    Reader reader(*this);
    return memberIn(*reader, groupId, uid);
}

QStringList SyncLedger::groupsOf(const QString& uid) {
    Reader reader(*this);
    QStringList groups;
    SqliteStatement statement =
        (*reader).prepare("SELECT group_id FROM sync_members WHERE uid=?1 ORDER BY group_id");
    statement.bind(1, uid);
    while (statement.step()) groups << statement.columnText(0);
    return groups;
}

QStringList SyncLedger::membersOf(const QString& groupId) {
    Reader reader(*this);
    QStringList uids;
    SqliteStatement statement = (*reader).prepare("SELECT uid FROM sync_members WHERE group_id=?1");
    statement.bind(1, groupId);
    while (statement.step()) uids << statement.columnText(0);
    return uids;
}

// The stamp and the fields take two queries, and the snapshot keeps a commit from falling between
// them. `seq` may be null when the caller needs only the fields.
std::optional<ValueMap> SyncLedger::readDocument(const QString& path, qint64* seq) {
    Reader reader(*this);
    ReadSnapshot snapshot(*reader);
    if (seq) *seq = liveStamp(*reader, path);
    return DocumentRows::load(*reader, path);
}

std::map<QString, qint64> SyncLedger::scopeNumbers() {
    Reader reader(*this);
    std::map<QString, qint64> numbers;
    SqliteStatement statement = (*reader).prepare("SELECT scope, seq FROM sync_scopes");
    while (statement.step()) numbers[statement.columnText(0)] = statement.columnInt(1);
    return numbers;
}

}  // namespace quorvel
