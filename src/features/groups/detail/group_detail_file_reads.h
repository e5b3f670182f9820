#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/payment.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QString>

#include <vector>

namespace quorvel {

// The group page's bulk reads, which every store serves row by row, decoded straight into records on the
// reading threads. They give the same records as the repositories.
class GroupDetailFileReads {
  public:
    // A group's expenses, newest expense date first, and their splits, as the expense and split repositories
    // read them (getExpenses, getSplitsForGroup), with each split's expense by position among the expenses.
    struct ExpenseTree {
        std::vector<Expense> expenses;
        std::vector<ExpenseSplit> splits;
        std::vector<int> splitExpenses;
    };
    // One scan of the expenses and everything below them, on two threads.
    static ExpenseTree readExpenseTree(DocumentDatabase& db, const QString& groupId, const Clock& clock);
    // The same records as getPayments(): newest date first, those without a date left out.
    static std::vector<Payment> readPayments(DocumentDatabase& db, const QString& groupId,
                                             const Clock& clock);
};

}  // namespace quorvel
