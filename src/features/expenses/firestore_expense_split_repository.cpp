#include "features/expenses/firestore_expense_split_repository.h"

#include "features/expenses/firestore_expense_repository.h"

#include <QThread>

#include <algorithm>
#include <exception>
#include <thread>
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

    // One read per expense, spread over a few threads that each take a contiguous run of expenses; a task per
    // expense would spend more on scheduling than on reading. Reads also wait on the file, so there are a few
    // more threads than cores.
    const std::size_t workers = std::min<std::size_t>(
        count, std::clamp<std::size_t>(2 * static_cast<std::size_t>(QThread::idealThreadCount()), 4, 8));
    std::vector<std::vector<ExpenseSplit>> perExpense(count);
    std::vector<std::exception_ptr> failures(workers);
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t run = 0; run < workers; ++run) {
            threads.emplace_back([&, run] {
                try {
                    for (std::size_t i = count * run / workers; i < count * (run + 1) / workers; ++i) {
                        perExpense[i] = getSplitsForExpense(groupId, expenses.docs[i].id());
                    }
                } catch (...) {
                    failures[run] = std::current_exception();
                }
            });
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }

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
