#pragma once

#include "shared/store/document_database.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quorvel {

// The one database handle screens get when the data lives on a server: it passes every call to the store of
// the account signed in now. Signed out, calls fail with StoreError("unauthenticated"). When the account
// changes, live reads of the previous one end with that error instead of moving over, so nothing read for one
// account is ever delivered to a screen of another.
class AccountDatabase : public DocumentDatabase {
  public:
    AccountDatabase();
    ~AccountDatabase() override;

    // The store calls go to from now on; null when nobody is signed in.
    void setTarget(std::shared_ptr<DocumentDatabase> target);
    std::shared_ptr<DocumentDatabase> target() const;
    // How many live reads are following the current store.
    int liveListenerCount() const;

    DocumentSnapshot getDocument(const QString& path, Source source) override;
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override;
    void commit(const std::vector<WriteOperation>& writes) override;
    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError = {}) override;
    std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                   const PartDone& partDone = {}) override;
    std::size_t readCollection(const QString& collectionPath, const RowReader& read) override;
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError = {}) override;

  private:
    struct Listener;

    std::shared_ptr<DocumentDatabase> require() const;
    ListenerRegistration follow(QObject* context, ListenErrorHandler onError,
                                const std::function<ListenerRegistration(DocumentDatabase&)>& start);

    // Shared with the registrations handed out, which may outlive this database.
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<DocumentDatabase> target;
        std::map<quint64, std::shared_ptr<Listener>> listeners;
        quint64 nextListener = 1;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel
