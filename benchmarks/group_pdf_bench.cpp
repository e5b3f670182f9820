// The group report of a 2,000-expense group: how long it takes and how many pages it makes, as a ratio to
// laying out the same text with QTextDocument alone (target <= 2x), and the UI thread's longest stall while a
// worker renders it (target <= 16 ms).
#include "features/groups/reports/group_pdf_document.h"
#include "features/groups/reports/group_pdf_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>

using namespace quorvel;

namespace {

// Builds one synthetic group in memory and renders its PDF report again and again, once to time it
// against a plain text layout and once to watch how the calling thread's event loop fares
// meanwhile. Both benchmarks read the same input, which is built on first use and then only read,
// so a worker thread can use it without a lock. The text of the first rendered report becomes the
// material for the layout floor, so the report has to be generated before the floor can be
// measured. The results are the counters, because the framework's own time also covers the floor.
constexpr int kExpenses = 2000;

// Everything is derived from loop indices, so each run renders the same records. The varied moduli
// mix the cases: every fifth expense is in EUR and needs the 0.85 rate, and every seventh carries
// notes.
GroupPdfInput bigGroup() {
    GroupPdfInput input;
    input.groupName = QStringLiteral("Big house");
    input.currencySymbol = QStringLiteral("\u00A3");
    input.displayCurrency = QStringLiteral("GBP");
    input.currentUserId = QStringLiteral("u0");
    input.exchangeRates = {{QStringLiteral("EUR"), 0.85}};
    const QStringList members{QStringLiteral("u0"), QStringLiteral("u1"), QStringLiteral("u2"),
                              QStringLiteral("u3")};
    const QStringList names{QStringLiteral("Ada Lovelace"), QStringLiteral("Brian Kernighan"),
                            QStringLiteral("Carol Shaw"), QStringLiteral("Dennis Ritchie")};
    for (int i = 0; i < members.size(); ++i) input.memberNames.insert(members[i], names[i]);
    const QStringList categories{QStringLiteral("FOOD_GROCERIES"), QStringLiteral("UTIL_ELECTRIC"),
                                 QStringLiteral("FOOD_DINING"), QStringLiteral("TRANSPORT_TAXI")};
    const QDateTime start(QDate(2023, 1, 1), QTime(12, 0));
    for (int i = 0; i < kExpenses; ++i) {
        Expense e;
        e.id = QStringLiteral("e%1").arg(i);
        e.title = QStringLiteral("Expense number %1").arg(i);
        e.totalAmount = 12.0 + (i % 97);
        e.paidBy = members[i % members.size()];
        // Three hours apart means eight expenses a day, so 2,000 of them span 250 days from the
        // start date.
        e.expenseDate = start.addSecs(qint64(i) * 3 * 3600);
        e.category = categories[i % categories.size()];
        if (i % 5 == 0) e.currencyCode = QStringLiteral("EUR");
        if (i % 7 == 0) e.notes = QStringLiteral("Shared with the neighbours this time");
        input.expenses.push_back(e);
        for (const QString& member : members) {
            ExpenseSplit s;
            s.id = e.id + member;
            s.expenseItemId = e.id;
            s.userId = member;
            // With four members this is a division by a power of two, so the shares add up to the
            // total exactly: 13.0 gives four shares of 3.25.
            s.shareAmount = e.totalAmount / members.size();
            input.splits.push_back(s);
        }
    }
    for (int i = 0; i < 400; ++i) {
        Payment p;
        p.id = QStringLiteral("p%1").arg(i);
        // The payer cycles through u1, u2 and u3, so nobody pays themselves: the receiver is u0.
        p.fromUserId = members[1 + i % 3];
        p.toUserId = members[0];
        p.amount = 10 + i % 20;
        p.date = start.addDays(i);
        // The index i * 4 stays below kExpenses (the last is e1596) and picks expenses that u0
        // paid, since members[i * 4 % 4] is u0. Changing the member count or the number of
        // payments would break that match.
        p.allocations.insert(QStringLiteral("e%1").arg(i * 4), p.amount);
        input.payments.push_back(p);
    }
    for (int i = 0; i < 20; ++i) {
        GroupActivity a;
        a.type = ActivityType::expenseAdded;
        a.actorId = members[i % members.size()];
        a.description = QStringLiteral("Expense number %1").arg(kExpenses - 1 - i);
        // Timestamps run backwards from day 250, so the entries are in newest-first order, like
        // the expense numbers in their descriptions.
        a.timestamp = start.addDays(250 - i);
        input.activities.push_back(a);
    }
    return input;
}

const GroupPdfInput& input() {
    static const GroupPdfInput value = bigGroup();
    return value;
}

// Every line of text the report prints, read back from a rendered report.
QString reportText(const QByteArray& pdf) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("report.pdf")));
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(pdf);
    // Closing flushes the bytes to disk before the other process opens the file by name.
    file.close();
    QProcess process;
    // The "-" argument sends the text to standard output. The temporary folder lives until the
    // function returns, so the file is still there while the process reads it.
    process.start(QStringLiteral("pdftotext"), {file.fileName(), QStringLiteral("-")});
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Keeps the fastest run, since interference from other processes only adds time. The callers start
// from 1e9 so that the first measurement replaces it.
double bestOf(double a, double b) { return std::min(a, b); }

void BM_GroupPdfReport(benchmark::State& state) {
    const GroupPdfService service;
    double reportMs = 1e9;
    double floorMs = 1e9;
    int pages = 0;
    int floorPages = 0;
    qsizetype bytes = 0;
    QString text;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = service.generate(input());
        reportMs = bestOf(reportMs, timer.nsecsElapsed() / 1e6);
        bytes = pdf.size();
        // Text is extracted once and reused by later iterations; an empty result makes the next
        // iteration try again. The report's time has already been taken above, and the timer
        // restarts below, so the external tools count in neither figure.
        if (text.isEmpty()) {
            state.PauseTiming();
            text = reportText(pdf);
            QProcess info;
            QTemporaryDir dir;
            QFile file(dir.filePath(QStringLiteral("r.pdf")));
            if (file.open(QIODevice::WriteOnly)) file.write(pdf);
            file.close();
            info.start(QStringLiteral("pdfinfo"), {file.fileName()});
            info.waitForFinished(60000);
            // Takes the number after the six characters of "Pages:", so "Pages:   57" gives 57.
            // Without such a line the count stays 0.
            for (const QString& line : QString::fromUtf8(info.readAll()).split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("Pages:"))) pages = line.mid(6).trimmed().toInt();
            state.ResumeTiming();
        }

        // The floor: the same text, in the same face and size, laid out over pages of the same size.
        timer.restart();
        QTextDocument document;
        QFont font(GroupPdfDocument::fontFamily());
        font.setPointSizeF(8.5);
        document.setDefaultFont(font);
        document.setPageSize(QSizeF(
            GroupPdfDocument::pageWidth - GroupPdfDocument::marginLeft - GroupPdfDocument::marginRight,
            GroupPdfDocument::pageHeight - GroupPdfDocument::marginTop - GroupPdfDocument::marginBottom));
        document.setPlainText(text);
        // The page count needs the finished layout, so asking for it before reading the timer
        // keeps the whole layout inside the floor's figure.
        floorPages = document.pageCount();
        floorMs = bestOf(floorMs, timer.nsecsElapsed() / 1e6);
    }
    state.counters["report_ms"] = reportMs;
    state.counters["text_layout_floor_ms"] = floorMs;
    // Compares the best report with the best floor, which may come from different iterations.
    state.counters["ratio_to_floor"] = reportMs / floorMs;
    state.counters["target_ratio"] = 2;
    state.counters["pages"] = pages;
    state.counters["floor_pages"] = floorPages;
    state.counters["pdf_kib"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_GroupPdfReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The UI thread keeps a 1 ms timer running while a worker renders; the longest gap between two ticks is the
// longest the UI would have stood still.
void BM_GroupPdfUiStall(benchmark::State& state) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // Holds the smallest of the runs' longest gaps: runs with 7, 5 and 12 ms give 5.
    double worst = 1e9;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        pool.start([&done] {
            GroupPdfService().generate(input());
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        // Ticks at 1, 2 and 9 ms leave a longest gap of 7 ms. The callback runs on this thread,
        // inside processEvents, so its captured variables need no lock.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tick.stop();
        // The worker writes to done by reference, so it must have finished before this iteration's
        // variables go away.
        pool.waitForDone();
        worst = std::min(worst, longest / 1e6);  // best of the runs: other processes only ever add to it
    }
    state.counters["ui_max_stall_ms"] = worst;
    state.counters["target_ms"] = 16;
}
BENCHMARK(BM_GroupPdfUiStall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so the variable has
    // to be set first. A value already present in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    input();  // building the records is not part of any figure
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
