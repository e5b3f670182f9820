/*
 * Wraps a database and passes each operation on unchanged, so that a subclass can watch or break
 * one by overriding it and calling this version for the real work. Results and exceptions come
 * back as the inner database gives them.
 */
#pragma once

#include "shared/store/document_database.h"

#include <memory>

namespace quorvel::testing {

// A database that hands every call to a real one; test decorators override only what they watch or break.
class ForwardingDatabase : public DocumentDatabase {
  public:
    // The inner database must not be null, since the methods use it unchecked. Shared ownership
    // keeps it alive as long as the wrapper.
    explicit ForwardingDatabase(std::shared_ptr<DocumentDatabase> inner) : inner_(std::move(inner)) {}

    DocumentSnapshot getDocument(const QString& path, Source source) override {
        return inner_->getDocument(path, source);
    }
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override {
        return inner_->runQuery(query, source);
    }
    void commit(const std::vector<WriteOperation>& writes) override { inner_->commit(writes); }
    // The inner database calls the listener directly, so changes do not pass through a subclass's
    // read overrides.
    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError) override {
        return inner_->listenDocument(path, context, std::move(onChange), std::move(onError));
    }
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError) override {
        return inner_->listenQuery(query, context, std::move(onChange), std::move(onError));
    }
    // Bulk reads bypass an overridden runQuery and need overrides of their own.
    std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                   const PartDone& partDone) override {
        return inner_->readCollectionTree(collectionPath, startPart, partDone);
    }
    std::size_t readCollection(const QString& collectionPath, const RowReader& read) override {
        return inner_->readCollection(collectionPath, read);
    }

  private:
    std::shared_ptr<DocumentDatabase> inner_;
};

}  // namespace quorvel::testing
