// The group page's reads on the PostgreSQL store next to the same reads on the embedded store, over the same
// documents: one large group (20,000 expenses with 80,000 splits, 2,000 payments) among three smaller ones.
// The page reads the group's expenses newest first, the splits of those expenses (a collection-group query
// narrowed to the group's expenses) and its payments newest first. The figure to watch is the ratio of the
// PostgreSQL read to the embedded one, measured in the same run; the PostgreSQL server is a throw-away
// cluster on a Unix socket of this machine, started by the benchmark.
#include "bench_support.h"
#include "shared/store/postgres/pg_connection.h"
#include "shared/store/postgres/postgres_document_store.h"
#include "shared/store/sqlite_document_store.h"
#include "support/postgres_cluster.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <random>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

struct GroupSize {
    QString id;
    int expenses;
    int payments;
};

constexpr int kSplitsPerExpense = 4;
// 32,000 expenses in all, and with four splits each 128,000 splits. The smaller groups give the
// reads 48,000 splits they must leave out. The first row's sizes are repeated as literals in
// runPage, so change them together.
const GroupSize kGroups[] = {{QStringLiteral("big-group"), 20000, 2000},
                             {QStringLiteral("trip-a"), 4000, 400},
                             {QStringLiteral("flat-b"), 4000, 400},
                             {QStringLiteral("meal-c"), 4000, 400}};
// Must match the id of the first row above, the group whose counts runPage checks.
const QString kBig = QStringLiteral("big-group");

// Dates advance by one hour (3,600,000,000 microseconds) and wrap after 9,000 expenses, so expense
// 9,000 has the same date as expense 0. Ordering by date therefore meets ties. Amounts run from
// 10.00 to 134.75.
ValueMap expense(int i) {
    return {{"title", QStringLiteral("Expense %1").arg(i)},
            {"amount", 10.0 + (i % 500) * 0.25},
            {"currency", "EUR"},
            {"paidBy", QStringLiteral("member%1").arg(i % 4)},
            {"splitType", "equal"},
            {"expenseDate", Timestamp::fromMicros(1'700'000'000'000'000 + qint64{i % 9000} * 3'600'000'000)},
            {"category", "food"}};
}

ValueMap split(const QString& expenseId, int member) {
    return {{"expenseId", expenseId},
            {"userId", QStringLiteral("member%1").arg(member)},
            {"amount", 2.5},
            {"settled", false}};
}

// Each member pays the next one, with member3 paying member0. Payments are a minute apart, so
// their dates are distinct. The qint64 matters: as a 32-bit product, i * 60,000,000 would overflow
// from i = 36 on.
ValueMap payment(int i) {
    return {{"from", QStringLiteral("member%1").arg(i % 4)},
            {"to", QStringLiteral("member%1").arg((i + 1) % 4)},
            {"amount", 5.0 + i % 40},
            {"date", Timestamp::fromMicros(1'700'000'000'000'000 + qint64{i} * 60'000'000)}};
}

// Works through the common database interface, so both stores are filled by the same code with the
// same field values.
void fill(DocumentDatabase& db) {
    for (const GroupSize& group : kGroups) {
        const QString base = QStringLiteral("groups/") + group.id;
        db.doc(base).set(
            {{"name", group.id}, {"members", QStringList{"member0", "member1", "member2", "member3"}}});
        fillExpenses(db, base + QStringLiteral("/expenses"), group.expenses, kSplitsPerExpense, expense,
                     split);
        CollectionReference payments = db.collection(base + QStringLiteral("/payments"));
        // Batches of at most 500 payments: the big group takes four full ones, while a smaller
        // group's 400 fit in a single shorter batch, cut off by the min below.
        for (int start = 0; start < group.payments; start += 500) {
            WriteBatch batch = db.batch();
            for (int i = start; i < std::min(group.payments, start + 500); ++i)
                batch.set(payments.doc(), payment(i));
            batch.commit();
        }
    }
}

struct Page {
    std::size_t expenses = 0, splits = 0, payments = 0;
};

// Runs the three reads to completion, one after the other, and keeps only the number of documents,
// which runPage uses to check that both stores returned the same amount of data.
Page readPage(DocumentDatabase& db) {
    const QString base = QStringLiteral("groups/") + kBig;
    Page page;
    page.expenses =
        db.collection(base + QStringLiteral("/expenses")).orderByDescending("expenseDate").get().size();
    // The collection group spans the splits of all the groups; withinCollection narrows it to
    // those below this group's expenses, 80,000 out of 128,000.
    page.splits =
        db.collectionGroup("splits").withinCollection(base + QStringLiteral("/expenses")).get().size();
    page.payments = db.collection(base + QStringLiteral("/payments")).orderByDescending("date").get().size();
    return page;
}

// Members are destroyed in reverse order, so both stores are released before the server they talk
// to and the directory that holds the SQLite file.
struct Fixture {
    QTemporaryDir dir;
    quorvel::testing::PostgresCluster cluster;
    std::shared_ptr<SqliteDocumentStore> sqlite;
    std::shared_ptr<PostgresDocumentStore> postgres;

    Fixture() {
        cluster.setDurable(true);  // writes are synced as the embedded store syncs them
        // An empty string means the server is up; otherwise it holds the reason. Without a server
        // there is nothing to compare, so the program ends with status 1.
        const QString failure = cluster.start();
        if (!failure.isEmpty()) {
            std::cerr << "postgres_store_bench: " << failure.toStdString() << "\n";
            std::exit(1);
        }
        // The database has to exist before the store can open it, so it is created over a
        // short-lived connection that uses the cluster's default conninfo.
        PgConnection(cluster.conninfo()).execScript("CREATE DATABASE bench");
        sqlite = SqliteDocumentStore::open(dir.filePath("bench.db"));
        postgres = PostgresDocumentStore::open(cluster.conninfo(QStringLiteral("bench")));
        double start = nowSeconds();
        fill(*sqlite);
        std::cerr << "postgres_store_bench: embedded store written in " << nowSeconds() - start << " s\n";
        start = nowSeconds();
        fill(*postgres);
        std::cerr << "postgres_store_bench: PostgreSQL written in " << nowSeconds() - start << " s\n";
        // After a bulk load this refreshes the planner's statistics and the visibility map, so
        // that the plans measured later do not depend on when autovacuum gets to the table. VACUUM
        // cannot run inside a transaction block, so it is sent alone.
        PgConnection(cluster.conninfo(QStringLiteral("bench"))).execScript("VACUUM ANALYZE documents");
        truncateWal(dir.filePath("bench.db"));
        // The first ordered, limited read of a field indexes it in each store, once; the figures below are
        // the reads after that.
        for (DocumentDatabase* db :
             {static_cast<DocumentDatabase*>(sqlite.get()), static_cast<DocumentDatabase*>(postgres.get())}) {
            start = nowSeconds();
            db->collection(QStringLiteral("groups/%1/expenses").arg(kBig))
                .orderByDescending("expenseDate")
                .limit(20)
                .get();
            // The 32,000 in the message is the sum over kGroups (20,000 + 3 * 4,000) and is plain
            // text, so it has to follow any change to that table.
            std::cerr << "postgres_store_bench: first ordered read (indexing 32,000 expenses) on the "
                      << (db == sqlite.get() ? "embedded store" : "PostgreSQL store") << ": "
                      << nowSeconds() - start << " s\n";
        }
    }
};

// One fixture for the whole process: the framework may enter each benchmark function several
// times, and refilling both stores each time would take far longer than the reads.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Only readPage lies between the two clock readings. The counts are checked once, after the loop,
// on the last page read.
void runPage(benchmark::State& state, DocumentDatabase& db) {
    Page page;
    for (auto _ : state) {
        const double start = nowSeconds();
        page = readPage(db);
        state.SetIterationTime(nowSeconds() - start);
    }
    if (page.expenses != 20000 || page.splits != 80000 || page.payments != 2000) {
        state.SkipWithError("the page read the wrong number of documents");
    }
    // 102,000 documents for one page: 20,000 expenses, 80,000 splits and 2,000 payments.
    state.counters["docs"] = static_cast<double>(page.expenses + page.splits + page.payments);
}

void BM_GroupPageEmbedded(benchmark::State& state) { runPage(state, *fixture().sqlite); }
// With manual time the framework uses the seconds given to SetIterationTime, both for the result
// and for deciding when the three seconds of MinTime are reached.
BENCHMARK(BM_GroupPageEmbedded)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_GroupPagePostgres(benchmark::State& state) { runPage(state, *fixture().postgres); }
BENCHMARK(BM_GroupPagePostgres)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The newest 20 expenses: what a limited, ordered read costs on each.
void runRecent(benchmark::State& state, DocumentDatabase& db) {
    // The query is described once, outside the timing; each get below runs it again.
    const Query recent = db.collection(QStringLiteral("groups/%1/expenses").arg(kBig))
                             .orderByDescending("expenseDate")
                             .limit(20);
    std::size_t read = 0;
    for (auto _ : state) {
        const double start = nowSeconds();
        read = recent.get().size();
        state.SetIterationTime(nowSeconds() - start);
    }
    if (read != 20) state.SkipWithError("the read did not return 20 expenses");
}

void BM_RecentExpensesEmbedded(benchmark::State& state) { runRecent(state, *fixture().sqlite); }
BENCHMARK(BM_RecentExpensesEmbedded)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_RecentExpensesPostgres(benchmark::State& state) { runRecent(state, *fixture().postgres); }
BENCHMARK(BM_RecentExpensesPostgres)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

// An expense with its four splits, committed in one batch.
void runWrite(benchmark::State& state, DocumentDatabase& db) {
    // Writes go to a smaller group because each iteration adds an expense and four splits for
    // good; in the big group they would break the exact counts runPage expects.
    CollectionReference expenses = db.collection(QStringLiteral("groups/trip-a/expenses"));
    int i = 0;
    for (auto _ : state) {
        const double start = nowSeconds();
        WriteBatch batch = db.batch();
        // doc() with no argument yields a new id, so although i starts again at 0 on each call,
        // nothing written earlier is overwritten. The id is known before the commit, which lets
        // the splits refer to it.
        DocumentReference ref = expenses.doc();
        batch.set(ref, expense(i));
        for (int m = 0; m < kSplitsPerExpense; ++m)
            batch.set(ref.collection(QStringLiteral("splits")).doc(), split(ref.id(), m));
        batch.commit();
        // The time covers building the five documents as well as committing them.
        state.SetIterationTime(nowSeconds() - start);
        ++i;
    }
}

void BM_ExpenseWriteEmbedded(benchmark::State& state) { runWrite(state, *fixture().sqlite); }
BENCHMARK(BM_ExpenseWriteEmbedded)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ExpenseWritePostgres(benchmark::State& state) { runWrite(state, *fixture().postgres); }
BENCHMARK(BM_ExpenseWritePostgres)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Checked before the fixture is built, so a mistyped option ends the program without starting
    // a server or filling the stores.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Building the fixture here keeps the long setup, and its progress messages, ahead of the
    // first benchmark.
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
