#include "features/expenses/expense_writer.h"

#include "features/expenses/firestore_expense_item_repository.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/services/activity_repository.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvel {

namespace {

// Adds one new document per split, each carrying the expense id. The new ids are random but handed out in
// sorted order, so that the splits read back (in id order) in the order they were given.
void setSplits(WriteBatch& batch, const CollectionReference& collection, const QString& expenseId,
               const std::vector<ExpenseSplit>& splits) {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(splits.size()));
    for (std::size_t i = 0; i < splits.size(); ++i) ids.append(DocumentDatabase::generateId());
    ids.sort();
    for (std::size_t i = 0; i < splits.size(); ++i) {
        ExpenseSplit stored = splits[i];
        stored.expenseItemId = expenseId;
        batch.set(collection.doc(ids[static_cast<qsizetype>(i)]), stored.toFirestore());
    }
}

// Every existing document of a collection, removed in the batch.
void removeAll(WriteBatch& batch, const CollectionReference& collection) {
    const QuerySnapshot existing = collection.get();
    for (const DocumentSnapshot& doc : existing.docs) batch.remove(collection.doc(doc.id()));
}

// The update fields of the edit that differ from those of the loaded expense. A cleared optional field
// differs as a delete marker; one that was and stays absent does not.
ValueMap changedFields(const Expense& loaded, const Expense& edited) {
    const ValueMap before = FirestoreExpenseRepository::updateFields(loaded);
    ValueMap changed;
    for (const auto& [field, value] : FirestoreExpenseRepository::updateFields(edited)) {
        const Value* old = before.find(field);
        // Clearing a field the loaded expense never had changes nothing.
        if (!old && value.kind() == Value::Kind::DeleteField) continue;
        if (!old || !(*old == value)) changed.insert(field, value);
    }
    return changed;
}

// Whether the two lists would store the same split documents: the same users with the same shares, in any
// order. Shares are recomputed from typed text, so a difference far below a cent is noise, not an edit.
bool sameSplits(const std::vector<ExpenseSplit>& a, const std::vector<ExpenseSplit>& b) {
    if (a.size() != b.size()) return false;
    using Share = std::pair<QString, double>;
    auto sorted = [](const std::vector<ExpenseSplit>& splits) {
        std::vector<Share> shares;
        shares.reserve(splits.size());
        for (const ExpenseSplit& split : splits) shares.emplace_back(split.userId, split.shareAmount);
        std::sort(shares.begin(), shares.end());
        return shares;
    };
    const std::vector<Share> left = sorted(a);
    const std::vector<Share> right = sorted(b);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].first != right[i].first) return false;
        const double scale = std::max({1.0, std::abs(left[i].second), std::abs(right[i].second)});
        if (!(std::abs(left[i].second - right[i].second) <= 1e-9 * scale)) return false;
    }
    return true;
}

}  // namespace

ExpenseWriter::ExpenseWriter(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<Clock> clock)
    : db_(std::move(db)), clock_(clock ? std::move(clock) : Clock::system()) {}

QString ExpenseWriter::stageNewExpense(WriteBatch& batch, DocumentDatabase& db, const QString& groupId,
                                       const Expense& expense, const std::vector<ExpenseSplit>& splits) {
    const DocumentReference expenseRef =
        db.collection(FirestoreExpenseRepository::expensesPath(groupId)).doc();
    const QString expenseId = expenseRef.id();
    batch.set(expenseRef, expense.toFirestore());
    setSplits(batch, db.collection(FirestoreExpenseSplitRepository::splitsPath(groupId, expenseId)),
              expenseId, splits);
    return expenseId;
}

QString ExpenseWriter::addExpense(const QString& groupId, const Expense& expense,
                                  const std::vector<ExpenseSplit>& splits,
                                  const GroupActivity& activity) const {
    WriteBatch batch = db_->batch();
    const QString expenseId = stageNewExpense(batch, *db_, groupId, expense, splits);
    GroupActivity entry = activity;
    entry.expenseId = expenseId;
    batch.set(db_->collection(ActivityRepository::pathOf(groupId)).doc(), entry.toFirestore());
    batch.commit();
    return expenseId;
}

void ExpenseWriter::updateExpense(const QString& groupId, const Expense& expense,
                                  const std::vector<ExpenseSplit>& splits,
                                  const GroupActivity& activity) const {
    WriteBatch batch = db_->batch();
    // An update of a missing document fails the whole batch: an expense deleted meanwhile gets no splits.
    batch.update(db_->collection(FirestoreExpenseRepository::expensesPath(groupId)).doc(expense.id),
                 FirestoreExpenseRepository::updateFields(expense));
    const CollectionReference splitCollection =
        db_->collection(FirestoreExpenseSplitRepository::splitsPath(groupId, expense.id));
    removeAll(batch, splitCollection);
    setSplits(batch, splitCollection, expense.id, splits);
    batch.set(db_->collection(ActivityRepository::pathOf(groupId)).doc(), activity.toFirestore());
    batch.commit();
}

bool ExpenseWriter::updateExpense(const QString& groupId, const Expense& loaded,
                                  const std::vector<ExpenseSplit>& loadedSplits, const Expense& edited,
                                  const std::vector<ExpenseSplit>& splits,
                                  const GroupActivity& activity) const {
    ValueMap fields = changedFields(loaded, edited);
    const bool splitsChanged = !sameSplits(loadedSplits, splits);
    if (fields.empty() && !splitsChanged) return false;
    // New splits need their expense to still be there: an update fails the whole batch when it is not. The
    // group id it names is the one already stored.
    if (fields.empty()) fields.insert(QStringLiteral("houseId"), edited.houseId);

    WriteBatch batch = db_->batch();
    batch.update(db_->collection(FirestoreExpenseRepository::expensesPath(groupId)).doc(edited.id), fields);
    if (splitsChanged) {
        const CollectionReference splitCollection =
            db_->collection(FirestoreExpenseSplitRepository::splitsPath(groupId, edited.id));
        removeAll(batch, splitCollection);
        setSplits(batch, splitCollection, edited.id, splits);
    }
    batch.set(db_->collection(ActivityRepository::pathOf(groupId)).doc(), activity.toFirestore());
    batch.commit();
    return true;
}

void ExpenseWriter::deleteExpense(const QString& groupId, const QString& expenseId,
                                  const GroupActivity& activity) const {
    WriteBatch batch = db_->batch();
    removeAll(batch, db_->collection(FirestoreExpenseItemRepository::itemsPath(groupId, expenseId)));
    removeAll(batch, db_->collection(FirestoreExpenseSplitRepository::splitsPath(groupId, expenseId)));
    batch.remove(db_->collection(FirestoreExpenseRepository::expensesPath(groupId)).doc(expenseId));
    batch.set(db_->collection(ActivityRepository::pathOf(groupId)).doc(), activity.toFirestore());
    batch.commit();
}

}  // namespace quorvel
