#pragma once

#include "shared/store/sqlite_document_store.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class SqliteConnection;

// Reads a collection and everything below its documents (SqliteDocumentStore::readCollectionTree) on two
// connections at once, each decoding straight from SQLite's memory:
// - the first reads the collection's own documents (the first part) while the second reads what lies
//   below them from the start (the second part);
// - when the first is done, it takes over the far half of what the second has not reached yet (the third
//   part), and the second stops where that half begins.
// Both connections read the same commit. With one connection, or when the two cannot be brought to the same
// commit, the first reads everything (the first two parts).
class CollectionTreeScan {
  public:
    using PartReader = SqliteDocumentStore::PartReader;
    using PartDone = SqliteDocumentStore::PartDone;

    CollectionTreeScan(QByteArray collection, const PartReader& startPart, const PartDone& partDone);

    // Returns how many parts there were. `second` may be null.
    std::size_t run(SqliteConnection& first, SqliteConnection* second);

  private:
    class ReadTransaction;

    // Opens a read transaction on each connection, both on the same commit; false when only the first has
    // one.
    static bool startTogether(SqliteConnection& first, SqliteConnection* second,
                              std::optional<ReadTransaction>& firstRead,
                              std::optional<ReadTransaction>& secondRead);
    // Reads [from, to) as one part; `watchBound` makes it stop at the first parent at or past the bound the
    // other lane sets.
    void readRange(SqliteConnection& connection, const QString& from, const QString& to, std::size_t part,
                   bool watchBound);
    // Reads the collection's own documents, keeping their ids for choosing where to split the rest.
    void readCollection(SqliteConnection& connection);
    // Under the lock: where the first lane takes over from the second, empty when it does not.
    QByteArray takeOverPoint() const;
    void fail(std::exception_ptr error);
    // Tells the caller the part is read to its end, unless the read is failing.
    void endPart(std::size_t part);

    const QByteArray collection_;
    const QByteArray below_;  // "<collection>/"
    const QByteArray end_;    // "<collection>0": '0' follows '/'
    const PartReader& startPart_;
    const PartDone& partDone_;

    std::string ids_;  // the collection's document ids, one after the other, in key order
    std::vector<std::size_t> idStarts_;

    // The second lane reports where it is under the lock only once the first wants to take over: before,
    // nobody reads secondAt_ but the second lane itself.
    std::atomic<bool> takingOver_{false};
    mutable std::mutex mutex_;
    std::condition_variable reported_;
    std::string secondAt_;          // the parent the second lane is reading
    bool secondReporting_ = false;  // the second lane has seen takingOver_ and reports under the lock
    bool secondDone_ = false;
    QByteArray bound_;  // the first parent the second lane leaves to the first
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;
};

}  // namespace quorvel
