/*
 * Reads an expense's item documents into models and deletes them as a group, both through one path
 * nested under the expense's own. Each call queries the store afresh; nothing is kept between
 * calls.
 */
#include "features/expenses/firestore_expense_item_repository.h"

#include "features/expenses/firestore_expense_repository.h"

namespace quorvel {

FirestoreExpenseItemRepository::FirestoreExpenseItemRepository(std::shared_ptr<DocumentDatabase> db)
    : db_(std::move(db)) {}

// Group "g1" and expense "e7" give "groups/g1/expenses/e7/items".
QString FirestoreExpenseItemRepository::itemsPath(const QString& groupId, const QString& expenseId) {
    return FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/') + expenseId +
           QStringLiteral("/items");
}

std::vector<ExpenseItem> FirestoreExpenseItemRepository::getItemsForExpense(const QString& groupId,
                                                                            const QString& expenseId) const {
    const QuerySnapshot snapshot = db_->collection(itemsPath(groupId, expenseId)).get();
    std::vector<ExpenseItem> items;
    items.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs)
        items.push_back(ExpenseItem::fromFirestore(doc.id(), expenseId, doc.data()));
    return items;
}

void FirestoreExpenseItemRepository::deleteItemsForExpense(const QString& groupId,
                                                           const QString& expenseId) const {
    const CollectionReference collection = db_->collection(itemsPath(groupId, expenseId));
    const QuerySnapshot existing = collection.get();
    // With no items there is nothing to stage, so no empty batch is committed.
    if (existing.empty()) return;
    WriteBatch batch = db_->batch();
    // The loop only stages removals; the commit applies them together. An item added after the
    // read above is not among them and stays.
    for (const DocumentSnapshot& doc : existing.docs) batch.remove(collection.doc(doc.id()));
    batch.commit();
}

}  // namespace quorvel
