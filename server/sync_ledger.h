#pragma once

#include "shared/store/document_database.h"
#include "shared/store/sync_limits.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvel {

class SqliteConnection;
class SqliteDocumentStore;

// What the server keeps beside the documents to sync them: per-scope sequence numbers bumped in commit order,
// document stamps, group memberships and per-client mutation ids with their stored results. Implemented on
// the embedded store (SyncLedger) and on PostgreSQL, where several server processes share one database.
class SyncLedgerBase {
  public:
    static constexpr int kMaxWrites = kSyncMaxWrites;
    static constexpr std::size_t kMaxRequestBytes = kSyncMaxRequestBytes;

    struct Precondition {
        QString path;
        qint64 seq = 0;  // the document's stamp the writer based its change on; 0: it must not exist
    };
    struct Batch {
        QString uid;
        QString clientId;  // empty: a batch of the server itself, which passes the access rules
        qint64 mutationId = 0;
        std::vector<WriteOperation> writes;
        std::vector<Precondition> preconditions;
        // Set when the writes could not be read: the id is used up with this rejection.
        std::optional<StoreError> invalid;
    };
    struct BatchResult {
        int httpStatus = 200;
        QByteArray body;  // JSON; the same bytes for every retry of the batch
        bool replayed = false;
        std::map<QString, qint64> bumpedScopes;  // empty unless this call applied the batch
    };
    // A batch refused before it was looked at (another account's client id, a gap, an old id): nothing is
    // kept.
    class Refusal : public StoreError {
      public:
        Refusal(int status, QString code, QString message)
            : StoreError(std::move(code), std::move(message)), status_(status) {}
        int httpStatus() const { return status_; }

      private:
        int status_;
    };

    struct Cursor {
        QString epoch;
        std::map<QString, qint64> scopes;
    };
    struct PulledDocument {
        QString path;
        QString scope;
        qint64 seq = 0;
        std::optional<ValueMap> data;  // nullopt: deleted
    };
    struct PullResult {
        Cursor cursor;
        std::vector<PulledDocument> documents;
        QStringList added, removed, reset;
    };

    virtual ~SyncLedgerBase() = default;

    // A document as the server sends it: its path, stamp and fields, or that it is deleted.
    static QJsonObject documentJson(const QString& path, qint64 seq, const std::optional<ValueMap>& data);

    virtual const QString& epoch() const = 0;
    // The documents themselves, for the server's own queries (user search, claims).
    virtual DocumentDatabase& documents() = 0;

    // Applies the batch in one transaction, or rejects it whole; either way the mutation id is used up and
    // the result stored. A repeated id returns the stored result. Throws Refusal.
    virtual BatchResult commit(const Batch& batch) = 0;
    // Everything changed in the caller's scopes since the cursor, read in one snapshot.
    virtual PullResult pull(const QString& uid, const Cursor& from) = 0;

    virtual bool isMember(const QString& groupId, const QString& uid) = 0;
    // The user's own scope and those of the groups he is in.
    QStringList scopesOf(const QString& uid);
    // Every user who may read the scope now (its members, or its owner).
    QStringList readersOf(const QString& scope);
    // The stamp of a document (0 when it has none) in a stamped snapshot.
    virtual std::optional<ValueMap> readDocument(const QString& path, qint64* seq) = 0;
    // Every scope's number now, which commits of other processes (the operator's tool) bump too.
    virtual std::map<QString, qint64> scopeNumbers() = 0;

  protected:
    // The groups the user is in, by id; the members of a group.
    virtual QStringList groupsOf(const QString& uid) = 0;
    virtual QStringList membersOf(const QString& groupId) = 0;
    // Where a pull of one of the caller's scopes starts, the scope's number being `current` now: after the
    // cursor's number, or from its beginning for a scope new to the cursor (added) or one the cursor cannot
    // go on from (reset: another ledger's or a number past the scope's). Notes the scope in `result`.
    static qint64 pullStart(const Cursor& from, const QString& epoch, const QString& scope, qint64 current,
                            PullResult& result);
    // Notes the scopes of the cursor the caller no longer reads.
    static void noteRemoved(const Cursor& from, const QStringList& scopes, PullResult& result);
};

// The ledger in tables of the store's own file ("sync_*"), changed in the same transaction as the documents.
class SyncLedger : public SyncLedgerBase {
  public:
    // Version of the sync_* tables, kept in sync_meta and migrated forward on open.
    static constexpr int kSchemaVersion = 2;

    // Creates or migrates the tables and stamps documents written without the ledger (by a tool on a stopped
    // server). Throws StoreError.
    explicit SyncLedger(std::shared_ptr<SqliteDocumentStore> store);
    ~SyncLedger() override;

    const QString& epoch() const override { return epoch_; }
    const std::shared_ptr<SqliteDocumentStore>& store() const { return store_; }
    DocumentDatabase& documents() override;

    BatchResult commit(const Batch& batch) override;
    PullResult pull(const QString& uid, const Cursor& from) override;

    bool isMember(const QString& groupId, const QString& uid) override;
    std::optional<ValueMap> readDocument(const QString& path, qint64* seq) override;
    std::map<QString, qint64> scopeNumbers() override;

  protected:
    QStringList groupsOf(const QString& uid) override;
    QStringList membersOf(const QString& groupId) override;

  private:
    class Reader;
    std::unique_ptr<SqliteConnection> borrowReader();
    void returnReader(std::unique_ptr<SqliteConnection> connection);
    void adoptUnstamped(SqliteConnection& connection);

    std::shared_ptr<SqliteDocumentStore> store_;
    QString epoch_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<SqliteConnection>> readers_;
};

}  // namespace quorvel
