// The group page's load and derive on a large group, and its recent-activity read alone, each next to a
// physical floor measured in the same run: the same rows read with prepared range scans from a copy of the
// file's documents in a table keyed by document path (WITHOUT ROWID), the fastest way SQLite hands them out.
//
// The file holds one large group (20,000 expenses with 80,000 splits, 2,000 payments, 50,000 activity
// entries) and three smaller ones, written the way real use writes them: an expense with its splits and
// activity entry, a payment with its entry, groups taking turns at random, under random ids.
#include "bench_support.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/detail/group_detail_loader.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/auth/local_auth_service.h"
#include "shared/platform/process_tuning.h"
#include "shared/services/activity_repository.h"
#include "shared/store/sqlite_document_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

// The activity total counts the entries that expenses and payments bring with them, so it must be
// at least expenses + payments. fill() adds plain activity events just for the rest: the big group
// gets 50,000 - 22,000 = 28,000 of them, each smaller group 10,000 - 4,400 = 5,600.
struct GroupSize {
    QString id;
    int expenses;
    int payments;
    int activities;  // at least one per expense and payment
};

// Must not exceed the number of members (the user and three friends), because write() takes the
// user of split m from people[m].
constexpr int kSplitsPerExpense = 4;
// The floor reads this many activity rows, and the load check expects the loader to return the
// same number. If the loader's own limit changes, this must follow, or the benchmark reports an
// error.
constexpr int kRecent = 20;
const GroupSize kBig{QStringLiteral("big-group"), 20000, 2000, 50000};
const GroupSize kOthers[] = {{QStringLiteral("trip-a"), 4000, 400, 10000},
                             {QStringLiteral("flat-b"), 4000, 400, 10000},
                             {QStringLiteral("meal-c"), 4000, 400, 10000}};
// Together with the signed-up user these make four members. The literal 4 in write() and in the
// check of data.users counts on that number.
const QStringList kFriends{QStringLiteral("friend1"), QStringLiteral("friend2"), QStringLiteral("friend3")};

// One thing a user does, written as real use writes it.
struct Event {
    // An expense event becomes six documents (the expense, four splits, one activity entry), a
    // payment event two, and an activity event one.
    enum class Kind { Expense, Payment, Activity } kind;
    // Points at kBig or an element of kOthers, which live as long as the program, so shuffling and
    // copying events is cheap and the pointer stays valid.
    const GroupSize* group;
    // The event's number within its group; write() uses it just for the title of an expense.
    int index;
};

// A raw connection to the floor's file: the documents keyed by path, and the reads of the page.
class PathKeyedFloor {
  public:
    // Opens the file read-only, so copyToFloor() must have written it before. The two statements
    // are prepared once here, which keeps SQL parsing out of the timed reads.
    explicit PathKeyedFloor(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        // The mapping may cover 256 MiB of the file. A negative cache_size is in KiB, so the page
        // cache may hold 16 MiB.
        sqlite3_exec(db_, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "SELECT path, data FROM docs WHERE path=?1", -1, &point_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT path, data FROM docs WHERE path>=?1 AND path<?2 LIMIT ?3", -1,
                           &range_, nullptr);
    }
    ~PathKeyedFloor() {
        sqlite3_finalize(point_);
        sqlite3_finalize(range_);
        sqlite3_close(db_);
    }
    // Returns 1 if the document exists and 0 if not, since path is the primary key. SQLITE_STATIC
    // makes SQLite keep the caller's pointer without copying, which works because the rows are
    // drained before the call returns and each call binds anew.
    int point(const std::string& path) {
        sqlite3_bind_text(point_, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
        return drainRows(point_);
    }
    // Every row below a path prefix ("groups/x/expenses/" holds the expenses and their splits).
    int below(const std::string& prefix, int limit = -1) {
        // The prefix must end in "/". Its last character is replaced by "0", the character right
        // after "/" in ASCII, which gives the first key past the subtree: "groups/x/expenses/"
        // reads up to, but not including, "groups/x/expenses0". The string must stay alive until
        // drainRows() is done, as it is bound without a copy.
        const std::string end = prefix.substr(0, prefix.size() - 1) + "0";
        sqlite3_bind_text(range_, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
        sqlite3_bind_text(range_, 2, end.data(), static_cast<int>(end.size()), SQLITE_STATIC);
        // A negative limit means no limit to SQLite, so the default of -1 reads the whole range.
        sqlite3_bind_int(range_, 3, limit);
        return drainRows(range_);
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* point_ = nullptr;
    sqlite3_stmt* range_ = nullptr;
};

// The members are destroyed in reverse order, so the store and the auth service let go of their
// files before dir, declared first, removes the directory.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    QString floorPath;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<LocalAuthService> auth;
    std::shared_ptr<SqliteDocumentStore> db;
    QString me;

    Fixture() {
        path = dir.filePath("group-load.db");
        floorPath = dir.filePath("floor.db");
        clock->set(Timestamp::fromDateTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0))));
        LocalAuthSettings settings;
        // The lowest password-hashing cost libsodium accepts, so that creating the one account
        // takes little of the set-up time.
        settings.passwordCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        settings.deviceKeyPath = dir.filePath("device.key");
        MailerSettings mailer;
        mailer.outboxDirectory = dir.filePath("outbox");
        auth = std::make_shared<LocalAuthService>(path, dir.filePath("config"), clock, settings, mailer);
        // The account has to exist before fill(), which uses its uid as a group member, as the
        // admin and as one of the actors.
        me = auth->createUserWithEmailAndPassword("bench@example.com", "Bench-Pass-123!").uid;
        db = SqliteDocumentStore::open(path, clock);
        const double start = nowSeconds();
        // The order matters: the copy reads the documents that fill() has committed, and the log
        // is emptied last, once nothing more is written to the store's file during set-up.
        fill();
        copyToFloor();
        truncateWal(path);
        std::cerr << "group_load_bench: file written in " << nowSeconds() - start << " s\n";
    }

    // The signed-up user comes first, then the friends. write() picks actors, payees and split
    // users by position in this list.
    QStringList members() const { return QStringList{me} + kFriends; }

    void fill() {
        for (const QString& user : members()) {
            db->doc("users/" + user)
                .set({{"displayName", "User " + user.left(6)},
                      {"email", user + "@example.com"},
                      {"defaultCurrency", "GBP"}});
        }
        std::vector<Event> events;
        // The lambda lists the big group and the others by pointer, so that one loop writes every
        // group's document and queues its events.
        for (const GroupSize* group : [] {
                 std::vector<const GroupSize*> all{&kBig};
                 for (const GroupSize& other : kOthers) all.push_back(&other);
                 return all;
             }()) {
            db->doc("groups/" + group->id)
                .set({{"name", "Group " + group->id},
                      {"members", members()},
                      {"admins", QStringList{me}},
                      {"currencies", QStringList{"GBP", "EUR"}},
                      {"defaultExchangeRates", ValueMap{{"EUR", 1.17}}}});
            for (int i = 0; i < group->expenses; ++i) events.push_back({Event::Kind::Expense, group, i});
            for (int i = 0; i < group->payments; ++i) events.push_back({Event::Kind::Payment, group, i});
            // Starts where the expense and payment events end, because each of those writes an
            // activity entry too. The group thus ends with exactly group->activities entries.
            for (int i = group->expenses + group->payments; i < group->activities; ++i) {
                events.push_back({Event::Kind::Activity, group, i});
            }
        }
        // The fixed seed gives the same order of events, amounts and times on each run. The
        // document ids come from doc() and not from this generator. write() draws from it as well,
        // so an added or removed draw changes all the data after it.
        std::mt19937 random(20261215);
        std::shuffle(events.begin(), events.end(), random);
        // The history begins 400 days before the clock's time. Each event moves it on by 60 to
        // just under 120 seconds, so the 80,000 events span at most about 111 days and none lies
        // in the future. The times rise strictly, so no two entries tie for a place among the
        // newest. qint64{400} comes first because the product does not fit in an int.
        qint64 micros = clock->now().micros - qint64{400} * 24 * 3600 * 1'000'000;
        // A batch holds 500 events rather than 500 documents; if all were expenses it would carry
        // 3,000 writes.
        for (std::size_t start = 0; start < events.size(); start += 500) {
            WriteBatch batch = db->batch();
            for (std::size_t e = start; e < std::min(events.size(), start + 500); ++e) {
                micros += 60'000'000 + static_cast<qint64>(random() % 60'000'000);
                write(batch, events[e], Timestamp::fromMicros(micros), random);
            }
            batch.commit();
        }
    }

    // Adds the documents of one event to the caller's batch; they are stored when fill() commits
    // it. Every kind of event ends in one activity entry, which the group's activity total relies
    // on.
    void write(WriteBatch& batch, const Event& event, Timestamp when, std::mt19937& random) {
        const QString groupPath = "groups/" + event.group->id;
        const QStringList people = members();
        const QString actor = people[static_cast<int>(random() % 4)];
        GroupActivity activity;
        activity.actorId = actor;
        if (event.kind == Event::Kind::Expense) {
            Expense expense;
            expense.houseId = event.group->id;
            expense.title = QStringLiteral("Expense number %1").arg(event.index);
            // Gives amounts from 10.00 to 99.99 in steps of a hundredth.
            expense.totalAmount = 10.0 + static_cast<double>(random() % 9000) / 100;
            expense.paidBy = actor;
            expense.expenseDate =
                Timestamp::fromMicros(when.micros - static_cast<qint64>(random() % 86'400'000'000))
                    .toDateTime();
            // About one expense in five is in EUR. It gets no exchange rate of its own here; the
            // group document holds 1.17 for EUR.
            expense.currencyCode = random() % 5 ? QStringLiteral("GBP") : QStringLiteral("EUR");
            expense.category = QStringLiteral("FOOD_GROCERIES");
            expense.isPrivate = random() % 40 == 0;
            expense.notes = QStringLiteral("Shared with the whole house");
            // The reference is made before anything is written because the path of the splits and
            // the activity entry both need its id.
            const DocumentReference ref =
                db->collection(FirestoreExpenseRepository::expensesPath(event.group->id)).doc();
            ValueMap data = expense.toFirestore();
            data.insert("createdAt", when);
            batch.set(ref, data);
            for (int m = 0; m < kSplitsPerExpense; ++m) {
                // One equal share for each member: an expense of 50.00 becomes four splits of
                // 12.50.
                const ExpenseSplit split{QString(), ref.id(), people[m],
                                         expense.totalAmount / kSplitsPerExpense};
                batch.set(
                    db->collection(FirestoreExpenseSplitRepository::splitsPath(event.group->id, ref.id()))
                        .doc(),
                    split.toFirestore());
            }
            activity.type = ActivityType::expenseAdded;
            activity.description = "Added " + expense.title;
            activity.expenseId = ref.id();
        } else if (event.kind == Event::Kind::Payment) {
            Payment payment;
            payment.houseId = event.group->id;
            payment.fromUserId = actor;
            // Steps 1 to 3 places on from the payer, wrapping round the four members, so nobody
            // pays themselves. With the payer at position 2 and a draw of 1, (1 + 1 + 2) % 4 = 0
            // picks the first member.
            payment.toUserId = people[static_cast<int>((random() % 3 + 1 + people.indexOf(actor)) % 4)];
            payment.amount = 5.0 + static_cast<double>(random() % 5000) / 100;
            payment.date = when.toDateTime();
            const DocumentReference ref =
                db->collection(FirestorePaymentRepository::paymentsPath(event.group->id)).doc();
            batch.set(ref, payment.toFirestore());
            activity.type = ActivityType::paymentAdded;
            activity.description = QStringLiteral("Recorded a payment");
            activity.paymentId = ref.id();
        } else {
            activity.type = ActivityType::expenseEdited;
            activity.description = QStringLiteral("Edited an expense");
        }
        ValueMap entry = activity.toFirestore();
        entry.insert("timestamp", when);  // the commit time, one per action rather than one per batch
        batch.set(db->collection(groupPath + "/activity").doc(), entry);
    }

    // The floor's copy: every document under its path, in a table clustered by path, written in random order.
    void copyToFloor() {
        sqlite3* raw = nullptr;
        sqlite3_open(floorPath.toUtf8().constData(), &raw);
        const QByteArray attach = "ATTACH DATABASE '" + path.toUtf8() + "' AS store";
        // Sorted inserts would fill the table's pages one after another, a neater layout than
        // documents arriving under random ids leave behind, so the rows go in shuffled. The source
        // has to be attached before the INSERT and is detached once the copy is done.
        sqlite3_exec(raw,
                     ("PRAGMA journal_mode=WAL; CREATE TABLE docs(path TEXT PRIMARY KEY, data BLOB NOT NULL) "
                      "WITHOUT ROWID;" +
                      attach +
                      "; INSERT INTO docs SELECT path, data FROM store.documents ORDER BY random(); DETACH "
                      "DATABASE store;")
                         .constData(),
                     nullptr, nullptr, nullptr);
        // Moves the copied rows from the log into the main file, so that the floor's reads do not
        // have to go through the log.
        sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
};

// Built on the first call and shared by all benchmarks here, which read the documents without
// changing them. The costly file is therefore written once per process, and not at all if no
// benchmark runs.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Takes sums over all iterations. With 5 iterations, 1.0 s in the store and 0.25 s in the floor it
// reports 200 ms, 50 ms and a ratio of 4, meaning the store takes four times as long.
void reportRatio(benchmark::State& state, double storeSeconds, double floorSeconds) {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["store_ms"] = storeSeconds / iterations * 1000;
    state.counters["floor_ms"] = floorSeconds / iterations * 1000;
    state.counters["ratio"] = storeSeconds / floorSeconds;
}

// The rows the page reads, straight from the path-keyed copy.
int readPageFloor(PathKeyedFloor& floor, const std::string& me) {
    const std::string group = "groups/" + kBig.id.toStdString();
    int rows = floor.point(group);
    rows += floor.point("users/" + me);         // the user's default currency
    rows += floor.below(group + "/expenses/");  // expenses and their splits, side by side under the path
    for (const QString& friendId : kFriends) rows += floor.point("users/" + friendId.toStdString());
    // The user's document is read a second time on purpose, now as one of the four members;
    // expectedRows counts both reads.
    rows += floor.point("users/" + me);
    rows += floor.below(group + "/payments/");
    // These are the first 20 entries by path, not the newest ones. The floor stands for the cost
    // of reading that many rows, whichever they are.
    rows += floor.below(group + "/activity/", kRecent);
    return rows;
}

void BM_GroupPageLoadAndDerive(benchmark::State& state) {
    Fixture& f = fixture();
    PathKeyedFloor floor(f.floorPath);
    const GroupDetailLoader loader(f.db, f.auth, f.clock);
    const std::string me = f.me.toStdString();
    // The 2 is the group and the user's own document, the 4 the members' documents. In numbers: 2
    // + 20,000 * 5 + 4 + 2,000 + 20 = 102,026 rows.
    const int expectedRows = 2 + kBig.expenses * (1 + kSplitsPerExpense) + 4 + kBig.payments + kRecent;
    loader.load(kBig.id);  // the first load starts the order index; the figures are of the loads after it
    double storeSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        double start = nowSeconds();
        // Floor and store are read in turn within each iteration, so a change in the machine's
        // load during the run touches both sides of the ratio.
        const int rows = readPageFloor(floor, me);
        floorSeconds += nowSeconds() - start;
        if (rows != expectedRows) state.SkipWithError("floor read wrong rows");

        // As the page does: the view takes the records over from what was read.
        start = nowSeconds();
        GroupDetailData data = loader.load(kBig.id);
        const double loaded = nowSeconds();
        // The check must come before derive(), which takes the data over. Its own time is left out
        // by the two marks: loaded at 80 ms, checked at 81 ms and finished at 100 ms gives 80 + 19
        // = 99 ms.
        const bool complete = data.expenses.size() == std::size_t(kBig.expenses) &&
                              data.splits.size() == std::size_t(kBig.expenses * kSplitsPerExpense) &&
                              data.payments.size() == std::size_t(kBig.payments) &&
                              data.activities.size() == std::size_t(kRecent) && data.users.size() == 4;
        const double checked = nowSeconds();
        const GroupDetailView view = GroupDetailLoader::derive(std::move(data), f.me);
        const double elapsed = (loaded - start) + (nowSeconds() - checked);
        benchmark::DoNotOptimize(view.balances.data());
        if (!complete || view.expenses.size() != std::size_t(kBig.expenses))
            state.SkipWithError("store load wrong documents");
        storeSeconds += elapsed;
        // UseManualTime() makes this the time the library reports, so the floor's read and the
        // checks stay out of the figure.
        state.SetIterationTime(elapsed);
    }
    reportRatio(state, storeSeconds, floorSeconds);
}
BENCHMARK(BM_GroupPageLoadAndDerive)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

// Where the page's time goes: the whole load, the scan of the expenses and splits alone (rows handed out,
// nothing decoded), the derive step, and the reads other backends make instead of the scan, each on its own.
void BM_GroupPageSteps(benchmark::State& state) {
    Fixture& f = fixture();
    const FirestoreExpenseRepository expenses(f.db, f.clock);
    const FirestoreExpenseSplitRepository splits(f.db);
    const FirestorePaymentRepository payments(f.db, f.clock);
    const ActivityRepository activities(f.db, kBig.id, f.clock);
    const GroupDetailLoader loader(f.db, f.auth, f.clock);
    // Loaded once before the timing. It serves as the source for the derive step and also takes
    // the slower first load out of the figures.
    const GroupDetailData data = loader.load(kBig.id);
    const QString expensesPath = FirestoreExpenseRepository::expensesPath(kBig.id);
    double loadSeconds = 0, scanSeconds = 0, expensesSeconds = 0, splitsSeconds = 0, paymentsSeconds = 0,
           activitySeconds = 0, deriveSeconds = 0;
    for (auto _ : state) {
        double start = nowSeconds();
        // The loaded data is a temporary that dies at the end of this statement, so load_ms
        // includes freeing it. The same holds for the query steps below.
        benchmark::DoNotOptimize(loader.load(kBig.id).splits.size());
        double mark = nowSeconds();
        loadSeconds += mark - start;
        // Atomic, so that the count stays exact if several row readers run at once. Relaxed order
        // is enough because just the total is used, after the scan has returned.
        std::atomic<std::size_t> rows{0};
        f.db->readCollectionTree(expensesPath, [&](std::size_t) -> SqliteDocumentStore::RowReader {
            return [&rows](const SqliteDocumentStore::StoredRow&) {
                rows.fetch_add(1, std::memory_order_relaxed);
            };
        });
        if (rows != std::size_t(kBig.expenses * (1 + kSplitsPerExpense)))
            state.SkipWithError("scan read wrong rows");
        scanSeconds += nowSeconds() - mark;
        mark = nowSeconds();
        benchmark::DoNotOptimize(expenses.getExpenses(kBig.id).size());
        expensesSeconds += nowSeconds() - mark;
        mark = nowSeconds();
        benchmark::DoNotOptimize(splits.getSplitsForGroup(kBig.id).size());
        splitsSeconds += nowSeconds() - mark;
        mark = nowSeconds();
        benchmark::DoNotOptimize(payments.getPayments(kBig.id).size());
        paymentsSeconds += nowSeconds() - mark;
        mark = nowSeconds();
        benchmark::DoNotOptimize(activities.getRecentActivities().size());
        activitySeconds += nowSeconds() - mark;
        // derive() consumes its argument, so each iteration needs a fresh copy. It is made before
        // the mark, which keeps the copying out of derive_ms.
        GroupDetailData copy = data;
        mark = nowSeconds();
        const GroupDetailView view = GroupDetailLoader::derive(std::move(copy), f.me);
        deriveSeconds += nowSeconds() - mark;
        benchmark::DoNotOptimize(view.balances.size());
        // Covers the whole iteration, including the copy and the row check, so the library's
        // headline time is the sum of all steps. The figures to compare are the counters.
        state.SetIterationTime(nowSeconds() - start);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadSeconds / iterations * 1000;
    state.counters["tree_scan_ms"] = scanSeconds / iterations * 1000;
    state.counters["expenses_query_ms"] = expensesSeconds / iterations * 1000;
    state.counters["splits_query_ms"] = splitsSeconds / iterations * 1000;
    state.counters["payments_ms"] = paymentsSeconds / iterations * 1000;
    state.counters["activity_ms"] = activitySeconds / iterations * 1000;
    state.counters["derive_ms"] = deriveSeconds / iterations * 1000;
}
BENCHMARK(BM_GroupPageSteps)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The 20 newest of 50,000 activity entries. Floor: 20 rows read from the path-keyed copy.
void BM_RecentActivities(benchmark::State& state) {
    Fixture& f = fixture();
    PathKeyedFloor floor(f.floorPath);
    const ActivityRepository repository(f.db, kBig.id, f.clock);
    const std::string prefix = "groups/" + kBig.id.toStdString() + "/activity/";
    ActivityRepository(f.db, kBig.id, f.clock).getRecentActivities();  // the first read starts the index
    // Asks the store directly for the newest entries, so that its cost can be told apart from the
    // repository's work on top of it.
    const Query query =
        f.db->collection("groups/" + kBig.id + "/activity").orderByDescending("timestamp").limit(kRecent);
    double storeSeconds = 0, floorSeconds = 0, querySeconds = 0;
    for (auto _ : state) {
        double start = nowSeconds();
        if (floor.below(prefix, kRecent) != kRecent) state.SkipWithError("floor read wrong rows");
        floorSeconds += nowSeconds() - start;
        start = nowSeconds();
        benchmark::DoNotOptimize(query.get().size());
        querySeconds += nowSeconds() - start;
        start = nowSeconds();
        const std::vector<GroupActivity> recent = repository.getRecentActivities();
        const double elapsed = nowSeconds() - start;
        if (recent.size() != std::size_t(kRecent)) state.SkipWithError("wrong activities");
        storeSeconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    // This ratio is for the repository call, records included; its distance from query_ratio shows
    // what the repository adds to the bare query.
    reportRatio(state, storeSeconds, floorSeconds);
    // The store's query alone, without turning documents into records.
    state.counters["query_ratio"] = querySeconds / floorSeconds;
}
BENCHMARK(BM_RecentActivities)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    ProcessTuning::apply();  // as the program does at start-up
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize() has taken out the flags it knows, so whatever is left is a mistake. Stopping
    // here comes before the fixture is built, and a mistyped flag does not cost a bulk load.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
