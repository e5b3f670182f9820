#pragma once

#include "support/forwarding_database.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace quorvel {

// A real database whose reads or commits can be made to fail (as an unreadable file or a full disk would), to
// see what callers do with a failed write or read. Counts document reads and commits.
class FaultyDatabase : public testing::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;

    std::atomic<bool> failReads{false};   // document reads
    std::atomic<bool> failWrites{false};  // every commit
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};

    // The next `count` commits throw StoreError("unavailable") without writing anything.
    void failNextCommits(int count) { failures_ = count; }
    // Only the commit numbered `number` (counting from 1) fails.
    void failCommitNumber(int number) { failAt_ = number; }
    // Every query of a collection whose path ends with suffix throws StoreError("unavailable").
    void failQueriesOf(const QString& suffix) {
        std::lock_guard lock(mutex_);
        failingSuffix_ = suffix;
    }

    DocumentSnapshot getDocument(const QString& path, Source source) override {
        ++reads;
        if (failReads) throw StoreError(QStringLiteral("unavailable"), QStringLiteral("read refused"));
        return ForwardingDatabase::getDocument(path, source);
    }
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override {
        {
            std::lock_guard lock(mutex_);
            if (!failingSuffix_.isEmpty() && query.collectionPath.endsWith(failingSuffix_)) {
                throw StoreError(QStringLiteral("unavailable"), QStringLiteral("read failed"));
            }
        }
        return ForwardingDatabase::runQuery(query, source);
    }
    // A bulk read of such a collection fails as its query would.
    std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                   const PartDone& partDone) override {
        refuseReadOf(collectionPath);
        return ForwardingDatabase::readCollectionTree(collectionPath, startPart, partDone);
    }
    std::size_t readCollection(const QString& collectionPath, const RowReader& read) override {
        refuseReadOf(collectionPath);
        return ForwardingDatabase::readCollection(collectionPath, read);
    }
    void commit(const std::vector<WriteOperation>& operations) override {
        int number = ++writes;
        bool failNext = failures_ > 0 && failures_-- > 0;
        if (failWrites || failNext || number == failAt_) {
            throw StoreError(QStringLiteral("unavailable"), QStringLiteral("disk full"));
        }
        ForwardingDatabase::commit(operations);
    }

  private:
    void refuseReadOf(const QString& collectionPath) {
        std::lock_guard lock(mutex_);
        if (!failingSuffix_.isEmpty() && collectionPath.endsWith(failingSuffix_)) {
            throw StoreError(QStringLiteral("unavailable"), QStringLiteral("read failed"));
        }
    }

    std::atomic<int> failures_{0};
    std::atomic<int> failAt_{0};
    std::mutex mutex_;
    QString failingSuffix_;
};

}  // namespace quorvel
