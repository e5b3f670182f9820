#pragma once

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/platform/clock.h"

#include <QString>

#include <vector>

namespace quorvel {

// Writes the occurrences of a group's recurring expenses that have fallen due. There is no background job:
// the group page runs this on every load.
class RecurringExpenseService {
  public:
    // For every template (recurrence set and a next due date at or before now) writes one occurrence dated at
    // that due date, copies the template's splits onto it and moves the template's due date on by one period.
    // An overdue template catches up one period per run. Occurrences are plain expenses (no recurrence, no
    // due date): the template alone carries the schedule, so each period is written once.
    // `expenses` and `splits` are all of the group's, as just read; before writing, the due dates are
    // checked again against the store, so that a second load working from the same list writes nothing
    // twice. Runs within this process take turns. Each occurrence (expense, splits and the template's new due
    // date) is one atomic batch: a failed write leaves no payer credited with nobody debited, and the period
    // stays due for the next run. Returns the number of occurrences written; store errors end the run and
    // reach the caller.
    static int processDue(const FirestoreExpenseRepository& expenseRepository,
                          const std::vector<Expense>& expenses, const QString& groupId,
                          const FirestoreExpenseSplitRepository& splitRepository,
                          const std::vector<ExpenseSplit>& splits, const Clock& clock = *Clock::system());

  private:
    // Writes, in one batch, the occurrence for the template's current due date, its splits and the template's
    // next due date.
    static void _writeOccurrence(const FirestoreExpenseRepository& expenseRepository, const QString& groupId,
                                 const Expense& recurring,
                                 const std::vector<const ExpenseSplit*>& recurringSplits);
    static Expense _occurrenceOf(const Expense& recurring);
};

}  // namespace quorvel
