#pragma once

#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QByteArrayView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class SqliteConnection;

// The document database kept in one SQLite file (WAL journal, full sync): documents in one table clustered
// by (parent, id), each encoded by DocumentCodec; an index of the fields ordered, limited queries sort by
// (OrderIndex); and a short change log that lets every process using the file refresh only the live reads a
// commit touched. Tables of other parts of the program (prefixed "auth_") are left alone.
//
// Reads run on a pool of connections so that threads read in parallel; writes go through one connection;
// live reads are kept by a ChangeWatcher.
// A document whose stored bytes cannot be decoded fails its own reads with "data-loss"; queries leave it out
// (and log it) so that the rest of the collection still reads.
class SqliteDocumentStore : public DocumentDatabase {
  public:
    // Version of the file's layout, kept in PRAGMA user_version and migrated forward on open.
    static constexpr int kSchemaVersion = 3;

    struct Options {
        // How often live reads look at the file although no change was reported, for file systems that do
        // not report changes of other processes (see ChangeWatcher).
        std::chrono::milliseconds safetyCheckInterval = std::chrono::seconds(5);
    };

    // Opens or creates the file. Throws StoreError("unavailable") when it cannot be used, including a file
    // written by a newer version of the program, and StoreError("data-loss") for a damaged file; neither is
    // changed.
    static std::shared_ptr<SqliteDocumentStore> open(const QString& path,
                                                     std::shared_ptr<Clock> clock = Clock::system());
    static std::shared_ptr<SqliteDocumentStore> open(const QString& path, std::shared_ptr<Clock> clock,
                                                     Options options);
    ~SqliteDocumentStore() override;

    const QString& filePath() const;
    // How many times the live-read watcher has woken up so far: what an idle program costs.
    quint64 watcherWakeUps() const;

    DocumentSnapshot getDocument(const QString& path, Source source) override;
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override;
    void commit(const std::vector<WriteOperation>& writes) override;
    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError = {}) override;
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError = {}) override;

    // Both bulk reads decode straight from the file; the tree's two parts are read at once on two threads,
    // of one commit of the file.
    std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                   const PartDone& partDone = {}) override;
    std::size_t readCollection(const QString& collectionPath, const RowReader& read) override;

    // For a caller that keeps tables of its own in this file and must change them in the same transaction as
    // the documents (the sync server). `work` runs inside one write transaction on the writer connection;
    // `apply` writes one operation as commit() would (validate it first) and gives back the document it
    // leaves, nullopt when absent. Nothing is kept when `work` throws.
    using ApplyWrite = std::function<std::optional<ValueMap>(const WriteOperation&)>;
    using WriteWork =
        std::function<void(SqliteConnection& connection, const ApplyWrite& apply, Timestamp commitTime)>;
    void writeTransaction(const WriteWork& work);

  private:
    struct Impl;
    explicit SqliteDocumentStore(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
