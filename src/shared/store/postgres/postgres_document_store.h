#pragma once

#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

class PgConnection;

// The document database kept in PostgreSQL, for a community whose server outgrows one machine: several
// server processes may share one database. Documents live in one table,
//   documents(path, parent, collection_id, scope, data jsonb, body bytea, deleted, create_time, update_time,
//             update_seq)
// where `data` is the tagged JSON form queries filter and order on (see PgQueryTranslator) and `body` the
// exact stored form (DocumentCodec: key order, integer vs double, any string), which reads decode. A deleted
// document stays as a marker (deleted, no body) with the scope's sequence number of its deletion, so that
// clients can be told. Every scope ("g:{groupId}", "u:{uid}") has a sequence number bumped by each commit
// that touches it.
//
// Results and their order are those of the embedded store (SqliteDocumentStore) for every query; the
// schema carries a version in schema_meta and migrates forward on open. Live reads follow LISTEN/NOTIFY.
class PostgresDocumentStore : public DocumentDatabase {
  public:
    static constexpr int kSchemaVersion = 2;

    struct Options {
        int maxConnections = 8;
        // How often live reads are read again although no notification came.
        std::chrono::milliseconds safetyCheckInterval = std::chrono::seconds(30);
        // The channel commits notify on; stores sharing a database must use the same one.
        QString channel = QStringLiteral("quorvel_documents");
    };

    // Connects (libpq connection string, e.g. "host=/run/postgresql dbname=quorvel") and migrates the schema.
    // Throws StoreError("unavailable") when the database cannot be used, including one migrated by a newer
    // version of the program.
    static std::shared_ptr<PostgresDocumentStore> open(const QString& conninfo,
                                                       std::shared_ptr<Clock> clock = Clock::system());
    static std::shared_ptr<PostgresDocumentStore> open(const QString& conninfo, std::shared_ptr<Clock> clock,
                                                       Options options);
    ~PostgresDocumentStore() override;

    DocumentSnapshot getDocument(const QString& path, Source source) override;
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override;
    void commit(const std::vector<WriteOperation>& writes) override;
    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError = {}) override;
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError = {}) override;
    // Each part is one statement, read on the calling thread.
    std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                   const PartDone& partDone = {}) override;
    std::size_t readCollection(const QString& collectionPath, const RowReader& read) override;

    // The sequence number of a scope (0 before its first commit).
    qint64 scopeSequence(const QString& scope);

  private:
    struct Impl;

  public:
    // Writes documents as commit() does, on the caller's connection and inside the caller's transaction, for
    // a caller that keeps tables of its own beside them and changes them in the same transaction (the sync
    // server, which numbers the scopes itself).
    class DocumentWriter {
      public:
        // Takes the lock every writer of documents takes first, before the transaction's first read.
        DocumentWriter(PostgresDocumentStore& store, PgConnection& connection, Timestamp commitTime);
        DocumentWriter(Impl& store, PgConnection& connection, Timestamp commitTime);
        ~DocumentWriter();
        DocumentWriter(const DocumentWriter&) = delete;
        DocumentWriter& operator=(const DocumentWriter&) = delete;

        // Writes one operation (validated by the caller), the document stamped with `seq` of `scope`, and
        // gives back the document it leaves, nullopt when absent. A delete leaves a marker for clients to
        // drop their copy; with `markAbsent` also where there was no document. Throws StoreError.
        std::optional<ValueMap> apply(const WriteOperation& write, const QString& scope, qint64 seq,
                                      bool markAbsent);
        // Tells the live reads of every process on the database what was written, once the transaction
        // commits.
        void announce();

      private:
        struct State;
        std::unique_ptr<State> state_;
        Timestamp commitTime_;
    };

  private:
    explicit PostgresDocumentStore(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
