#pragma once

#include "shared/store/document_database.h"
#include "shared/store/sqlite_document_store.h"

#include <QJsonArray>

#include <map>
#include <optional>
#include <vector>

namespace quorvel {

class SqliteConnection;

// The book-keeping of a server's client next to the documents of its cache file, in tables of the same file
// ("remote_*") and changed in the same transaction as the documents the screens read:
//   remote_base     the server's copy of every document, with its stamp (a deleted one kept as a stamp only);
//   remote_pending  the batches written here and not yet answered by the server, in order (a durable FIFO);
//   remote_rejected the batches the server refused, for the record;
//   remote_rejected_open those of them the user has neither written again nor dismissed, with what they were
//                   about as the user saw it;
//   remote_meta     the client id, the next mutation id and the pull cursor.
// The documents table itself is the view: the server's copy with the pending batches laid over it.
class RemoteCache {
  public:
    static constexpr int kSchemaVersion = 1;

    struct BaseDocument {
        QString scope;
        qint64 seq = 0;
        std::optional<ValueMap> data;  // nullopt: deleted on the server
    };
    struct Precondition {
        QString path;
        // The stamp the edit was based on; kChained when an earlier pending batch of ours wrote the document,
        // so the stamp is only known once that one has been applied.
        qint64 seq = 0;
    };
    static constexpr qint64 kChained = -1;
    struct PendingBatch {
        qint64 mutationId = 0;
        std::vector<WriteOperation> writes;
        std::vector<Precondition> preconditions;
        Timestamp writtenAt;  // the local estimate of any server timestamp until the server's copy arrives
    };

    static void createTables(SqliteConnection& connection);

    static QString meta(SqliteConnection& connection, const char* key);
    static void setMeta(SqliteConnection& connection, const char* key, const QString& value);

    static std::optional<BaseDocument> base(SqliteConnection& connection, const QString& path);
    // Keeps the server's copy unless the cache already holds a newer one (pulls and answers may cross);
    // `current` marks a copy known to be the server's latest (sent back with a rejection), kept regardless.
    static void putBase(SqliteConnection& connection, const QString& path, const BaseDocument& document,
                        bool current = false);
    static QStringList pathsInScope(SqliteConnection& connection, const QString& scope);
    static void dropScope(SqliteConnection& connection, const QString& scope);

    static std::vector<PendingBatch> pending(SqliteConnection& connection);
    static std::optional<PendingBatch> firstPending(SqliteConnection& connection);
    // The pending batches that write any of these documents, in order.
    static std::vector<PendingBatch> pendingFor(SqliteConnection& connection, const QStringList& paths);
    static qint64 pendingCount(SqliteConnection& connection);
    // Whether a pending batch writes this document.
    static bool pendingTouches(SqliteConnection& connection, const QString& path);
    static void enqueue(SqliteConnection& connection, const PendingBatch& batch);
    static void dequeue(SqliteConnection& connection, qint64 mutationId);

    // Kept for the record, and listed as open under `subject` until settled.
    static void recordRejected(SqliteConnection& connection, const PendingBatch& batch, const QString& code,
                               const QString& message, Timestamp at, const QString& subject);
    static void settleRejected(SqliteConnection& connection, qint64 mutationId);

    // What the screens see of one document: the server's copy with every pending write to it replayed in
    // order.
    static std::optional<ValueMap> overlay(const std::optional<ValueMap>& base,
                                           const std::vector<PendingBatch>& pending, const QString& path);
    // Rewrites the view of these documents from the server's copy and the pending batches.
    static void refreshView(SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite& apply,
                            const QStringList& paths, const std::vector<PendingBatch>& pending);

    // The wire form of writes ({"op","path","fields"}).
    static QJsonArray encodeWrites(const std::vector<WriteOperation>& writes);
    static std::vector<WriteOperation> decodeWrites(const QJsonArray& writes);
};

}  // namespace quorvel
