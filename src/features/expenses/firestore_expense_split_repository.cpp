#include "features/expenses/firestore_expense_split_repository.h"

#include "features/expenses/firestore_expense_repository.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace quorvel {

namespace {

std::vector<ExpenseSplit> toSplits(const QuerySnapshot& snapshot) {
    std::vector<ExpenseSplit> splits;
    splits.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs) splits.push_back(ExpenseSplit::fromFirestore(doc.id(), doc.data()));
    return splits;
}

}  // namespace

FirestoreExpenseSplitRepository::FirestoreExpenseSplitRepository(std::shared_ptr<DocumentDatabase> db)
    : db_(std::move(db)) {}

QString FirestoreExpenseSplitRepository::splitsPath(const QString& groupId, const QString& expenseId) {
    return FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/') + expenseId + QStringLiteral("/splits");
}

std::vector<ExpenseSplit> FirestoreExpenseSplitRepository::getSplitsForExpense(const QString& groupId,
                                                                               const QString& expenseId) const {
    return toSplits(db_->collection(splitsPath(groupId, expenseId)).get());
}

std::vector<ExpenseSplit> FirestoreExpenseSplitRepository::getSplitsForGroup(const QString& groupId) const {
    const QuerySnapshot expenses = db_->collection(FirestoreExpenseRepository::expensesPath(groupId)).get();
    if (expenses.empty()) return {};

    // All the group's splits in one collection-group read, put back in expense order: the same result as one
    // read per expense, without 10,000 round trips on a large group.
    const QuerySnapshot splits =
        db_->collectionGroup(QStringLiteral("splits")).withinDocument(QStringLiteral("groups/") + groupId).get();
    QHash<QString, std::vector<ExpenseSplit>> byExpense;
    const QString expensesPrefix = FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/');
    for (const DocumentSnapshot& doc : splits.docs) {
        // Only direct splits of an expense: groups/{g}/expenses/{e}/splits/{id}.
        if (!doc.path().startsWith(expensesPrefix)) continue;
        const QStringList rest = doc.path().mid(expensesPrefix.size()).split(QLatin1Char('/'));
        if (rest.size() != 3) continue;
        byExpense[rest[0]].push_back(ExpenseSplit::fromFirestore(doc.id(), doc.data()));
    }

    std::vector<ExpenseSplit> all;
    all.reserve(splits.size());
    for (const DocumentSnapshot& expense : expenses.docs) {
        auto found = byExpense.find(expense.id());
        if (found == byExpense.end()) continue;
        std::move(found->begin(), found->end(), std::back_inserter(all));
    }
    return all;
}

void FirestoreExpenseSplitRepository::setSplits(const QString& groupId, const QString& expenseId,
                                                const std::vector<ExpenseSplit>& splits) const {
    const CollectionReference collection = db_->collection(splitsPath(groupId, expenseId));
    const QuerySnapshot existing = collection.get();
    WriteBatch batch = db_->batch();
    for (const DocumentSnapshot& doc : existing.docs) batch.remove(collection.doc(doc.id()));
    for (const ExpenseSplit& split : splits) batch.set(collection.doc(), split.toFirestore());
    batch.commit();
}

void FirestoreExpenseSplitRepository::deleteSplitsForExpense(const QString& groupId, const QString& expenseId) const {
    const CollectionReference collection = db_->collection(splitsPath(groupId, expenseId));
    const QuerySnapshot existing = collection.get();
    if (existing.empty()) return;
    WriteBatch batch = db_->batch();
    for (const DocumentSnapshot& doc : existing.docs) batch.remove(collection.doc(doc.id()));
    batch.commit();
}

}  // namespace quorvel
