/*
 * Works out which of one member's shares a payment settles, and by how much. allocate is pure
 * arithmetic on the lists it is given: it sums what is owed and what is already covered per
 * expense id, then lets the amount run through the open remainders until it is used up.
 * allocateInGroup only loads those lists from the database and hands them over.
 */
#include "features/payments/payment_allocation.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/models/money.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {}  // namespace

QMap<QString, double> PaymentAllocation::allocate(const QString& from, const QString& to, double amount,
                                                  const std::vector<Expense>& expenses,
                                                  const std::vector<ExpenseSplit>& splits,
                                                  const std::vector<Payment>& payments,
                                                  const Factor& factor) {
    QMap<QString, double> allocations;
    // The negated comparison also turns away a NaN amount, which would pass a plain "amount <
    // kZero" test.
    if (from == to || !(amount >= Money::kZero)) return allocations;

    QHash<QString, double> owedById;
    for (const ExpenseSplit& split : splits) {
        // Adds up, since one expense may hold several splits for the same user.
        if (split.userId == from) owedById[split.expenseItemId] += split.shareAmount;
    }
    QHash<QString, double> coveredById;
    for (const Payment& payment : payments) {
        // Only payments in the same direction count as cover; one from `to` back to `from` is
        // skipped.
        if (payment.fromUserId != from || payment.toUserId != to) continue;
        for (auto it = payment.allocations.cbegin(); it != payment.allocations.cend(); ++it)
            coveredById[it.key()] += it.value();
    }

    std::vector<const Expense*> owedTo;
    for (const Expense& expense : expenses) {
        if (expense.paidBy == to && owedById.contains(expense.id)) owedTo.push_back(&expense);
    }
    // Stable, so that expenses with equal dates keep their input order and the outcome is
    // repeatable.
    std::stable_sort(owedTo.begin(), owedTo.end(),
                     [](const Expense* a, const Expense* b) { return a->expenseDate < b->expenseDate; });

    double left = amount;
    for (const Expense* expense : owedTo) {
        if (left < Money::kZero) break;
        // The share is converted and rounded first, so that it is compared in cents with earlier
        // cover. Subtracting `allocations` keeps an id that occurs twice in `expenses` from being
        // filled twice. With a factor of 1, shares of 10.00 (4.00 covered) and 20.00 and an amount
        // of 15.00, the parts are 6.00 and 9.00.
        const double open = Money::roundedToCent(owedById.value(expense->id) * factor(*expense)) -
                            coveredById.value(expense->id) - allocations.value(expense->id);
        if (open < Money::kZero) continue;
        const double part = Money::roundedToCent(std::min(open, left));
        allocations[expense->id] += part;
        left -= part;
    }
    return allocations;
}

QMap<QString, double> PaymentAllocation::allocateInGroup(const std::shared_ptr<DocumentDatabase>& database,
                                                         const std::shared_ptr<Clock>& clock,
                                                         const QString& groupId, const QString& from,
                                                         const QString& to, double amount,
                                                         const Factor& factor) {
    const std::vector<Expense> expenses = FirestoreExpenseRepository(database, clock).getExpenses(groupId);
    const std::vector<ExpenseSplit> splits =
        FirestoreExpenseSplitRepository(database).getSplitsForGroup(groupId);
    const std::vector<Payment> payments = FirestorePaymentRepository(database, clock).getPayments(groupId);
    return allocate(from, to, amount, expenses, splits, payments, factor);
}

}  // namespace quorvel
