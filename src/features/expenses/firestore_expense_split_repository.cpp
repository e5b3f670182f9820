#include "features/expenses/firestore_expense_split_repository.h"

#include "features/expenses/firestore_expense_repository.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <numeric>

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
    const std::size_t count = expenses.size();
    if (count == 0) return {};

    // One read per expense, spread over a few workers that each take a contiguous run of expenses; a task per
    // expense would spend more on scheduling than on reading.
    const std::size_t workers =
        std::clamp<std::size_t>(static_cast<std::size_t>(QThread::idealThreadCount()), 1, std::min<std::size_t>(count, 8));
    std::vector<std::vector<ExpenseSplit>> perExpense(count);
    std::vector<std::size_t> runs(workers);
    std::iota(runs.begin(), runs.end(), std::size_t{0});
    QtConcurrent::blockingMap(runs, [&](std::size_t run) {
        const std::size_t begin = count * run / workers;
        const std::size_t end = count * (run + 1) / workers;
        for (std::size_t i = begin; i < end; ++i) {
            perExpense[i] = getSplitsForExpense(groupId, expenses.docs[i].id());
        }
    });

    std::vector<ExpenseSplit> all;
    all.reserve(std::accumulate(perExpense.begin(), perExpense.end(), std::size_t{0},
                                [](std::size_t sum, const auto& splits) { return sum + splits.size(); }));
    for (auto& splits : perExpense) std::move(splits.begin(), splits.end(), std::back_inserter(all));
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
