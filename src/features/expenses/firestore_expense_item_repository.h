#pragma once

#include "shared/models/expense_item.h"
#include "shared/store/document_database.h"

#include <QString>

#include <memory>
#include <vector>

namespace quorvel {

// Reads and deletes the items of an expense ("groups"/{groupId}/"expenses"/{expenseId}/"items"), which
// are written outside the program. Synchronous; store errors reach the caller.
class FirestoreExpenseItemRepository {
  public:
    explicit FirestoreExpenseItemRepository(std::shared_ptr<DocumentDatabase> db);

    // Each item carries the given expense id.
    std::vector<ExpenseItem> getItemsForExpense(const QString& groupId, const QString& expenseId) const;
    // All items of the expense, in one batch.
    void deleteItemsForExpense(const QString& groupId, const QString& expenseId) const;

    static QString itemsPath(const QString& groupId, const QString& expenseId);

  private:
    std::shared_ptr<DocumentDatabase> db_;
};

}  // namespace quorvel
