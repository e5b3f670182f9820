#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/group_activity.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QString>

#include <memory>
#include <vector>

namespace quorvel {

// Saves, edits and deletes an expense together with its splits and the activity entry that reports it, each
// as one atomic batch: a failed write leaves nothing half done (no payer credited with nobody debited, no
// activity line for an expense that was never stored). Synchronous and thread-safe; run it off the UI
// thread. Store errors reach the caller.
class ExpenseWriter {
  public:
    ExpenseWriter(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<Clock> clock = Clock::system());

    // Stores the expense under a new id, one split document per given split (in order, zero shares too), each
    // carrying the new id, and the activity with its expense id set to the new id. Returns the new id.
    QString addExpense(const QString& groupId, const Expense& expense,
                       const std::vector<ExpenseSplit>& splits, const GroupActivity& activity) const;
    // Rewrites the expense (keeping its creation time), replaces all its splits with the given ones and adds
    // the activity. On failure the previous expense and splits stay as they were.
    void updateExpense(const QString& groupId, const Expense& expense,
                       const std::vector<ExpenseSplit>& splits, const GroupActivity& activity) const;
    // An edit of the expense as it was loaded (with its splits): writes only the fields the edit changed, and
    // replaces the splits only when their users or shares changed (in any order), with the activity. Two
    // members editing different fields of one expense then both keep their change on a shared server. A
    // change of the splits alone still updates the expense (its group id), so that an expense deleted
    // meanwhile fails the whole batch and gets no splits. Returns false, having written nothing, not even the
    // activity, when nothing changed.
    bool updateExpense(const QString& groupId, const Expense& loaded,
                       const std::vector<ExpenseSplit>& loadedSplits, const Expense& edited,
                       const std::vector<ExpenseSplit>& splits, const GroupActivity& activity) const;
    // Removes the expense's items, its splits and the expense itself, and adds the activity.
    void deleteExpense(const QString& groupId, const QString& expenseId, const GroupActivity& activity) const;

    // Adds to the batch a new expense document and its splits (each carrying the new id); returns the id. For
    // writers that store more in the same batch.
    static QString stageNewExpense(WriteBatch& batch, DocumentDatabase& db, const QString& groupId,
                                   const Expense& expense, const std::vector<ExpenseSplit>& splits);

  private:
    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
