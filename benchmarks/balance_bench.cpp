// Balances and settlements of a large group, against a reference that finds each split's expense by
// scanning the expense list, as the straightforward reading of the algorithm does.
#include "shared/services/balance_service.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>

using namespace quorvel;

namespace {

constexpr int kExpenses = 20'000;
constexpr int kSplitsPerExpense = 4;
constexpr int kPayments = 2'000;
constexpr int kMembers = 40;

struct GroupRecords {
    std::vector<Expense> expenses;
    std::vector<ExpenseSplit> splits;
    std::vector<Payment> payments;
    QHash<QString, double> rates{{"EUR", 1.17}, {"USD", 1.27}};

    double records() const { return static_cast<double>(expenses.size() + splits.size() + payments.size()); }
};

// 20-character ids like the database's auto ids.
QString autoId(std::mt19937_64& random) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id(20, QChar());
    for (QChar& c : id) c = QLatin1Char(alphabet[random() % 62]);
    return id;
}

const GroupRecords& group() {
    static const GroupRecords records = [] {
        std::mt19937_64 random(42);
        GroupRecords r;
        std::vector<QString> members;
        for (int i = 0; i < kMembers; ++i) members.push_back(autoId(random));
        const QString currencies[] = {"GBP", "GBP", "EUR", "USD"};
        for (int e = 0; e < kExpenses; ++e) {
            Expense expense;
            expense.id = autoId(random);
            expense.totalAmount = static_cast<double>(random() % 100'000 + 1) / 100.0;
            expense.paidBy = members[random() % kMembers];
            expense.currencyCode = currencies[random() % 4];
            if (expense.currencyCode != "GBP" && random() % 2) expense.exchangeRate = 1.1;
            r.expenses.push_back(expense);
            for (int s = 0; s < kSplitsPerExpense; ++s) {
                r.splits.push_back(ExpenseSplit{QString(), expense.id, members[random() % kMembers],
                                                expense.totalAmount / kSplitsPerExpense});
            }
        }
        // Splits arrive grouped by expense, but not in the expense list's order.
        std::shuffle(r.splits.begin(), r.splits.end(), random);
        for (int p = 0; p < kPayments; ++p) {
            Payment payment;
            payment.fromUserId = members[random() % kMembers];
            payment.toUserId = members[random() % kMembers];
            payment.amount = static_cast<double>(random() % 10'000 + 1) / 100.0;
            r.payments.push_back(payment);
        }
        return r;
    }();
    return records;
}

// The algorithm read literally: an ordered map of balances, and for every split a scan for the first expense
// whose id equals its expense id.
std::vector<Balance> referenceBalances(const GroupRecords& r, const std::optional<QString>& displayCurrency) {
    std::vector<Balance> balances;
    QHash<QString, std::size_t> index;
    const auto entry = [&](const QString& userId) -> double& {
        auto found = index.constFind(userId);
        if (found == index.cend()) {
            found = index.insert(userId, balances.size());
            balances.push_back({userId, 0.0});
        }
        return balances[found.value()].amount;
    };
    const auto toDisplay = [&](double amount, const Expense& expense) {
        if (!displayCurrency || expense.currencyCode == *displayCurrency) return amount;
        return amount * expense.exchangeRate.value_or(r.rates.value(expense.currencyCode, 1.0));
    };
    for (const ExpenseSplit& split : r.splits) entry(split.userId);
    for (const Expense& expense : r.expenses)
        entry(expense.paidBy) += toDisplay(expense.totalAmount, expense);
    for (const ExpenseSplit& split : r.splits) {
        const auto expense = std::find_if(r.expenses.begin(), r.expenses.end(),
                                          [&](const Expense& e) { return e.id == split.expenseItemId; });
        entry(split.userId) -=
            expense == r.expenses.end() ? split.shareAmount : toDisplay(split.shareAmount, *expense);
    }
    for (const Payment& payment : r.payments) {
        entry(payment.fromUserId) += payment.amount;
        entry(payment.toUserId) -= payment.amount;
    }
    return balances;
}

const std::optional<QString> kDisplayCurrency = QStringLiteral("GBP");

// CPU time of this thread, as the benchmark library counts it; wall time is noise on a shared machine.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds per reference run, measured once per process (the best of three) as the floor of the
// comparison.
double referenceSeconds() {
    static const double seconds = [] {
        const BalanceService service;
        double best = 1e300;
        for (int run = 0; run < 3; ++run) {
            const double start = threadCpuSeconds();
            auto balances = referenceBalances(group(), kDisplayCurrency);
            auto settlements = service.simplifyDebts(balances);
            benchmark::DoNotOptimize(settlements.data());
            best = std::min(best, threadCpuSeconds() - start);
        }
        return best;
    }();
    return seconds;
}

// The fast path must give exactly the reference's balances, or the comparison means nothing.
void checkSameResult() {
    const BalanceService service;
    const auto fast = service.calculateBalances(group().expenses, group().splits, group().payments,
                                                kDisplayCurrency, group().rates);
    const auto reference = referenceBalances(group(), kDisplayCurrency);
    if (fast != reference || service.simplifyDebts(fast) != service.simplifyDebts(reference)) std::abort();
}

void BM_BalancesAndSettlements(benchmark::State& state) {
    checkSameResult();
    const BalanceService service;
    const GroupRecords& r = group();
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        auto balances =
            service.calculateBalances(r.expenses, r.splits, r.payments, kDisplayCurrency, r.rates);
        auto settlements = service.simplifyDebts(balances);
        benchmark::DoNotOptimize(settlements.data());
    }
    const double perRun = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    // CPU figures: nanoseconds per record, and how many times faster than the reference scan measured in
    // this same process.
    state.counters["ns_per_record"] = perRun / r.records() * 1e9;
    state.counters["reference_ms"] = referenceSeconds() * 1e3;
    state.counters["times_faster"] = referenceSeconds() / perRun;
}
BENCHMARK(BM_BalancesAndSettlements)->Unit(benchmark::kMillisecond);

void BM_ReferenceScan(benchmark::State& state) {
    const BalanceService service;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        auto balances = referenceBalances(group(), kDisplayCurrency);
        auto settlements = service.simplifyDebts(balances);
        benchmark::DoNotOptimize(settlements.data());
    }
    const double perRun = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["ns_per_record"] = perRun / group().records() * 1e9;
}
BENCHMARK(BM_ReferenceScan)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
