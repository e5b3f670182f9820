#pragma once

#include "shared/store/remote/remote_document_store.h"

#include <QObject>

#include <memory>
#include <vector>

namespace quorvel {

// What the frame shows about a server-backed store, delivered on the UI thread: how many batches are still
// unsent, whether the server was reached, and every batch it refused (already rolled back in the view).
// Created on the UI thread; it takes over the store's status and rejection handlers.
class SyncMonitor : public QObject {
    Q_OBJECT
  public:
    struct State {
        int pending = 0;
        bool online = true;
        QString problem;                  // why the server was not reached, empty when it was
        bool certificateChanged = false;  // the server showed another certificate than the accepted one
        int undone = 0;                   // refused changes the user has neither re-applied nor dismissed
    };

    explicit SyncMonitor(QObject* parent = nullptr);
    ~SyncMonitor() override;

    // Follows this store (null: none, as after signing out). Emits stateChanged with its current state.
    void attach(std::shared_ptr<RemoteDocumentStore> store);
    State state() const;
    // Asks the store to reach the server now instead of at its next retry; nothing without a store.
    // Does not block.
    void tryNow();

    // The refused changes still listed, oldest first: kept (also across restarts) until settled.
    const std::vector<RemoteDocumentStore::Rejection>& undoneChanges() const;
    // Takes a refused change off the list, re-applied or dismissed. Does not block.
    void settle(qint64 mutationId);

    // Writes a refused batch again, on top of what the server has now (fresh preconditions). Blocking: call
    // it on a worker pool, then settle it. Throws StoreError as DocumentDatabase::commit does.
    void reapply(const RemoteDocumentStore::Rejection& rejection);
    // The same on a given store: what the monitor does on the one it follows.
    static void reapplyOn(RemoteDocumentStore& store, const RemoteDocumentStore::Rejection& rejection);
    // Whether writing the batch again can make sense: a precondition failed (someone changed it first) and
    // it deletes nothing but the old splits of an expense it writes.
    static bool canReapply(const RemoteDocumentStore::Rejection& rejection);
    // The batch as it is written again on what `current` holds now: an expense edit's deletes of the splits
    // it knew become deletes of the splits there are now, so the expense ends with exactly its new splits.
    static std::vector<WriteOperation> rebuiltOnCurrent(const std::vector<WriteOperation>& writes,
                                                        DocumentDatabase& current);

  signals:
    void stateChanged(const quorvel::SyncMonitor::State& state);
    void rejected(const quorvel::RemoteDocumentStore::Rejection& rejection);
    // A pull or a refused change changed documents of these groups: what was computed from them is out of
    // date.
    void groupsChanged(const QStringList& groupIds);

  private:
    // Stops following the current store; its late reports are dropped.
    void detach();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
