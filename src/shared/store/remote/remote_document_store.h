#pragma once

#include "shared/platform/clock.h"
#include "shared/store/document_database.h"
#include "shared/store/remote/remote_endpoint.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

// The document database of a member whose groups live on a quorvel-server, offline first. Screens read and
// listen to a local cache file (one per server and account), so they work unchanged and without the network:
// the server's copies with the writes not yet sent laid over them. A write shows at once and is queued
// durably in the same transaction; a worker sends the queue in order (the same mutation id on every retry,
// retries spaced by growing, jittered delays) until the server applies or rejects each batch. Changes of
// others come by pulls, started by the server's pokes on the event stream. A rejected batch is rolled back
// here, kept in the cache for the record and reported through the rejection handler.
class RemoteDocumentStore : public DocumentDatabase {
  public:
    struct Session {
        QString uid;
        QString token;
    };
    struct Options {
        std::chrono::milliseconds retryFirst = std::chrono::milliseconds(250);
        std::chrono::milliseconds retryLimit = std::chrono::seconds(30);
        // A pull now and then even without pokes, for pokes lost while the stream reconnects.
        std::chrono::milliseconds pullInterval = std::chrono::seconds(60);
        // Keep the event stream open (pokes start pulls).
        bool listenForPokes = true;
        // The local file's live-read watcher (see SqliteDocumentStore::Options).
        std::chrono::milliseconds safetyCheckInterval = std::chrono::seconds(5);
    };
    // A batch the server refused; it is no longer in the view.
    struct Rejection {
        qint64 mutationId = 0;
        std::vector<WriteOperation> writes;
        QString code;     // "failed-precondition", "permission-denied", "not-found", "invalid-argument", ...
        QString message;  // the server's reason
        // What the change was about as the user saw it before it was undone ("“Dinner”", "a payment");
        // empty when nothing in it is recognised.
        QString subject;
    };
    struct Status {
        int pendingBatches = 0;
        bool online = false;  // the last exchange with the server succeeded
        QString problem;      // why the server was not reached (empty when it was)
        bool certificateChanged = false;
    };

    // Opens or creates the cache file. Throws StoreError("unavailable") when it cannot be used.
    static std::shared_ptr<RemoteDocumentStore> open(const QString& cachePath,
                                                     std::shared_ptr<RemoteEndpoint> endpoint,
                                                     Session session);
    static std::shared_ptr<RemoteDocumentStore> open(const QString& cachePath,
                                                     std::shared_ptr<RemoteEndpoint> endpoint,
                                                     Session session, std::shared_ptr<Clock> clock,
                                                     Options options);
    // The cache file's name for one server and account.
    static QString cacheFileName(const QString& baseUrl, const QString& uid);
    ~RemoteDocumentStore() override;

    // Handlers run on the store's worker thread.
    void setRejectionHandler(std::function<void(const Rejection&)> handler);
    void setStatusHandler(std::function<void(const Status&)> handler);
    // Told the groups whose documents a pull changed (others' writes arriving, or a group dropped) or a
    // refused batch rolled back.
    void setGroupsChangedHandler(std::function<void(const QStringList& groupIds)> handler);
    void setSessionToken(const QString& token);
    // Called (on the thread that met it) when the server no longer takes the session token: returns a fresh
    // token, the same one when the server could not be asked, or an empty one when the session is over.
    void setSessionRefresher(std::function<QString(const QString& staleToken)> refresher);

    Status status() const;
    int pendingCount() const;
    std::vector<Rejection> rejectedBatches() const;
    // The refused batches not yet settled (written again or dismissed by the user), oldest first.
    std::vector<Rejection> openRejections() const;
    // Takes a refused batch off the open ones; it stays in the record.
    void settleRejection(qint64 mutationId);
    // Asks the worker to pull and send now and the stream to reconnect now, without waiting for the next
    // retry (the user asked, or the network came back).
    void syncNow();
    // One pull on the calling thread; throws StoreError("unavailable") when the server cannot be reached.
    void pullNow();

    // The documents of users who share a group with us come by pulls and are read from the cache; any other
    // user's is read from the server (a copy read in the last half minute serves; offline, the last copy
    // read, else StoreError("unavailable")).
    DocumentSnapshot getDocument(const QString& path, Source source) override;
    // A search of users by the start of an address is answered by the server and fails offline; every
    // other query reads the cache.
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override;
    // From the local copy, as reads are: the file's own bulk reads.
    std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                   const PartDone& partDone = {}) override;
    std::size_t readCollection(const QString& collectionPath, const RowReader& read) override;
    // Throws StoreError("permission-denied") at once for a batch the access rules refuse on what the cache
    // knows (a group one is not a member of, another user's documents), instead of queuing it.
    void commit(const std::vector<WriteOperation>& writes) override;
    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError = {}) override;
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError = {}) override;

  private:
    struct Impl;
    explicit RemoteDocumentStore(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
