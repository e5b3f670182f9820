#pragma once

// What the store benchmarks share: the clock, the bulk load of a large group, and the raw-SQLite reading
// that their floors are made of.
#include "shared/store/document_database.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace quorvel::bench {

inline double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Steps a prepared statement to the end, touching every column's bytes as a reader would, and resets it.
// Returns the number of rows.
inline int drainRows(sqlite3_stmt* statement) {
    int rows = 0;
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            benchmark::DoNotOptimize(sqlite3_column_blob(statement, column));
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        }
        ++rows;
    }
    sqlite3_reset(statement);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

// A read-only raw connection for the floors: prepared statements on the store's own table, nothing else.
class RawReader {
  public:
    explicit RawReader(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db_, "SELECT id, data FROM documents WHERE parent=?1", -1, &byParent_, nullptr);
        sqlite3_prepare_v2(
            db_,
            "SELECT parent, id, data FROM documents WHERE +collection_id='splits' AND parent>=?1 "
            "AND parent<?2",
            -1, &splitsInRange_, nullptr);
    }
    ~RawReader() {
        sqlite3_finalize(byParent_);
        sqlite3_finalize(splitsInRange_);
        sqlite3_close(db_);
    }
    RawReader(const RawReader&) = delete;
    RawReader& operator=(const RawReader&) = delete;

    // The rows of one collection; returns their number.
    int readCollection(const std::string& parent) {
        sqlite3_bind_text(byParent_, 1, parent.data(), static_cast<int>(parent.size()), SQLITE_STATIC);
        return drainRows(byParent_);
    }
    // The split rows whose parents lie in [from, to); returns their number.
    int readSplitsInRange(const std::string& from, const std::string& to) {
        sqlite3_bind_text(splitsInRange_, 1, from.data(), static_cast<int>(from.size()), SQLITE_STATIC);
        sqlite3_bind_text(splitsInRange_, 2, to.data(), static_cast<int>(to.size()), SQLITE_STATIC);
        return drainRows(splitsInRange_);
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* byParent_ = nullptr;
    sqlite3_stmt* splitsInRange_ = nullptr;
};

// Writes `count` expenses under expensesPath, each with `splitsPerExpense` documents in its "splits"
// collection, 500 expenses to a batch. expense(i) and split(expenseId, member) give the data. Returns the
// expense ids in order.
inline std::vector<QString> fillExpenses(DocumentDatabase& db, const QString& expensesPath, int count,
                                         int splitsPerExpense, const std::function<ValueMap(int)>& expense,
                                         const std::function<ValueMap(const QString&, int)>& split) {
    std::vector<QString> ids;
    ids.reserve(static_cast<std::size_t>(count));
    CollectionReference expenses = db.collection(expensesPath);
    for (int start = 0; start < count; start += 500) {
        WriteBatch batch = db.batch();
        for (int i = start; i < std::min(count, start + 500); ++i) {
            DocumentReference ref = expenses.doc();
            ids.push_back(ref.id());
            batch.set(ref, expense(i));
            for (int m = 0; m < splitsPerExpense; ++m) {
                batch.set(ref.collection(QStringLiteral("splits")).doc(), split(ref.id(), m));
            }
        }
        batch.commit();
    }
    return ids;
}

// Empties the write-ahead log, so that every figure starts from the same file and not from the bulk load's
// log.
inline void truncateWal(const QString& path) {
    sqlite3* raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

// Runs work(thread, index) for every index below count on `threads` threads, and waits for all of them.
template <typename Work>
void overIndicesConcurrently(int count, int threads, Work work) {
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([t, count, threads, &work] {
            for (int i = t; i < count; i += threads) work(t, i);
        });
    }
    for (std::thread& thread : running) thread.join();
}

}  // namespace quorvel::bench
