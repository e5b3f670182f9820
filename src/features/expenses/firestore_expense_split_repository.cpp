#include "features/expenses/firestore_expense_split_repository.h"

#include "features/expenses/firestore_expense_repository.h"

#include <QSet>
#include <QStringView>

#include <algorithm>
#include <future>

namespace quorvel {

namespace {

// A document's id, the last segment of its path, cut out directly: DocumentSnapshot::id() splits the whole
// path.
QString idOf(const DocumentSnapshot& doc) {
    return doc.path().mid(doc.path().lastIndexOf(QLatin1Char('/')) + 1);
}

std::vector<ExpenseSplit> toSplits(const QuerySnapshot& snapshot) {
    std::vector<ExpenseSplit> splits;
    splits.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs)
        splits.push_back(ExpenseSplit::fromFirestore(idOf(doc), doc.data()));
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
    if (expenseId.contains(QLatin1Char('/')) || splitId.isEmpty() || splitId.contains(QLatin1Char('/')))
        return {};
    return expenseId;
}

// Code point order, the order the store returns ids in: UTF-16 order, except that surrogates (code points
// above U+FFFF) sort after every other unit.
bool codePointLess(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y) continue;
        if (x >= 0xD800 && y >= 0xD800) {
            x = static_cast<char16_t>(x >= 0xE000 ? x - 0x800 : x + 0x2000);
            y = static_cast<char16_t>(y >= 0xE000 ? y - 0x800 : y + 0x2000);
        }
        return x < y;
    }
    return a.size() < b.size();
}

// The runs whose expense is among the ids (splits whose expense no longer exists are left out), in expense id
// order. Path order is id order unless an id holds a character that sorts below '/'.
std::vector<FirestoreExpenseSplitRepository::GroupSplits::Run> knownRunsInIdOrder(
    std::vector<FirestoreExpenseSplitRepository::GroupSplits::Run> runs, const std::vector<QString>& ids) {
    using Run = FirestoreExpenseSplitRepository::GroupSplits::Run;
    auto runLess = [](const Run& a, const Run& b) { return codePointLess(a.expenseId, b.expenseId); };
    auto idLess = [](const QString& a, const QString& b) { return codePointLess(a, b); };
    const bool runsInOrder = std::is_sorted(runs.begin(), runs.end(), runLess);
    std::vector<Run> known;
    known.reserve(runs.size());
    if (runsInOrder && std::is_sorted(ids.begin(), ids.end(), idLess)) {
        // Both in order: one walk along the two lists, without a set of the ids.
        auto id = ids.begin();
        for (Run& run : runs) {
            // Usually the id in hand is the run's own: equality is the cheaper test, so it goes first.
            while (id != ids.end() && *id != run.expenseId && codePointLess(*id, run.expenseId)) ++id;
            if (id != ids.end() && *id == run.expenseId) known.push_back(std::move(run));
        }
        return known;
    }
    QSet<QStringView> set;
    set.reserve(static_cast<qsizetype>(ids.size()));
    for (const QString& id : ids) set.insert(QStringView(id));
    for (Run& run : runs) {
        if (set.contains(QStringView(run.expenseId))) known.push_back(std::move(run));
    }
    if (!runsInOrder) std::stable_sort(known.begin(), known.end(), runLess);
    return known;
}

}  // namespace

FirestoreExpenseSplitRepository::FirestoreExpenseSplitRepository(std::shared_ptr<DocumentDatabase> db)
    : db_(std::move(db)) {}

QString FirestoreExpenseSplitRepository::splitsPath(const QString& groupId, const QString& expenseId) {
    return FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/') + expenseId +
           QStringLiteral("/splits");
}

std::vector<ExpenseSplit> FirestoreExpenseSplitRepository::getSplitsForExpense(
    const QString& groupId, const QString& expenseId) const {
    return toSplits(db_->collection(splitsPath(groupId, expenseId)).get());
}

std::vector<ExpenseSplit> FirestoreExpenseSplitRepository::getSplitsForGroup(const QString& groupId) const {
    // The expense list (which expenses exist) is read alongside the splits: the two reads are independent and
    // each takes a large share of the time on a big group.
    std::future<QuerySnapshot> expensesRead = std::async(std::launch::async, [db = db_, groupId] {
        return db->collection(FirestoreExpenseRepository::expensesPath(groupId)).get();
    });
    GroupSplits splits = readGroupSplits(groupId);
    const QuerySnapshot expenses = expensesRead.get();
    std::vector<QString> ids;
    ids.reserve(expenses.size());
    for (const DocumentSnapshot& expense : expenses.docs) ids.push_back(idOf(expense));
    return orderedByExpense(std::move(splits), ids);
}

FirestoreExpenseSplitRepository::GroupSplits FirestoreExpenseSplitRepository::readGroupSplits(
    const QString& groupId) const {
    // All the group's splits in one collection-group read: the same rows as one read per expense, without
    // 20,000 round trips on a large group. Only the expenses' part of the group is read, not its payments and
    // activity entries, which on a busy group outnumber the splits.
    const QuerySnapshot snapshot = db_->collectionGroup(QStringLiteral("splits"))
                                       .withinCollection(FirestoreExpenseRepository::expensesPath(groupId))
                                       .get();
    GroupSplits result;
    result.splits.reserve(snapshot.size());
    const QString expensesPrefix = FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/');
    for (const DocumentSnapshot& doc : snapshot.docs) {
        const QStringView expenseId = expenseIdOfSplit(doc.path(), expensesPrefix);
        if (expenseId.isEmpty()) continue;
        // The splits of one expense are neighbours in path order, so each expense id is made once.
        if (result.runs.empty() || result.runs.back().expenseId != expenseId) {
            result.runs.push_back({expenseId.toString(), result.splits.size(), result.splits.size()});
        }
        result.splits.push_back(ExpenseSplit::fromFirestore(idOf(doc), doc.data()));
        result.runs.back().end = result.splits.size();
    }
    return result;
}

std::vector<ExpenseSplit> FirestoreExpenseSplitRepository::inExpenseOrder(
    GroupSplits splits, const std::vector<Expense>& expenses) {
    std::vector<QString> ids;
    ids.reserve(expenses.size());
    for (const Expense& expense : expenses) ids.push_back(expense.id);
    return orderedByExpense(std::move(splits), ids);
}

std::vector<ExpenseSplit> FirestoreExpenseSplitRepository::orderedByExpense(
    GroupSplits splits, const std::vector<QString>& expenseIds) {
    if (expenseIds.empty() || splits.runs.empty()) return {};
    const std::size_t runCount = splits.runs.size();
    const std::vector<GroupSplits::Run> runs = knownRunsInIdOrder(std::move(splits.runs), expenseIds);
    if (runs.size() == runCount) {
        // The usual case: every split kept and already in order, when the runs are the whole list in turn.
        std::size_t next = 0;
        for (const GroupSplits::Run& run : runs)
            next = run.begin == next ? run.end : splits.splits.size() + 1;
        if (next == splits.splits.size()) return std::move(splits.splits);
    }

    std::vector<ExpenseSplit> all;
    all.reserve(splits.splits.size());
    for (const GroupSplits::Run& run : runs) {
        std::move(splits.splits.begin() + static_cast<std::ptrdiff_t>(run.begin),
                  splits.splits.begin() + static_cast<std::ptrdiff_t>(run.end), std::back_inserter(all));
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

void FirestoreExpenseSplitRepository::deleteSplitsForExpense(const QString& groupId,
                                                             const QString& expenseId) const {
    const CollectionReference collection = db_->collection(splitsPath(groupId, expenseId));
    const QuerySnapshot existing = collection.get();
    if (existing.empty()) return;
    WriteBatch batch = db_->batch();
    for (const DocumentSnapshot& doc : existing.docs) batch.remove(collection.doc(doc.id()));
    batch.commit();
}

}  // namespace quorvel
