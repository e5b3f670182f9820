#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/store/document_database.h"

#include <QString>

#include <memory>
#include <vector>

namespace quorvel {

// Reads and replaces the splits of expenses ("groups"/{groupId}/"expenses"/{expenseId}/"splits").
// Synchronous; run it off the UI thread. Store errors reach the caller.
class FirestoreExpenseSplitRepository {
  public:
    explicit FirestoreExpenseSplitRepository(std::shared_ptr<DocumentDatabase> db);

    // In the order the database returns them.
    std::vector<ExpenseSplit> getSplitsForExpense(const QString& groupId, const QString& expenseId) const;
    // Every split of the group: the splits of each expense, concatenated in the order the expenses are read.
    // Read with one collection-group query rather than one query per expense.
    std::vector<ExpenseSplit> getSplitsForGroup(const QString& groupId) const;
    // A group's splits as one collection-group read returns them, in path order: runs of neighbouring splits
    // that share the expense their path puts them under.
    struct GroupSplits {
        struct Run {
            QString expenseId;
            std::size_t begin = 0;
            std::size_t end = 0;
        };
        std::vector<ExpenseSplit> splits;
        std::vector<Run> runs;
    };
    // The read part of getSplitsForGroup(), for callers that read the expenses themselves at the same time.
    GroupSplits readGroupSplits(const QString& groupId) const;
    // getSplitsForGroup()'s result from its two reads: the splits of the given expenses, those of each
    // expense together, expenses in id order (the order a plain read of the collection returns them).
    static std::vector<ExpenseSplit> inExpenseOrder(GroupSplits splits, const std::vector<Expense>& expenses);
    // Replaces the expense's splits in one batch: the existing ones are deleted and one new document is
    // written per given split. On failure the previous splits stay.
    void setSplits(const QString& groupId, const QString& expenseId,
                   const std::vector<ExpenseSplit>& splits) const;
    void deleteSplitsForExpense(const QString& groupId, const QString& expenseId) const;

    static QString splitsPath(const QString& groupId, const QString& expenseId);

    // The splits of the expenses with these ids (in any order, quickest in id order), expenses in id order.
    static std::vector<ExpenseSplit> orderedByExpense(GroupSplits splits,
                                                      const std::vector<QString>& expenseIds);

  private:
    std::shared_ptr<DocumentDatabase> db_;
};

}  // namespace quorvel
