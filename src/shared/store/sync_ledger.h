#pragma once

#include "shared/store/document_database.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvel {

class SqliteConnection;
class SqliteDocumentStore;

// The server's book-keeping next to the documents, in tables of the same file ("sync_*"), changed in the same
// transaction as the documents: a sequence number per scope bumped in commit order, each document's stamp
// (its scope's number when it was last written, and whether that write deleted it), group memberships, and per
// client the last mutation id with its stored result, so that a batch is applied exactly once.
class SyncLedger {
public:
    // Version of the sync_* tables, kept in sync_meta and migrated forward on open.
    static constexpr int kSchemaVersion = 1;
    static constexpr int kMaxWrites = 500;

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
    // A batch refused before it was looked at (another account's client id, a gap, an old id): nothing is kept.
    class Refusal : public StoreError {
    public:
        Refusal(int status, QString code, QString message) : StoreError(std::move(code), std::move(message)), status_(status) {}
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

    // Creates or migrates the tables and stamps documents written without the ledger (by a tool on a stopped
    // server). Throws StoreError.
    explicit SyncLedger(std::shared_ptr<SqliteDocumentStore> store);
    ~SyncLedger();

    const QString& epoch() const { return epoch_; }
    const std::shared_ptr<SqliteDocumentStore>& store() const { return store_; }

    // Applies the batch in one transaction, or rejects it whole; either way the mutation id is used up and the
    // result stored. A repeated id returns the stored result. Throws Refusal.
    BatchResult commit(const Batch& batch);
    // Everything changed in the caller's scopes since the cursor, read in one snapshot.
    PullResult pull(const QString& uid, const Cursor& from);

    bool isMember(const QString& groupId, const QString& uid);
    QStringList scopesOf(const QString& uid);
    // Every user who may read the scope now (its members, or its owner).
    QStringList readersOf(const QString& scope);
    // The stamp of a document (0 when it has none) in a stamped snapshot.
    std::optional<ValueMap> readDocument(const QString& path, qint64* seq);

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
