#include "shared/store/collection_tree_scan.h"

#include "shared/store/sqlite_connection.h"

#include <QByteArrayView>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

namespace quorvel {

namespace {

// Fewer documents than this left to the second lane are not worth a statement of the first lane's own.
constexpr std::size_t kLeastToTakeOver = 64;
// A commit landing between the two lanes' starts makes them start again; after this many, one lane reads.
constexpr int kStartAttempts = 3;
// How long the first lane waits for the second to say where it is before leaving the rest to it.
constexpr std::chrono::milliseconds kLongestWaitForReport{5};

constexpr const char* kCollectionSql = "SELECT parent, id, data FROM documents WHERE parent=?1 ORDER BY id";
constexpr const char* kRangeSql =
    "SELECT parent, id, data FROM documents WHERE parent>=?1 AND parent<?2 ORDER BY parent, id";

std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

// A read transaction: every statement inside it sees the same commit of the file.
class CollectionTreeScan::ReadTransaction {
  public:
    explicit ReadTransaction(SqliteConnection& connection) : connection_(connection) {
        connection_.exec("BEGIN");
    }
    ~ReadTransaction() {
        try {
            connection_.exec("ROLLBACK");
        } catch (...) {  // nothing was written, and the connection ends its transaction when it closes
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    // The newest change the transaction sees: every commit logs one, so two transactions that see the same
    // one read the same commit.
    qint64 lastChange() { return connection_.queryInt("SELECT coalesce(max(seq), 0) FROM changes"); }

  private:
    SqliteConnection& connection_;
};

CollectionTreeScan::CollectionTreeScan(QByteArray collection, const PartReader& startPart,
                                       const PartDone& partDone)
    : collection_(std::move(collection)),
      below_(collection_ + '/'),
      end_(collection_ + '0'),
      startPart_(startPart),
      partDone_(partDone) {}

bool CollectionTreeScan::startTogether(SqliteConnection& first, SqliteConnection* second,
                                       std::optional<ReadTransaction>& firstRead,
                                       std::optional<ReadTransaction>& secondRead) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        secondRead.reset();
        firstRead.reset();
        firstRead.emplace(first);
        const qint64 seen = firstRead->lastChange();
        if (!second) return false;
        secondRead.emplace(*second);
        if (secondRead->lastChange() == seen) return true;
    }
    secondRead.reset();
    return false;
}

std::size_t CollectionTreeScan::run(SqliteConnection& first, SqliteConnection* second) {
    std::optional<ReadTransaction> firstRead;
    std::optional<ReadTransaction> secondRead;
    const QString below = QString::fromUtf8(below_);
    const QString end = QString::fromUtf8(end_);
    if (!startTogether(first, second, firstRead, secondRead)) {
        readCollection(first);
        readRange(first, below, end, 1, false);
        return 2;
    }

    std::thread helper([&] {
        try {
            readRange(*second, below, end, 1, true);
        } catch (...) {
            fail(std::current_exception());
        }
        {
            std::lock_guard lock(mutex_);
            secondDone_ = true;
        }
        reported_.notify_one();
    });
    std::size_t parts = 2;
    try {
        readCollection(first);
        QByteArray from;
        takingOver_ = true;
        {
            std::unique_lock lock(mutex_);
            // The second lane says where it is at its next parent. One that takes long (a very large
            // collection below one document) is left to it.
            if (reported_.wait_for(lock, kLongestWaitForReport,
                                   [this] { return secondReporting_ || secondDone_; })) {
                from = takeOverPoint();
                bound_ = from;
            }
        }
        if (!from.isEmpty()) {
            parts = 3;
            readRange(first, QString::fromUtf8(from), end, 2, false);
        }
    } catch (...) {
        fail(std::current_exception());
    }
    helper.join();
    if (failure_) std::rethrow_exception(failure_);
    return parts;
}

void CollectionTreeScan::readCollection(SqliteConnection& connection) {
    const SqliteDocumentStore::RowReader read = startPart_(0);
    SqliteStatement statement = connection.prepare(kCollectionSql);
    statement.bind(1, QString::fromUtf8(collection_));
    while (statement.step() && !failed_.load(std::memory_order_relaxed)) {
        qsizetype idSize = 0;
        const char* id = statement.columnBlob(1, idSize);
        qsizetype dataSize = 0;
        const char* data = statement.columnBlob(2, dataSize);
        idStarts_.push_back(ids_.size());
        ids_.append(id, static_cast<std::size_t>(idSize));
        read({QByteArrayView(collection_), QByteArrayView(id, idSize), data, dataSize});
    }
    endPart(0);
}

void CollectionTreeScan::readRange(SqliteConnection& connection, const QString& from, const QString& to,
                                   std::size_t part, bool watchBound) {
    const SqliteDocumentStore::RowReader read = startPart_(part);
    SqliteStatement statement = connection.prepare(kRangeSql);
    statement.bind(1, from).bind(2, to);
    while (statement.step() && !failed_.load(std::memory_order_relaxed)) {
        qsizetype parentSize = 0;
        const char* parentBytes = statement.columnBlob(0, parentSize);
        const std::string_view parent(parentBytes, static_cast<std::size_t>(parentSize));
        // Once per parent: stop where the other lane has taken over, else say how far this one got. Only
        // this lane writes secondAt_, so it reads it without the lock.
        if (watchBound && parent != secondAt_) {
            if (!takingOver_.load()) {
                secondAt_.assign(parent);
            } else {
                bool firstReport = false;
                {
                    std::lock_guard lock(mutex_);
                    if (!bound_.isEmpty() && parent >= viewOf(bound_)) break;
                    secondAt_.assign(parent);
                    firstReport = !secondReporting_;
                    secondReporting_ = true;
                }
                if (firstReport) reported_.notify_one();
            }
        }
        qsizetype idSize = 0;
        const char* id = statement.columnBlob(1, idSize);
        qsizetype dataSize = 0;
        const char* data = statement.columnBlob(2, dataSize);
        read({QByteArrayView(parentBytes, parentSize), QByteArrayView(id, idSize), data, dataSize});
    }
    endPart(part);
}

QByteArray CollectionTreeScan::takeOverPoint() const {
    if (secondDone_ || idStarts_.empty()) return {};
    // The document below which the second lane is reading: the parent's segment after "<collection>/".
    const std::string_view at(secondAt_);
    std::string_view document;
    if (!at.empty()) {
        const std::size_t start = static_cast<std::size_t>(below_.size());
        const std::size_t slash = at.find('/', start);
        document = at.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    }
    auto idAt = [this](std::size_t index) {
        const std::size_t begin = idStarts_[index];
        const std::size_t end = index + 1 < idStarts_.size() ? idStarts_[index + 1] : ids_.size();
        return std::string_view(ids_).substr(begin, end - begin);
    };
    // The first document the second lane has not started on (the ids are in key order).
    std::size_t low = 0;
    std::size_t high = idStarts_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (idAt(middle) <= document) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const std::size_t left = idStarts_.size() - low;
    if (left < kLeastToTakeOver) return {};
    const std::string_view split = idAt(low + left / 2);
    QByteArray point = below_ + QByteArray(split.data(), static_cast<qsizetype>(split.size()));
    // An id holding a character that sorts below '/' can put the point behind where the second lane is.
    if (viewOf(point) <= at) return {};
    return point;
}

void CollectionTreeScan::endPart(std::size_t part) {
    if (partDone_ && !failed_.load(std::memory_order_relaxed)) partDone_(part);
}

void CollectionTreeScan::fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    failed_ = true;
}

}  // namespace quorvel
