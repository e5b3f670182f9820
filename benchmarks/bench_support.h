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

// Steps a prepared statement to the end, touching every row's bytes as a reader would, and resets it.
// Returns the number of rows.
inline int drainRows(sqlite3_stmt* statement) {
    int rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, 1));
        benchmark::DoNotOptimize(sqlite3_column_blob(statement, 1));
        ++rows;
    }
    sqlite3_reset(statement);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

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

// Empties the write-ahead log, so that every figure starts from the same file and not from the bulk load's log.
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
