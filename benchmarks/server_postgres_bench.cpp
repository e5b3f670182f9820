// The server's ledger on PostgreSQL next to the embedded one. Commits per second when the same load (eight
// members' programs committing an expense with its splits, over four groups) is served by one server or split
// across two sharing the database (two ledgers with their own connections, as two server processes have); and
// a member's first download of a group of 20,000 expenses (80,000 splits) by pull, on both ledgers. The
// PostgreSQL server is a throw-away cluster on a Unix socket of this machine, started by the benchmark.
#include "bench_support.h"
#include "postgres_sync_ledger.h"
#include "shared/store/postgres/pg_connection.h"
#include "shared/store/sqlite_document_store.h"
#include "support/postgres_cluster.h"
#include "sync_ledger.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

constexpr int kMembers = 8;
constexpr int kGroups = 4;
constexpr int kBigExpenses = 20000;
constexpr int kSplits = 4;
// Both the author of the server's own batches and the member whose pull is measured; members()
// contains it, so the big group is one of its groups.
const QString kUid = QStringLiteral("member0");

// Amounts cycle every 500 expenses from 10.00 to 134.75, and dates lie one minute apart. The
// braces widen i to 64 bits before the multiplication, which would overflow an int from i = 36 on.
ValueMap expense(int i) {
    return {{"title", QStringLiteral("Expense %1").arg(i)},
            {"amount", 10.0 + (i % 500) * 0.25},
            {"currency", "EUR"},
            {"paidBy", QStringLiteral("member%1").arg(i % 4)},
            {"expenseDate", Timestamp::fromMicros(1'700'000'000'000'000 + qint64{i} * 60'000'000)}};
}

ValueMap split(const QString& expenseId, int member) {
    return {{"expenseId", expenseId}, {"userId", QStringLiteral("member%1").arg(member)}, {"amount", 2.5}};
}

QStringList members() {
    QStringList uids;
    for (int m = 0; m < kMembers; ++m) uids << QStringLiteral("member%1").arg(m);
    return uids;
}

WriteOperation set(const QString& path, ValueMap data) {
    return WriteOperation{WriteOperation::Kind::Set, path, std::move(data)};
}

// A batch of the server itself (no client id), as a tool would load a group.
void serverCommit(SyncLedgerBase& ledger, std::vector<WriteOperation> writes) {
    SyncLedgerBase::Batch batch;
    batch.uid = kUid;
    batch.mutationId = 1;
    batch.writes = std::move(writes);
    ledger.commit(batch);
}

void fillBigGroup(SyncLedgerBase& ledger) {
    serverCommit(ledger,
                 {set(QStringLiteral("groups/big"), {{"name", "Big"}, {"members", Value(members())}})});
    std::vector<WriteOperation> writes;
    for (int i = 0; i < kBigExpenses; ++i) {
        const QString id = QStringLiteral("e%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString path = QStringLiteral("groups/big/expenses/") + id;
        writes.push_back(set(path, expense(i)));
        for (int s = 0; s < kSplits; ++s)
            writes.push_back(set(path + QStringLiteral("/splits/s%1").arg(s), split(id, s)));
        // Tested only after an expense's four splits are in, so an expense and its splits share a
        // batch. At five writes each, 99 expenses reach 495; 20,000 expenses give 202 such batches
        // and a last one of 10 writes. The exchange leaves an empty vector to refill.
        if (writes.size() >= 495) serverCommit(ledger, std::exchange(writes, {}));
    }
    if (!writes.empty()) serverCommit(ledger, std::move(writes));
}

// Members are destroyed in reverse order, so each ledger is gone before the cluster or folder
// under it. Keep the folder and cluster declared first.
struct Fixture {
    QTemporaryDir dir;
    quorvel::testing::PostgresCluster cluster;
    std::unique_ptr<SyncLedger> embedded;
    std::unique_ptr<server::PostgresSyncLedger> postgres;

    Fixture() {
        const QString failure = cluster.start();
        if (!failure.isEmpty()) {
            std::cerr << "server_postgres_bench: " << failure.toStdString() << "\n";
            std::exit(1);
        }
        PgConnection admin(cluster.conninfo());
        // Separate databases because member0 belongs to the commit groups too: written next to the
        // big group, they would add to the documents runPull counts. PostgreSQL refuses CREATE
        // DATABASE inside a transaction block.
        admin.execScript("CREATE DATABASE pages");
        admin.execScript("CREATE DATABASE commits");
        embedded =
            std::make_unique<SyncLedger>(SqliteDocumentStore::open(dir.filePath(QStringLiteral("pages.db"))));
        postgres = std::make_unique<server::PostgresSyncLedger>(cluster.conninfo(QStringLiteral("pages")));
        double start = nowSeconds();
        fillBigGroup(*embedded);
        std::cerr << "server_postgres_bench: embedded ledger written in " << nowSeconds() - start << " s\n";
        start = nowSeconds();
        fillBigGroup(*postgres);
        std::cerr << "server_postgres_bench: PostgreSQL ledger written in " << nowSeconds() - start << " s\n";
        // Refreshes the planner's statistics and the visibility map after the bulk load, so the
        // pulls do not depend on whether autovacuum has got there yet.
        PgConnection(cluster.conninfo(QStringLiteral("pages"))).execScript("VACUUM ANALYZE");
    }
};

// Built on the first call, which the benchmarks make before their timed loop, and shared by them
// afterwards.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void runPull(benchmark::State& state, SyncLedgerBase& ledger) {
    std::size_t documents = 0;
    for (auto _ : state) {
        const double start = nowSeconds();
        documents = ledger.pull(kUid, {}).documents.size();
        state.SetIterationTime(nowSeconds() - start);
    }
    // 1 group, 20,000 expenses and 80,000 splits make 100,001; the count tested is that of the
    // last iteration.
    if (documents != 1 + kBigExpenses * (1 + kSplits))
        state.SkipWithError("the pull brought the wrong number of documents");
    state.counters["docs"] = static_cast<double>(documents);
}

void BM_GroupFirstPullEmbedded(benchmark::State& state) { runPull(state, *fixture().embedded); }
BENCHMARK(BM_GroupFirstPullEmbedded)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_GroupFirstPullPostgres(benchmark::State& state) { runPull(state, *fixture().postgres); }
// Manual time is wall time around the pull; this program's CPU time would miss what the PostgreSQL
// processes do.
BENCHMARK(BM_GroupFirstPullPostgres)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// kMembers programs, each on its own thread with its own client id, commit `perMember` batches of an expense
// with its splits into one of kGroups groups; the members are spread over `servers` ledgers.
void BM_CommitsPostgres(benchmark::State& state) {
    const int servers = static_cast<int>(state.range(0));
    constexpr int perMember = 100;
    const QString conninfo = fixture().cluster.conninfo(QStringLiteral("commits"));
    std::vector<std::unique_ptr<server::PostgresSyncLedger>> ledgers;
    for (int s = 0; s < servers; ++s)
        ledgers.push_back(std::make_unique<server::PostgresSyncLedger>(conninfo));
    for (int g = 0; g < kGroups; ++g) {
        serverCommit(*ledgers[0], {set(QStringLiteral("groups/c%1").arg(g),
                                       {{"name", "Flat"}, {"members", Value(members())}})});
    }
    // The library may call this function several times, and the database outlives each call. A
    // static counter gives every iteration new client ids and document paths, so no client's
    // mutation number is used twice.
    static std::atomic<int> round{0};
    std::atomic<int> failures{0};
    for (auto _ : state) {
        const int run = ++round;
        const double start = nowSeconds();
        std::vector<std::thread> threads;
        for (int m = 0; m < kMembers; ++m) {
            // m is copied because the loop changes it while threads run; the rest is captured by
            // reference and outlives them through the joins below.
            threads.emplace_back([&, m] {
                // With two servers, even members use ledger 0 and odd ones ledger 1; with one,
                // eight threads call commit on the same ledger at once.
                SyncLedgerBase& ledger = *ledgers[m % servers];
                for (int i = 1; i <= perMember; ++i) {
                    SyncLedgerBase::Batch batch;
                    batch.uid = QStringLiteral("member%1").arg(m);
                    batch.clientId = QStringLiteral("r%1-m%2").arg(run).arg(m);
                    batch.mutationId = i;
                    // Each member moves on one group per batch: member 5 in round 1 starts with
                    // groups/c2/expenses/r1m5i1, as (5 + 1) % 4 = 2.
                    const QString path = QStringLiteral("groups/c%1/expenses/r%2m%3i%4")
                                             .arg((m + i) % kGroups)
                                             .arg(run)
                                             .arg(m)
                                             .arg(i);
                    batch.writes.push_back(set(path, expense(i)));
                    for (int s = 0; s < kSplits; ++s)
                        batch.writes.push_back(
                            set(path + QStringLiteral("/splits/s%1").arg(s), split(path, s)));
                    if (ledger.commit(batch).httpStatus != 200) ++failures;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        state.SetIterationTime(nowSeconds() - start);
    }
    if (failures > 0) state.SkipWithError("a commit was rejected");
    // 800 commits per iteration, which the library multiplies by the iterations and divides by the
    // manual time: iterations of 0.5 s would show 1600.
    state.counters["commits/s"] =
        benchmark::Counter(double(kMembers * perMember), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CommitsPostgres)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
