// The group page of a 20,000-expense group (80,000 splits, 2,000 payments, 20 activities) as the user meets
// it: how long the UI thread stalls at most while the page loads and while it is scrolled from top to bottom.
// A timer on the UI thread notes every gap between two of its ticks; the longest gap is the longest stall,
// the time during which the window could not answer input or paint. Target: at most 16 ms (one frame at 60
// Hz). On a shared machine other processes also take the CPU away between ticks, so the meter reports as well
// the UI thread's own CPU time in its longest gap ("..._cpu_ms"): the part of the stall the page itself
// causes.
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/detail/group_detail_expense_list_widget.h"
#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/detail/group_expense_search_bar.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/auth/local_auth_service.h"
#include "shared/platform/process_tuning.h"
#include "shared/services/activity_repository.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/themes/app_style.h"
#include "shared/themes/app_themes.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include <time.h>

using namespace quorvel;

namespace {

constexpr int kExpenses = 20'000;
constexpr int kPayments = 2'000;
constexpr int kActivities = 200;
const QString kGroup = QStringLiteral("big-group");
const QStringList kCategories{QStringLiteral("FOOD"), QStringLiteral("TRANSPORT"), QStringLiteral("HOUSING"),
                              QStringLiteral("OTHER_MISC"), QStringLiteral("TRAVEL")};

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The longest gap between two ticks of a 1 ms timer on the UI thread, in wall time and in the UI thread's
// CPU.
class StallMeter : public QObject {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            worst_ = std::max(worst_, now - last_);
            worstCpu_ = std::max(worstCpu_, cpu - lastCpu_);
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void start() {
        worst_ = worstCpu_ = 0;
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start();
    }
    double worstMs() const { return static_cast<double>(worst_) / 1e6; }
    double worstCpuMs() const { return static_cast<double>(worstCpu_) / 1e6; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 worst_ = 0;
    qint64 worstCpu_ = 0;
};

struct World {
    QTemporaryDir dir;
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<SqliteDocumentStore> db;
    std::shared_ptr<LocalAuthService> auth;
    QString me;

    World() {
        const QString path = dir.filePath(QStringLiteral("bench.db"));
        db = SqliteDocumentStore::open(path, clock);
        LocalAuthSettings settings;
        settings.passwordCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        settings.deviceKeyPath = dir.filePath(QStringLiteral("device.key"));
        MailerSettings mail;
        mail.outboxDirectory = dir.filePath(QStringLiteral("outbox"));
        auth = std::make_shared<LocalAuthService>(path, dir.filePath(QStringLiteral("config")), clock,
                                                  settings, mail);
        me = auth->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                  QStringLiteral("correct horse 1"))
                 .uid;
        const QStringList members{me, QStringLiteral("bob"), QStringLiteral("cy"), QStringLiteral("dee")};
        for (const QString& id : members) {
            db->collection(QStringLiteral("users"))
                .doc(id)
                .set({{QStringLiteral("email"), id + QStringLiteral("@example.com")},
                      {QStringLiteral("displayName"), id}});
        }
        db->collection(QStringLiteral("groups"))
            .doc(kGroup)
            .set({{QStringLiteral("name"), QStringLiteral("Big house")},
                  {QStringLiteral("members"), Value(members)},
                  {QStringLiteral("admins"), Value(QStringList{me})}});
        const QDateTime now = clock->nowDateTime();
        const CollectionReference expenses = db->collection(FirestoreExpenseRepository::expensesPath(kGroup));
        for (int start = 0; start < kExpenses; start += 500) {
            WriteBatch batch = db->batch();
            for (int i = start; i < std::min(kExpenses, start + 500); ++i) {
                Expense e;
                e.title = QStringLiteral("Expense %1").arg(i);
                e.totalAmount = 10.0 + i % 37;
                e.paidBy = members[i % members.size()];
                e.currencyCode = i % 7 ? QStringLiteral("GBP") : QStringLiteral("EUR");
                if (i % 7 == 0) e.exchangeRate = 0.85;
                e.category = kCategories[i % kCategories.size()];
                e.isPrivate = i % 40 == 0;
                e.expenseDate = now.addSecs(-60LL * i);
                const DocumentReference ref = expenses.doc();
                batch.set(ref, e.toFirestore());
                for (const QString& user : members) {
                    ExpenseSplit s;
                    s.expenseItemId = ref.id();
                    s.userId = user;
                    s.shareAmount = e.totalAmount / members.size();
                    batch.set(ref.collection(QStringLiteral("splits")).doc(), s.toFirestore());
                }
            }
            batch.commit();
        }
        WriteBatch batch = db->batch();
        for (int i = 0; i < kPayments; ++i) {
            Payment p;
            p.fromUserId = members[(i + 1) % members.size()];
            p.toUserId = members[i % members.size()];
            p.amount = 5 + i % 11;
            p.date = now.addSecs(-3600LL * i);
            batch.set(db->collection(FirestorePaymentRepository::paymentsPath(kGroup)).doc(),
                      p.toFirestore());
        }
        batch.commit();
        const ActivityRepository log(db, kGroup, clock);
        for (int i = 0; i < kActivities; ++i) {
            GroupActivity a;
            a.actorId = members[i % members.size()];
            a.description = QStringLiteral("added Expense %1").arg(i);
            log.addActivity(a);
        }
    }
};

World& world() {
    static World w;
    return w;
}

void BM_GroupPageLoadAndScrollStall(benchmark::State& state) {
    World& w = world();
    AppServices services;
    services.database = w.db;
    services.auth = w.auth;
    services.clock = w.clock;
    StallMeter meter;
    // Each figure is the best of the iterations: on a shared machine the other processes only ever add to it.
    constexpr double kNone = 1e9;
    double loadStall = kNone, scrollStall = kNone, loadCpu = kNone, scrollCpu = kNone, loadMs = kNone,
           constructCpu = kNone;
    for (auto _ : state) {
        QWidget host;
        host.resize(1000, 900);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        host.show();
        QElapsedTimer elapsed;
        meter.start();
        elapsed.start();
        const qint64 constructStart = threadCpuNs();
        auto* screen =
            new GroupDetailScreen(services, kGroup, QStringLiteral("Big house"), GroupType::home, false);
        layout->addWidget(screen);
        screen->show();
        constructCpu = std::min(constructCpu, static_cast<double>(threadCpuNs() - constructStart) / 1e6);
        while (screen->content() == GroupDetailScreen::Content::loading) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The page's first paint is part of the load.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        loadMs = std::min(loadMs, static_cast<double>(elapsed.elapsed()));
        loadStall = std::min(loadStall, meter.worstMs());
        loadCpu = std::min(loadCpu, meter.worstCpuMs());
        if (screen->content() != GroupDetailScreen::Content::page)
            state.SkipWithError("the page did not load");

        // Scroll to the bottom a page-step at a time, painting every step, then back to the top in one jump.
        meter.start();
        QScrollBar* bar = screen->pageArea()->verticalScrollBar();
        const int step = std::max(1, bar->pageStep());
        int steps = 0;
        for (int value = 0; value <= bar->maximum() && steps < 4000; value += step, ++steps) {
            bar->setValue(value);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        bar->setValue(0);
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        scrollStall = std::min(scrollStall, meter.worstMs());
        scrollCpu = std::min(scrollCpu, meter.worstCpuMs());
        state.counters["scroll_steps"] = steps;
    }
    GroupDetailScreen::workerPool()->waitForDone();
    state.counters["load_ms"] = loadMs;
    state.counters["load_max_stall_ms"] = loadStall;
    state.counters["scroll_max_stall_ms"] = scrollStall;
    state.counters["load_max_stall_cpu_ms"] = loadCpu;
    state.counters["construct_cpu_ms"] = constructCpu;
    state.counters["scroll_max_stall_cpu_ms"] = scrollCpu;
    state.counters["target_ms"] = 16;
}
BENCHMARK(BM_GroupPageLoadAndScrollStall)->Unit(benchmark::kMillisecond)->Iterations(5);

// Typing a word of a title into the group page's search field, then deleting it, one key at a time: how long
// each keystroke holds the UI thread (the key handled, the list and totals narrowed and the page painted).
// Target: at most 16 ms a keystroke.
void BM_GroupPageSearchKeystrokeStall(benchmark::State& state) {
    World& w = world();
    AppServices services;
    services.database = w.db;
    services.auth = w.auth;
    services.clock = w.clock;
    constexpr double kNone = 1e9;
    double worstKey = kNone, worstKeyCpu = kNone, firstKey = kNone, laterKey = kNone;
    int found = -1;
    const QString typed = QStringLiteral("expense 1999");
    for (auto _ : state) {
        QWidget host;
        host.resize(1000, 900);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        host.show();
        auto* screen =
            new GroupDetailScreen(services, kGroup, QStringLiteral("Big house"), GroupType::home, false);
        layout->addWidget(screen);
        screen->show();
        while (screen->content() != GroupDetailScreen::Content::page) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QLineEdit* field = screen->searchBar()->searchField();
        field->setFocus();
        double worst = 0, worstCpu = 0, first = 0, later = 0;
        auto press = [&](int key, const QString& text) {
            QElapsedTimer elapsed;
            elapsed.start();
            const qint64 cpu = threadCpuNs();
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(field, &down);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(field, &up);
            QCoreApplication::processEvents();  // the repaint the key asked for
            const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
            if (first == 0) {
                first = ms;
            } else {
                later = std::max(later, ms);
            }
            worst = std::max(worst, ms);
            worstCpu = std::max(worstCpu, static_cast<double>(threadCpuNs() - cpu) / 1e6);
        };
        for (const QChar c : typed) press(c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A, QString(c));
        found = screen->expenseList()->rowCount();
        for (int i = 0; i < typed.size(); ++i) press(Qt::Key_Backspace, QString());
        if (screen->expenseList()->rowCount() <= found)
            state.SkipWithError("the search did not narrow the list");
        worstKey = std::min(worstKey, worst);
        worstKeyCpu = std::min(worstKeyCpu, worstCpu);
        firstKey = std::min(firstKey, first);
        laterKey = std::min(laterKey, later);
    }
    GroupDetailScreen::workerPool()->waitForDone();
    state.counters["keystroke_max_ms"] = worstKey;
    state.counters["keystroke_max_cpu_ms"] = worstKeyCpu;
    state.counters["first_keystroke_ms"] = firstKey;
    state.counters["later_keystroke_max_ms"] = laterKey;
    state.counters["rows_found"] = found;
    state.counters["target_ms"] = 16;
}
BENCHMARK(BM_GroupPageSearchKeystrokeStall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    ProcessTuning::apply();  // as the program does at start-up
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(new AppStyle());
    AppThemes::apply(AppThemeMode::light);
    world();  // the bulk load is not part of any figure
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
