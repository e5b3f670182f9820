/*
 * Computes one group's money summary from its stored expenses, splits and payments. The order of
 * the steps matters: expenses the user may not see are removed first, then the splits that
 * belonged to them, and what remains of both feeds the balances together with the payments. The
 * totals and the count cover the remaining expenses only.
 */
#include "features/groups/list/group_summary_loader.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/models/currency.h"
#include "shared/services/balance_service.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

namespace quorvel {

GroupSummaryLoader::GroupSummaryLoader(std::shared_ptr<DocumentDatabase> db,
                                       std::shared_ptr<ExchangeRateService> rates)
    : db_(std::move(db)), rates_(std::move(rates)) {}

// A std::exception gives the same empty answer as a group without visible expenses, so the caller
// has a result to report either way.
std::optional<GroupSummary> GroupSummaryLoader::load(const GroupSummaryRequest& request) const {
    try {
        return compute(request);
    } catch (const std::exception& error) {
        qDebug().noquote() << "GroupSummaryLoader.load:" << error.what();
        return std::nullopt;
    }
}

std::optional<GroupSummary> GroupSummaryLoader::compute(const GroupSummaryRequest& request) const {
    // Read one after another: the split read already spreads over the pool, and the pool is shared with
    // the other rows' summaries.
    std::vector<Expense> expenses = FirestoreExpenseRepository(db_).getExpenses(request.groupId);
    // Returns before the two further reads, which a group without expenses does not need.
    if (expenses.empty()) return std::nullopt;
    std::vector<ExpenseSplit> splits =
        FirestoreExpenseSplitRepository(db_).getSplitsForGroup(request.groupId);
    const std::vector<Payment> payments = FirestorePaymentRepository(db_).getPayments(request.groupId);

    if (!request.isAdmin) {
        QSet<QString> withMySplit;
        for (const ExpenseSplit& split : splits) {
            if (split.userId == request.userId) withMySplit.insert(split.expenseItemId);
        }
        // For a non-admin, a private expense stays only if the user paid it or has a split in it.
        std::erase_if(expenses, [&](const Expense& e) {
            return e.isPrivate && e.paidBy != request.userId && !withMySplit.contains(e.id);
        });
        if (expenses.empty()) return std::nullopt;
    }
    QSet<QString> kept;
    for (const Expense& e : expenses) kept.insert(e.id);
    // Splits of removed expenses go too, or calculateBalances() would be given shares without
    // their expense.
    std::erase_if(splits, [&](const ExpenseSplit& s) { return !kept.contains(s.expenseItemId); });

    CurrencyConversion conversion{request.displayCurrency, request.exchangeRates, {}};
    // Day rates are fetched only when the remaining expenses or the payments need them, and only
    // if there is a rate service.
    if (rates_ && CurrencyConversion::needsDayRates(request.displayCurrency, expenses, payments))
        conversion.dayRates = rates_->latestRates();
    const std::vector<Balance> balances =
        BalanceService().calculateBalances(expenses, splits, payments, conversion);

    GroupSummary summary;
    for (const Expense& e : expenses) {
        // The linear search keeps currencies in first-seen order: EUR 10, GBP 5, EUR 2 gives EUR
        // 12, then GBP 5.
        auto it = std::find_if(summary.currencyTotals.begin(), summary.currencyTotals.end(),
                               [&](const auto& entry) { return entry.first == e.currencyCode; });
        if (it == summary.currencyTotals.end()) {
            summary.currencyTotals.emplace_back(e.currencyCode, e.totalAmount);
        } else {
            it->second += e.totalAmount;
        }
    }
    // With no entry for the user, the balance stays at 0.0.
    for (const Balance& b : balances) {
        if (b.userId == request.userId) {
            summary.myBalance = b.amount;
            break;
        }
    }
    summary.currencySymbol = currencyFromCodeOrDefault(request.displayCurrency).symbol;
    summary.expenseCount = static_cast<int>(expenses.size());
    return summary;
}

}  // namespace quorvel
