#include "features/expenses/firestore_expense_split_repository.h"

#include "features/expenses/firestore_expense_repository.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <future>

namespace quorvel {

namespace {

std::vector<ExpenseSplit> toSplits(const QuerySnapshot& snapshot) {
    std::vector<ExpenseSplit> splits;
    splits.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs) splits.push_back(ExpenseSplit::fromFirestore(doc.id(), doc.data()));
    return splits;
}

// The expense id of a direct split of an expense ({expensesPrefix}{expense}/splits/{split}); empty for any
// other path.
QStringView expenseIdOfSplit(const QString& path, const QString& expensesPrefix) {
    if (!path.startsWith(expensesPrefix)) return {};
    const QStringView rest = QStringView(path).mid(expensesPrefix.size());
    const QLatin1StringView marker("/splits/");
    const qsizetype cut = rest.indexOf(marker);
    if (cut <= 0) return {};
    const QStringView expenseId = rest.left(cut);
    const QStringView splitId = rest.mid(cut + marker.size());
    if (expenseId.contains(QLatin1Char('/')) || splitId.isEmpty() || splitId.contains(QLatin1Char('/'))) return {};
    return expenseId;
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
    // The expense list (which expenses exist, in which order) is read alongside the splits: the two reads are
    // independent and each takes a large share of the time on a big group.
    std::future<QuerySnapshot> expensesRead = std::async(std::launch::async, [db = db_, groupId] {
        return db->collection(FirestoreExpenseRepository::expensesPath(groupId)).get();
    });

    // All the group's splits in one collection-group read, put back in expense order: the same result as one
    // read per expense, without 10,000 round trips on a large group.
    const QuerySnapshot splits =
        db_->collectionGroup(QStringLiteral("splits")).withinDocument(QStringLiteral("groups/") + groupId).get();
    const QuerySnapshot expenses = expensesRead.get();
    if (expenses.empty()) return {};

    QHash<QStringView, std::vector<ExpenseSplit>> byExpense;
    byExpense.reserve(static_cast<qsizetype>(expenses.size()));
    const QString expensesPrefix = FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/');
    for (const DocumentSnapshot& doc : splits.docs) {
        const QStringView expenseId = expenseIdOfSplit(doc.path(), expensesPrefix);
        if (!expenseId.isEmpty()) byExpense[expenseId].push_back(ExpenseSplit::fromFirestore(doc.id(), doc.data()));
    }

    std::vector<ExpenseSplit> all;
    all.reserve(splits.size());
    for (const DocumentSnapshot& expense : expenses.docs) {
        auto found = byExpense.find(QStringView(expense.id()));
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
