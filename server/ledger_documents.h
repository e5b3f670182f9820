#pragma once

#include "sync_ledger.h"

#include <memory>

namespace quorvel::server {

// The server's documents for a writer outside the sync protocol (the operator's tool): reads are the
// documents' own, and every commit is one batch of the server itself through the ledger, so its documents
// are stamped with their scopes' next numbers and reach the members' programs with their next pull (and the
// poke that tells them to pull).
class LedgerDocuments : public DocumentDatabase {
  public:
    explicit LedgerDocuments(std::shared_ptr<SyncLedgerBase> ledger);

    DocumentSnapshot getDocument(const QString& path, Source source) override;
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override;
    // Throws the StoreError the ledger rejected the batch with.
    void commit(const std::vector<WriteOperation>& writes) override;
    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError = {}) override;
    std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                   const PartDone& partDone = {}) override;
    std::size_t readCollection(const QString& collectionPath, const RowReader& read) override;
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError = {}) override;

  private:
    std::shared_ptr<SyncLedgerBase> ledger_;
};

}  // namespace quorvel::server
