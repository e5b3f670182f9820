/*
 * Keeps documents in a map keyed by full path: commit() fills it, taking server timestamps from
 * the injected clock, and getDocument() reads it back under the same mutex. Queries and listeners
 * throw StoreError, so callers must stay with single-document reads, sets and deletes.
 */
#pragma once
// Temporary in-memory store for developing the rate tests until the SQLite store is available.
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <map>
#include <mutex>

namespace quorvel::testing {

class MemoryRateStore : public DocumentDatabase {
public:
    explicit MemoryRateStore(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    DocumentSnapshot getDocument(const QString& path, Source) override {
        std::lock_guard lock(mutex_);
        const auto it = docs_.find(path);
        // A missing path is an ordinary result, a snapshot flagged false with no data, not an
        // error.
        if (it == docs_.end()) return DocumentSnapshot(path, false, {});
        return DocumentSnapshot(path, true, it->second);
    }
    QuerySnapshot runQuery(const QuerySpec&, Source) override { throw StoreError("internal", "unsupported"); }
    void commit(const std::vector<WriteOperation>& writes) override {
        std::lock_guard lock(mutex_);
        for (const WriteOperation& write : writes) {
            if (write.kind == WriteOperation::Kind::Delete) {
                docs_.erase(write.documentPath);
                continue;
            }
            if (write.kind != WriteOperation::Kind::Set) throw StoreError("internal", "unsupported");
            // A copy is needed because the writes are const and timestamps are replaced in place.
            // Only top-level values are examined.
            ValueMap data = write.data;
            for (auto& [key, value] : data)
                if (value.kind() == Value::Kind::ServerTimestamp) value = Value(clock_->now());
            // Set replaces the whole document, so fields absent from the new data disappear.
            docs_[write.documentPath] = data;
        }
    }
    ListenerRegistration listenDocument(const QString&, QObject*, DocumentListener, ListenErrorHandler) override {
        throw StoreError("internal", "unsupported");
    }
    ListenerRegistration listenQuery(const QuerySpec&, QObject*, QueryListener, ListenErrorHandler) override {
        throw StoreError("internal", "unsupported");
    }

private:
    std::shared_ptr<Clock> clock_;
    std::mutex mutex_;
    std::map<QString, ValueMap> docs_;
};

}  // namespace quorvel::testing
