// Speed of the embedded document store on a group-sized file, each figure next to a floor measured in the
// same run: the same rows read straight from SQLite, or the same bytes committed straight to SQLite.
#include "bench_support.h"
#include "shared/store/document_codec.h"
#include "shared/store/sqlite_document_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

constexpr int kExpenses = 10000;
constexpr int kSplitsPerExpense = 4;
constexpr int kReadThreads = 4;
const QString kGroup = QStringLiteral("groups/bench-group");

ValueMap expenseData(int i) {
    return ValueMap{{"title", QStringLiteral("Expense number %1").arg(i)},
                    {"amount", 10.0 + i % 97 * 1.25},
                    {"currency", "GBP"},
                    {"paidBy", QStringLiteral("user%1").arg(i % 4)},
                    {"expenseDate", Timestamp::fromMicros(1'700'000'000'000'000 +
                                                          qint64(i) * 7919 % kExpenses * 3'600'000'000)},
                    {"createdAt", Timestamp::fromMicros(1'700'000'000'000'000 + qint64(i) * 1'000'003)},
                    {"createdBy", QStringLiteral("user%1").arg(i % 4)},
                    {"splitMode", "equal"},
                    {"category", "food"},
                    {"notes", "Shared dinner with the whole house"},
                    {"exchangeRate", 1.0},
                    {"isPrivate", false},
                    {"recurrence", "none"},
                    {"receiptUrl", ""},
                    {"participants", ValueList{"user0", "user1", "user2", "user3"}}};
}

ValueMap splitData(const QString& expenseId, int member) {
    return ValueMap{{"userId", QStringLiteral("user%1").arg(member)},
                    {"amount", 12.5},
                    {"percentage", 25.0},
                    {"paid", false},
                    {"expenseId", expenseId},
                    {"groupId", "bench-group"}};
}

// A raw connection for the write floor: one prepared insert, nothing else.
class RawWriter {
  public:
    explicit RawWriter(const QString& path) {
        sqlite3_open(path.toUtf8().constData(), &db_);
        sqlite3_busy_timeout(db_, 15000);
        sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO documents(parent, id, collection_id, data) VALUES(?1, ?2, ?3, ?4) "
                           "ON CONFLICT(parent, id) DO UPDATE SET data=excluded.data",
                           -1, &insert_, nullptr);
    }
    ~RawWriter() {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    struct Row {
        std::string id, parent, collectionId;
        QByteArray bytes;
    };
    // One durable commit of already encoded documents.
    void commit(const std::vector<Row>& rows) {
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Row& row : rows) {
            sqlite3_bind_text(insert_, 1, row.parent.data(), static_cast<int>(row.parent.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert_, 2, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert_, 3, row.collectionId.data(), static_cast<int>(row.collectionId.size()),
                              SQLITE_STATIC);
            sqlite3_bind_blob(insert_, 4, row.bytes.constData(), static_cast<int>(row.bytes.size()),
                              SQLITE_STATIC);
            sqlite3_step(insert_);
            sqlite3_reset(insert_);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// The benchmark file: one group with its expenses and their splits, built once per run.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<SqliteDocumentStore> db;
    std::vector<QString> expenseIds;

    Fixture() {
        path = dir.filePath("bench.db");
        db = SqliteDocumentStore::open(path);
        db->doc(kGroup).set(
            {{"name", "Bench house"}, {"members", ValueList{"user0", "user1", "user2", "user3"}}});
        expenseIds =
            fillExpenses(*db, kGroup + "/expenses", kExpenses, kSplitsPerExpense, expenseData, splitData);
        truncateWal(path);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void reportRatio(benchmark::State& state, double storeSeconds, double floorSeconds) {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["store_ms"] = storeSeconds / iterations * 1000;
    state.counters["floor_ms"] = floorSeconds / iterations * 1000;
    state.counters["ratio"] = storeSeconds / floorSeconds;
}

// (a) The group's expenses, newest first. Floor: the same rows read with one prepared statement.
void BM_ExpensesByDateDescending(benchmark::State& state) {
    Fixture& f = fixture();
    RawReader raw(f.path);
    const std::string parent = (kGroup + "/expenses").toStdString();
    Query query = f.db->collection(kGroup + "/expenses").orderByDescending("expenseDate");
    double storeSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        double start = nowSeconds();
        if (raw.readCollection(parent) != kExpenses) state.SkipWithError("floor read wrong rows");
        floorSeconds += nowSeconds() - start;
        start = nowSeconds();
        QuerySnapshot result = query.get();
        const double elapsed = nowSeconds() - start;
        if (result.size() != kExpenses) state.SkipWithError("store read wrong rows");
        storeSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    reportRatio(state, storeSeconds, floorSeconds);
}
BENCHMARK(BM_ExpensesByDateDescending)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// (b) Every split of the group, one query per expense, the queries run concurrently. Floor: the same
// concurrent reads with one prepared statement per thread.
void BM_SplitsPerExpenseConcurrently(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::unique_ptr<RawReader>> raw;
    for (int t = 0; t < kReadThreads; ++t) raw.push_back(std::make_unique<RawReader>(f.path));
    std::vector<std::string> parents;
    std::vector<CollectionReference> collections;
    for (const QString& id : f.expenseIds) {
        parents.push_back((kGroup + "/expenses/" + id + "/splits").toStdString());
        collections.push_back(f.db->collection(kGroup + "/expenses/" + id + "/splits"));
    }
    double storeSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        std::atomic<int> floorRows{0}, storeRows{0};
        double start = nowSeconds();
        overIndicesConcurrently(kExpenses, kReadThreads,
                                [&](int t, int i) { floorRows += raw[t]->readCollection(parents[i]); });
        floorSeconds += nowSeconds() - start;
        start = nowSeconds();
        overIndicesConcurrently(kExpenses, kReadThreads, [&](int, int i) {
            storeRows += static_cast<int>(collections[i].get().size());
        });
        const double elapsed = nowSeconds() - start;
        if (floorRows != kExpenses * kSplitsPerExpense || storeRows != floorRows)
            state.SkipWithError("wrong rows");
        storeSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    reportRatio(state, storeSeconds, floorSeconds);
}
BENCHMARK(BM_SplitsPerExpenseConcurrently)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// (c) Saving an expense as the add-expense screen does: the expense, a batch of its splits, an activity
// entry, each durable. Floor: three raw durable commits of the same encoded bytes as rows of the same shape
// (new random ids under the same parents), so both dirty the same kinds of pages.
void BM_ExpenseWrite(benchmark::State& state) {
    Fixture& f = fixture();
    RawWriter raw(f.path);
    CollectionReference expenses = f.db->collection(kGroup + "/expenses");
    CollectionReference activity = f.db->collection(kGroup + "/activity");
    const ValueMap expense = expenseData(7);
    const ValueMap activityEntry{{"type", "expenseAdded"},
                                 {"userId", "user0"},
                                 {"description", "Added an expense"},
                                 {"timestamp", Value::serverTimestamp()}};
    const ValueMap activityStored{{"type", "expenseAdded"},
                                  {"userId", "user0"},
                                  {"description", "Added an expense"},
                                  {"timestamp", Timestamp::fromMicros(1'700'000'000'000'000)}};
    const std::string expensesPath = (kGroup + "/expenses").toStdString();
    const std::string activityPath = (kGroup + "/activity").toStdString();
    const auto newId = [] { return DocumentDatabase::generateId().toStdString(); };
    double storeSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const std::string expenseId = newId();
        const std::string expensePath = expensesPath + "/" + expenseId;
        const std::string splitsPath = expensePath + "/splits";
        std::vector<RawWriter::Row> splits;
        for (int m = 0; m < 5; ++m) {
            splits.push_back({newId(), splitsPath, "splits", DocumentCodec::encode(splitData("x", m))});
        }
        const RawWriter::Row expenseRow{expenseId, expensesPath, "expenses", DocumentCodec::encode(expense)};
        const RawWriter::Row activityRow{newId(), activityPath, "activity",
                                         DocumentCodec::encode(activityStored)};
        double start = nowSeconds();
        raw.commit({expenseRow});
        raw.commit(splits);
        raw.commit({activityRow});
        floorSeconds += nowSeconds() - start;

        start = nowSeconds();
        const QString id = expenses.add(expense);
        WriteBatch batch = f.db->batch();
        for (int m = 0; m < 5; ++m) batch.set(expenses.doc(id).collection("splits").doc(), splitData(id, m));
        batch.commit();
        activity.add(activityEntry);
        const double elapsed = nowSeconds() - start;
        storeSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    reportRatio(state, storeSeconds, floorSeconds);
}
BENCHMARK(BM_ExpenseWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// (d) From a commit in another process to the delivery of a live query here. The other process is this
// program started with --commit-on-request: it commits one document per line read from its input, stamped
// with the moment just before the commit began (the steady clock is shared by every process of the machine),
// so the figure also holds the commit's own sync and is an upper bound.
void BM_OtherProcessCommitToLiveDelivery(benchmark::State& state) {
    Fixture& f = fixture();
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--commit-on-request"), f.path});
    if (!writer.waitForStarted(10000)) {
        state.SkipWithError("writer process did not start");
        return;
    }
    QObject context;
    qint64 wanted = -1;
    double latency = -1;
    ListenerRegistration registration = f.db->collection("pings").orderByDescending("n").limit(1).listen(
        &context, [&](const QuerySnapshot& snapshot) {
            if (snapshot.empty() || snapshot.docs[0].data().value("n").toInt() != wanted) return;
            latency = nowSeconds() - snapshot.docs[0].data().value("committedAt").toDouble();
        });
    qint64 n = 0;
    double total = 0;
    for (auto _ : state) {
        wanted = n;
        latency = -1;
        writer.write(QByteArray::number(n++) + '\n');
        writer.waitForBytesWritten(1000);
        QElapsedTimer guard;
        guard.start();
        while (latency < 0 && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (latency < 0) {
            state.SkipWithError("no delivery within 10 s");
            break;
        }
        total += latency;
        state.SetIterationTime(latency);
    }
    state.counters["latency_ms"] =
        state.iterations() ? total / static_cast<double>(state.iterations()) * 1000 : 0;
    writer.closeWriteChannel();
    writer.waitForFinished(10000);
}
BENCHMARK(BM_OtherProcessCommitToLiveDelivery)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// (e) What live reads cost while nothing happens: the watcher's wake-ups over 10 idle seconds, with a live
// document and a live query open on the benchmark file.
void BM_IdleWatcherWakeUps(benchmark::State& state) {
    Fixture& f = fixture();
    QObject context;
    int deliveries = 0;
    ListenerRegistration document =
        f.db->doc(kGroup).listen(&context, [&](const DocumentSnapshot&) { ++deliveries; });
    ListenerRegistration query = f.db->collection("pings").orderByDescending("n").limit(1).listen(
        &context, [&](const QuerySnapshot&) { ++deliveries; });
    QElapsedTimer settle;
    settle.start();
    while ((deliveries < 2 || settle.elapsed() < 1000) && settle.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    quint64 wakeUps = 0;
    for (auto _ : state) {
        const quint64 before = f.db->watcherWakeUps();
        QEventLoop idle;  // sleeps in the event loop, as an idle program does
        QTimer::singleShot(10000, &idle, &QEventLoop::quit);
        idle.exec();
        wakeUps += f.db->watcherWakeUps() - before;
    }
    state.counters["wake_ups_per_10s"] =
        static_cast<double>(wakeUps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleWatcherWakeUps)->Unit(benchmark::kSecond)->Iterations(1);

int commitOnRequest(const QString& path) {
    auto db = SqliteDocumentStore::open(path);
    std::string line;
    while (std::getline(std::cin, line)) {
        const qint64 n = std::stoll(line);
        const QString id = QStringLiteral("p%1").arg(n);
        db->collection("pings").doc(id).set({{"n", n}, {"committedAt", nowSeconds()}});
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--commit-on-request")
        return commitOnRequest(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
