#pragma once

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
    // Replaces the expense's splits in one batch: the existing ones are deleted and one new document is
    // written per given split. On failure the previous splits stay.
    void setSplits(const QString& groupId, const QString& expenseId, const std::vector<ExpenseSplit>& splits) const;
    void deleteSplitsForExpense(const QString& groupId, const QString& expenseId) const;

    static QString splitsPath(const QString& groupId, const QString& expenseId);

private:
    std::shared_ptr<DocumentDatabase> db_;
};

}  // namespace quorvel
