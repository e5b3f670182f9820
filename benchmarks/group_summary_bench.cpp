// The group list's per-row summary of a large group (1,000 expenses with two splits each, 100 payments),
// against a floor that reads the same documents from the store without turning them into records or
// computing anything.
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/list/group_summary_loader.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/store/sqlite_document_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

using namespace quorvel;

namespace {

// Fills a temporary SQLite store with one group and times two ways of going through it: bare
// collection reads, and the summary loader. Both benchmarks share a single store, created by
// whichever asks for it first, and neither writes to it, so they can run in either order or alone.
// The difference between their times is what the summary costs beyond fetching the documents.
constexpr int kExpenses = 1'000;
constexpr int kPayments = 100;
const QString kGroup = QStringLiteral("big-group");
const QString kMe = QStringLiteral("me");
const QString kOther = QStringLiteral("other");

// The folder is declared before the database so that it is destroyed after it: the store lets go
// of its file before the folder is removed.
struct Store {
    QTemporaryDir dir;
    std::shared_ptr<SqliteDocumentStore> db;

    Store() {
        db = SqliteDocumentStore::open(dir.filePath(QStringLiteral("bench.db")));
        // All 3,100 documents (1,000 expenses, 2,000 splits and 100 payments) go into one batch
        // and are written by the single commit at the end.
        WriteBatch batch = db->batch();
        const CollectionReference expenses = db->collection(FirestoreExpenseRepository::expensesPath(kGroup));
        for (int i = 0; i < kExpenses; ++i) {
            Expense e;
            e.title = QStringLiteral("Expense %1").arg(i);
            e.totalAmount = 10.0 + i % 17;
            e.paidBy = i % 2 ? kMe : kOther;
            e.currencyCode = i % 5 ? QStringLiteral("GBP") : QStringLiteral("EUR");
            // Twenty expenses are private. Their indices are multiples of 50, so each is also paid
            // by the other member and in EUR.
            e.isPrivate = i % 50 == 0;
            e.expenseDate = QDateTime::currentDateTime();
            // The reference has its id before anything is committed, which lets the splits below
            // be placed under the expense within the same batch.
            const DocumentReference ref = expenses.doc();
            batch.set(ref, e.toFirestore());
            for (const QString& user : {kMe, kOther}) {
                ExpenseSplit s;
                s.expenseItemId = ref.id();
                s.userId = user;
                s.shareAmount = e.totalAmount / 2;
                batch.set(db->collection(FirestoreExpenseSplitRepository::splitsPath(kGroup, ref.id())).doc(),
                          s.toFirestore());
            }
        }
        for (int i = 0; i < kPayments; ++i) {
            Payment p;
            p.fromUserId = kOther;
            p.toUserId = kMe;
            p.amount = 5;
            p.date = QDateTime::currentDateTime();
            batch.set(db->collection(FirestorePaymentRepository::paymentsPath(kGroup)).doc(),
                      p.toFirestore());
        }
        batch.commit();
    }
};

// The store is built on the first call. Both benchmarks call this ahead of their timed loop, so
// filling it is not measured.
Store& store() {
    static Store s;
    return s;
}

void BM_RawReadFloor(benchmark::State& state) {
    const std::shared_ptr<SqliteDocumentStore> db = store().db;
    for (auto _ : state) {
        // One iteration makes 1,002 collection reads: the expenses, the splits of each of the
        // 1,000 expenses, and the payments.
        const QuerySnapshot expenses = db->collection(FirestoreExpenseRepository::expensesPath(kGroup)).get();
        std::size_t splits = 0;
        for (const DocumentSnapshot& doc : expenses.docs) {
            splits +=
                db->collection(FirestoreExpenseSplitRepository::splitsPath(kGroup, doc.id())).get().size();
        }
        const QuerySnapshot payments = db->collection(FirestorePaymentRepository::paymentsPath(kGroup)).get();
        // The sum of the sizes, 2,100 here, is handed over so that the compiler cannot drop the
        // reads as unused.
        benchmark::DoNotOptimize(splits + payments.size());
    }
}
BENCHMARK(BM_RawReadFloor)->Unit(benchmark::kMillisecond);

void BM_GroupSummary(benchmark::State& state) {
    GroupSummaryLoader loader(store().db);
    GroupSummaryRequest request;
    request.groupId = kGroup;
    request.userId = kMe;
    // Every fifth expense is in EUR, so the request supplies a rate for it.
    request.exchangeRates = {{QStringLiteral("EUR"), 1.17}};
    for (auto _ : state) {
        const std::optional<GroupSummary> summary = loader.load(request);
        // An absent summary is tested first, so the count is read only when there is one. A load
        // that found no expenses would look fast, hence the error.
        if (!summary || summary->expenseCount == 0) state.SkipWithError("no summary");
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_GroupSummary)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
