// Reading every split of a large group through the split repository, next to floors measured in the same
// run: the same 40,000 rows read straight from SQLite with prepared statements, once as the per-expense
// concurrent reads the repository makes, once as a single statement over the group's split rows.
#include "bench_support.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/store/sqlite_document_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

// Fills a temporary database with two groups of equal size, then times the repository's read of
// one group's splits beside two raw reads of the same rows. All three are taken within each
// iteration, so they meet similar machine conditions and their ratios stay meaningful. Row counts
// are checked every time, because a read that returned too little would pass for a fast one. A
// second benchmark times the read of the expense documents by itself. The database is filled once
// and shared by both.
constexpr int kExpenses = 10000;
constexpr int kSplitsPerExpense = 4;
constexpr int kReadThreads = 4;
const QString kGroupId = QStringLiteral("bench-group");

Expense benchExpense(int i) {
    Expense expense;
    expense.houseId = kGroupId;
    expense.title = QStringLiteral("Expense number %1").arg(i);
    expense.totalAmount = 10.0 + i % 97 * 1.25;
    expense.paidBy = QStringLiteral("user%1").arg(i % 4);
    // The operators apply left to right: i * 7919 is reduced modulo 10,000 and the remainder is
    // counted in hours (3,600,000,000 microseconds). Expense 1 lands at hour 7919 and expense 2 at
    // hour 5838. As 7919 shares no factor with 10,000, each expense gets its own hour, and date
    // order differs from creation order.
    expense.expenseDate =
        Timestamp::fromMicros(1'700'000'000'000'000 + qint64(i) * 7919 % kExpenses * 3'600'000'000)
            .toDateTime();
    expense.category = QStringLiteral("FOOD_GROCERIES");
    expense.notes = QStringLiteral("Shared dinner with the whole house");
    return expense;
}

// The folder comes first among the members so that it outlives the database inside it. The path is
// kept because the raw readers open the file themselves instead of going through the store.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<SqliteDocumentStore> db;
    std::vector<QString> expenseIds;

    Fixture() {
        path = dir.filePath("records-bench.db");
        db = SqliteDocumentStore::open(path);
        db->doc(QStringLiteral("groups/") + kGroupId).set({{"name", "Bench house"}});
        // A second group of the same size, so that nothing may read the whole database's splits.
        for (const QString& group : {kGroupId, QStringLiteral("other-group")}) {
            std::vector<QString> ids = fillExpenses(
                *db, FirestoreExpenseRepository::expensesPath(group), kExpenses, kSplitsPerExpense,
                [](int i) { return benchExpense(i).toFirestore(); },
                [](const QString& expenseId, int m) {
                    return ExpenseSplit{QString(), expenseId, QStringLiteral("user%1").arg(m), 2.5 + m}
                        .toFirestore();
                });
            // Only the measured group's ids are kept; the raw reads build their parent paths from
            // them.
            if (group == kGroupId) expenseIds = std::move(ids);
        }
        // Called after both groups are written, so that it covers all the rows.
        truncateWal(path);
    }
};

// Filled on first use, before either benchmark enters its timed loop.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Floor as the foundation measures it: one prepared statement per expense, kReadThreads threads.
double perExpenseFloor(std::vector<std::unique_ptr<RawReader>>& raw,
                       const std::vector<std::string>& parents) {
    // Several threads add to the count at once, so it has to be atomic.
    std::atomic<int> rows{0};
    const double start = nowSeconds();
    overIndicesConcurrently(kExpenses, kReadThreads,
                            [&](int t, int i) { rows += raw[t]->readCollection(parents[i]); });
    const double elapsed = nowSeconds() - start;
    // A count other than 40,000 gives -1, which no real duration can be, and the caller reports it
    // as an error.
    return rows == kExpenses * kSplitsPerExpense ? elapsed : -1;
}

void BM_GetSplitsForGroup(benchmark::State& state) {
    Fixture& f = fixture();
    FirestoreExpenseSplitRepository repository(f.db);
    std::vector<std::unique_ptr<RawReader>> raw;
    // The readers are opened before the loop, so the cost of opening them is in none of the
    // figures.
    for (int t = 0; t < kReadThreads; ++t) raw.push_back(std::make_unique<RawReader>(f.path));
    std::vector<std::string> parents;
    for (const QString& id : f.expenseIds) {
        parents.push_back(FirestoreExpenseSplitRepository::splitsPath(kGroupId, id).toStdString());
    }
    // In ASCII "0" directly follows "/". For an expenses path P, every string beginning with "P/"
    // therefore sorts at or after "P/" and before "P0", so these two bounds enclose all paths
    // below this group's expenses and leave out the other group's.
    const std::string from = (FirestoreExpenseRepository::expensesPath(kGroupId) + "/").toStdString();
    const std::string to = (FirestoreExpenseRepository::expensesPath(kGroupId) + "0").toStdString();

    double repoSeconds = 0, fanOutFloor = 0, singleFloor = 0;
    for (auto _ : state) {
        const double floor = perExpenseFloor(raw, parents);
        if (floor < 0) state.SkipWithError("floor read wrong rows");
        fanOutFloor += floor;

        double start = nowSeconds();
        if (raw[0]->readSplitsInRange(from, to) != kExpenses * kSplitsPerExpense)
            state.SkipWithError("range floor wrong rows");
        singleFloor += nowSeconds() - start;

        start = nowSeconds();
        std::vector<ExpenseSplit> splits = repository.getSplitsForGroup(kGroupId);
        // Read before the size check and before the vector is destroyed, so neither is counted.
        const double elapsed = nowSeconds() - start;
        if (splits.size() != std::size_t{kExpenses * kSplitsPerExpense})
            state.SkipWithError("repository wrong splits");
        benchmark::DoNotOptimize(splits.data());
        repoSeconds += elapsed;
        // Only the repository's time is given to the framework. The three-second minimum is
        // measured in that time, so the benchmark really runs longer, by the time the floors take.
        state.SetIterationTime(elapsed);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["repo_ms"] = repoSeconds / iterations * 1000;
    state.counters["floor_ms"] = fanOutFloor / iterations * 1000;
    // The ratios divide sums over the same iterations, so the iteration count cancels out: 6 s
    // against 4 s gives 1.5.
    state.counters["ratio"] = repoSeconds / fanOutFloor;
    state.counters["single_stmt_floor_ms"] = singleFloor / iterations * 1000;
    state.counters["ratio_single_stmt"] = repoSeconds / singleFloor;
}
BENCHMARK(BM_GetSplitsForGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The first step of getSplitsForGroup alone: the group's expense documents, whose ids the split reads need.
void BM_ReadGroupExpenses(benchmark::State& state) {
    Fixture& f = fixture();
    CollectionReference expenses = f.db->collection(FirestoreExpenseRepository::expensesPath(kGroupId));
    for (auto _ : state) {
        const double start = nowSeconds();
        QuerySnapshot snapshot = expenses.get();
        // The time is taken while the snapshot still exists, which leaves its destruction and the
        // size check out of the figure.
        state.SetIterationTime(nowSeconds() - start);
        if (snapshot.size() != std::size_t{kExpenses}) state.SkipWithError("wrong expenses");
    }
}
BENCHMARK(BM_ReadGroupExpenses)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistyped or
    // unknown option, and the program stops before measuring anything.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
