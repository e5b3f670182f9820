#pragma once

#include "features/expenses/expense_split_draft.h"
#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/services/app_services.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// What the edit form reads about an expense's split as it opens: its stored splits, the split reopened from
// them (as saved, else inferred), what budget-capped members have used elsewhere, the group's fixed-rate
// currencies and the categories it offers.
struct ExpenseEditSplits {
    std::optional<Expense> stored;  // the expense as stored now, with the split it records
    std::vector<ExpenseSplit> splits;
    ExpenseSplitDraft::Reopened reopened;
    QHash<QString, double> budgetUsed;  // without the edited expense's own splits
    QStringList fixedRateCodes;         // currencies the group fixes a rate for
    QStringList categories;             // the category choices, the group's own first

    // Reads them for the expense as the form was given it; memberIds are the members the form lists.
    // Blocking and thread-safe: the form runs it off the UI thread. Store errors reach the caller.
    static ExpenseEditSplits load(const AppServices& services, const QString& groupId, const Expense& expense,
                                  const QStringList& memberIds);
};

}  // namespace quorvel
