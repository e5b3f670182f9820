#include "features/expenses/recurring_expense_service.h"

#include "features/expenses/expense_writer.h"
#include "shared/models/recurrence_dates.h"

#include <QHash>

#include <mutex>

namespace quorvel {

namespace {

bool isDue(const Expense& expense, Timestamp now) {
    return expense.recurrence != RecurrenceRule::none && expense.nextDueDate &&
           Timestamp::fromDateTime(*expense.nextDueDate) <= now;
}

// Runs of this process take turns, so that two loads of a group page never both write the same period.
std::mutex& runMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// The split repository goes unused: each occurrence's splits are written in the occurrence's own batch.
int RecurringExpenseService::processDue(const FirestoreExpenseRepository& expenseRepository,
                                        const std::vector<Expense>& expenses, const QString& groupId,
                                        const FirestoreExpenseSplitRepository& /*splitRepository*/,
                                        const std::vector<ExpenseSplit>& splits, const Clock& clock) {
    const Timestamp now = clock.now();

    std::vector<const Expense*> due;
    for (const Expense& expense : expenses) {
        if (isDue(expense, now)) due.push_back(&expense);
    }
    if (due.empty()) return 0;

    std::lock_guard lock(runMutex());
    // The caller's list may predate another run's writes: go by the due dates stored now.
    const std::vector<Expense> stored = expenseRepository.getExpenses(groupId);
    QHash<QString, const Expense*> storedById;
    for (const Expense& expense : stored) storedById.insert(expense.id, &expense);

    QHash<QString, std::vector<const ExpenseSplit*>> splitsByExpense;
    for (const ExpenseSplit& split : splits) splitsByExpense[split.expenseItemId].push_back(&split);

    int created = 0;
    for (const Expense* seen : due) {
        const Expense* recurring = storedById.value(seen->id);
        if (!recurring || !isDue(*recurring, now)) continue;
        _writeOccurrence(expenseRepository, groupId, *recurring, splitsByExpense.value(recurring->id));
        ++created;
    }
    return created;
}

void RecurringExpenseService::_writeOccurrence(const FirestoreExpenseRepository& expenseRepository,
                                               const QString& groupId, const Expense& recurring,
                                               const std::vector<const ExpenseSplit*>& recurringSplits) {
    const std::optional<QDateTime> next = recurrenceNextDate(recurring.recurrence, *recurring.nextDueDate);

    std::vector<ExpenseSplit> copies;
    copies.reserve(recurringSplits.size());
    for (const ExpenseSplit* split : recurringSplits) {
        copies.push_back(ExpenseSplit{QString(), QString(), split->userId, split->shareAmount});
    }
    DocumentDatabase& db = *expenseRepository.database();
    WriteBatch batch = db.batch();
    ExpenseWriter::stageNewExpense(batch, db, groupId, _occurrenceOf(recurring), copies);
    // An update of a template deleted meanwhile fails the batch, so no occurrence outlives its template.
    batch.update(db.collection(FirestoreExpenseRepository::expensesPath(groupId)).doc(recurring.id),
                 FirestoreExpenseRepository::nextDueDateFields(next));
    batch.commit();
}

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
    occurrence.exchangeRateCurrency = recurring.exchangeRateCurrency;
    occurrence.category = recurring.category;
    occurrence.isPrivate = recurring.isPrivate;
    occurrence.notes = recurring.notes;
    // The copied shares were made by the template's split, so the copy reopens as that split.
    occurrence.splitSetup = recurring.splitSetup;
    // recurrence stays none and nextDueDate absent: the template alone carries the schedule on.
    return occurrence;
}

}  // namespace quorvel
