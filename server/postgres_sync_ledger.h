#pragma once

#include "shared/platform/clock.h"
#include "sync_ledger.h"

#include <memory>

namespace quorvel {
class PgConnection;
class PgConnectionPool;
class PostgresDocumentStore;
}  // namespace quorvel

namespace quorvel::server {

// The server's ledger in PostgreSQL, so that several server processes can share one database. The documents
// table of PostgresDocumentStore carries each document's scope and stamp (update_seq, with deletion markers),
// the scopes table the sequence numbers; beside them: sync_meta (the epoch), sync_members and sync_clients.
//
// A commit is one READ COMMITTED transaction that locks the client's row, then the touched scopes' rows in
// sorted order (so two batches never wait on each other in a circle, and every writer of a scope goes after
// the one before it), checks the rules and preconditions, writes, bumps the numbers, stores the result and
// sends one notification on kChannel naming the bumped scopes ({"g:abc":57}; "*" when that would not fit).
// A pull reads from one REPEATABLE READ snapshot.
class PostgresSyncLedger : public SyncLedgerBase {
  public:
    static constexpr int kSchemaVersion = 2;
    static constexpr const char* kChannel = "quorvel_sync";

    // Connects, migrates the documents' and the ledger's tables. Throws StoreError("unavailable").
    PostgresSyncLedger(const QString& conninfo, std::shared_ptr<Clock> clock = Clock::system(),
                       int maxConnections = 8);
    ~PostgresSyncLedger() override;

    const QString& epoch() const override { return epoch_; }
    DocumentDatabase& documents() override;
    // The connections of the ledger, which the account tables share.
    const std::shared_ptr<PgConnectionPool>& pool() const { return pool_; }

    BatchResult commit(const Batch& batch) override;
    PullResult pull(const QString& uid, const Cursor& from) override;

    bool isMember(const QString& groupId, const QString& uid) override;
    std::optional<ValueMap> readDocument(const QString& path, qint64* seq) override;
    std::map<QString, qint64> scopeNumbers() override;

    // Every scope's number now, for the check that catches what a lost notification missed.
    static std::map<QString, qint64> scopeNumbers(PgConnection& connection);

  protected:
    QStringList groupsOf(const QString& uid) override;
    QStringList membersOf(const QString& groupId) override;

  private:
    BatchResult commitIn(PgConnection& connection, const Batch& batch);
    void migrate(PgConnection& connection);

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<PostgresDocumentStore> store_;
    std::shared_ptr<PgConnectionPool> pool_;
    QString epoch_;
};

}  // namespace quorvel::server
