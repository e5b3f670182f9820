/*
 * Turns recurring expenses that have reached their due date into ordinary expenses. The caller
 * supplies the expenses and splits, and the two repositories are only written to. A due template
 * yields a copied expense, copies of its splits under the new id, and then a new due date on the
 * template itself.
 */
#include "shared/services/recurring_expense_service.h"

#include "shared/models/recurrence_dates.h"

#include <QHash>

namespace quorvel {

namespace {

// A template due exactly now counts as due. processDue and _occurrenceOf dereference nextDueDate
// without a test of their own and rely on this one.
bool isDue(const Expense& expense, Timestamp now) {
    return expense.recurrence != RecurrenceRule::none && expense.nextDueDate &&
           Timestamp::fromDateTime(*expense.nextDueDate) <= now;
}

}  // namespace

int RecurringExpenseService::processDue(const FirestoreExpenseRepository& expenseRepository,
                                        const std::vector<Expense>& expenses, const QString& groupId,
                                        const FirestoreExpenseSplitRepository& splitRepository,
                                        const std::vector<ExpenseSplit>& splits, const Clock& clock) {
    const Timestamp now = clock.now();

    QHash<QString, std::vector<const ExpenseSplit*>> splitsByExpense;
    for (const ExpenseSplit& split : splits) splitsByExpense[split.expenseItemId].push_back(&split);

    int created = 0;
    for (const Expense& recurring : expenses) {
        if (!isDue(recurring, now)) continue;
        // Counted from the stored due date, not from now, so a late run does not shift the
        // schedule. Each call moves a template on by one step.
        const std::optional<QDateTime> next = recurrenceNextDate(recurring.recurrence, *recurring.nextDueDate);

        const QString occurrenceId = expenseRepository.addExpense(groupId, _occurrenceOf(recurring));
        std::vector<ExpenseSplit> copies;
        for (const ExpenseSplit* split : splitsByExpense.value(recurring.id)) {
            copies.push_back(ExpenseSplit{QString(), occurrenceId, split->userId, split->shareAmount});
        }
        if (!copies.empty()) splitRepository.setSplits(groupId, occurrenceId, copies);
        expenseRepository.updateNextDueDate(groupId, recurring.id, next);
        ++created;
    }
    return created;
}

// Expects an expense that passed isDue. The copy takes the due date: one due on Monday and
// processed on Thursday is dated Monday.
Expense RecurringExpenseService::_occurrenceOf(const Expense& recurring) {
    Expense occurrence;
    occurrence.houseId = recurring.houseId;
    occurrence.title = recurring.title;
    occurrence.totalAmount = recurring.totalAmount;
    occurrence.paidBy = recurring.paidBy;
    occurrence.expenseDate = *recurring.nextDueDate;
    occurrence.roundingPolicy = recurring.roundingPolicy;
    occurrence.currencyCode = recurring.currencyCode;
    occurrence.exchangeRate = recurring.exchangeRate;
    occurrence.category = recurring.category;
    occurrence.isPrivate = recurring.isPrivate;
    occurrence.notes = recurring.notes;
    // recurrence stays none and nextDueDate absent: the template alone carries the schedule on.
    return occurrence;
}

}  // namespace quorvel
