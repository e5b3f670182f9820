#include "features/groups/group_detail_file_reads.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/store/document_codec.h"
#include "shared/store/sqlite_document_store.h"

#include <QDebug>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>

namespace quorvel {

namespace {

QString textOf(QByteArrayView utf8) { return QString::fromUtf8(utf8); }

// The expense id of a split collection directly below an expense ("<expenses>/<id>/splits"); empty otherwise.
QByteArrayView splitParentExpenseId(QByteArrayView parent, QByteArrayView expenses) {
    constexpr QByteArrayView kSplits("/splits");
    if (parent.size() <= expenses.size() + 1 + kSplits.size() || !parent.startsWith(expenses) ||
        parent[expenses.size()] != '/' || !parent.endsWith(kSplits)) {
        return {};
    }
    const QByteArrayView id =
        parent.sliced(expenses.size() + 1, parent.size() - expenses.size() - 1 - kSplits.size());
    return id.contains('/') ? QByteArrayView() : id;
}

// The records of one part of the scan, in row order.
class ExpenseTreePart {
  public:
    using Run = FirestoreExpenseSplitRepository::GroupSplits::Run;

    ExpenseTreePart(QByteArrayView collection, const Clock& clock) : collection_(collection), clock_(clock) {}

    void read(const SqliteDocumentStore::StoredRow& row) {
        const bool isExpense = row.parent == collection_;
        const QByteArrayView expenseId =
            isExpense ? QByteArrayView() : splitParentExpenseId(row.parent, collection_);
        if (!isExpense && expenseId.isEmpty()) return;
        try {
            DocumentCodec::pick(row.bytes, row.size,
                                isExpense ? Expense::storedFields() : ExpenseSplit::storedFields(),
                                isExpense ? expenseFields_ : splitFields_);
        } catch (const StoreError& error) {
            qWarning().noquote() << "SqliteDocumentStore: skipping"
                                 << textOf(row.parent) + QLatin1Char('/') + textOf(row.id) << error.message();
            return;
        }
        if (isExpense) {
            // An ordered read leaves out documents without the order field.
            if (!expenseFields_.has(Expense::kExpenseDateField)) return;
            dates.push_back(expenseFields_[Expense::kExpenseDateField]);
            // The record takes the picked texts over; the next pick starts the fields afresh.
            expenses.push_back(Expense::fromFields(textOf(row.id), std::move(expenseFields_), clock_));
            return;
        }
        if (runs.empty() || QByteArrayView(lastExpenseId_) != expenseId) {
            runs.push_back({textOf(expenseId), splits.size(), splits.size()});
            lastExpenseId_.assign(expenseId.data(), static_cast<std::size_t>(expenseId.size()));
        }
        splits.push_back(ExpenseSplit::fromFields(textOf(row.id), std::move(splitFields_)));
        runs.back().end = splits.size();
    }

    std::vector<Expense> expenses;
    std::vector<Value> dates;  // each expense's stored "expenseDate", the list's order
    std::vector<ExpenseSplit> splits;
    std::vector<Run> runs;

  private:
    QByteArrayView collection_;
    const Clock& clock_;
    PickedFields expenseFields_{Expense::storedFields()};
    PickedFields splitFields_{ExpenseSplit::storedFields()};
    std::string lastExpenseId_;
};

using ExpenseTreeParts = std::map<std::size_t, ExpenseTreePart>;

// Records in row order with their stored dates, newest date first; equal dates by row descending, which is
// path descending, as an ordered query gives them. Each record is moved once, straight into its place;
// positions, when given, receives each one's place, by row.
template <typename Record>
std::vector<Record> newestFirst(const std::vector<std::pair<const Value*, Record*>>& rows,
                                std::vector<int>* positions = nullptr) {
    struct Place {
        const Value* date;
        qint64 micros;    // the date's, when every date is a timestamp
        std::size_t row;
        Record* record;
    };
    std::vector<Place> places;
    places.reserve(rows.size());
    bool allTimestamps = true;
    for (const auto& [date, record] : rows) {
        const std::optional<Timestamp> stamp = date->toTimestamp();
        allTimestamps = allTimestamps && stamp.has_value();
        places.push_back({date, stamp ? stamp->micros : 0, places.size(), record});
    }
    std::sort(places.begin(), places.end(), [allTimestamps](const Place& a, const Place& b) {
        // Timestamps alone compare by their microseconds, as compareValues() does.
        const int c =
            allTimestamps ? (a.micros > b.micros) - (a.micros < b.micros) : compareValues(*a.date, *b.date);
        return c != 0 ? c > 0 : a.row > b.row;
    });
    std::vector<Record> ordered;
    ordered.reserve(places.size());
    if (positions) positions->assign(places.size(), 0);
    for (const Place& place : places) {
        if (positions) (*positions)[place.row] = static_cast<int>(ordered.size());
        ordered.push_back(std::move(*place.record));
    }
    return ordered;
}

// The expenses of all parts, newest date first (see newestFirst).
std::vector<Expense> inDateOrder(ExpenseTreeParts& parts, std::vector<int>& positions) {
    std::vector<std::pair<const Value*, Expense*>> rows;
    for (auto& [index, part] : parts) {
        for (std::size_t i = 0; i < part.expenses.size(); ++i) rows.emplace_back(&part.dates[i], &part.expenses[i]);
    }
    return newestFirst(rows, &positions);
}

// The splits of all parts in row order, as one list of runs.
FirestoreExpenseSplitRepository::GroupSplits joinedSplits(ExpenseTreeParts& parts) {
    FirestoreExpenseSplitRepository::GroupSplits joined;
    std::size_t splitCount = 0;
    for (const auto& [index, part] : parts) splitCount += part.splits.size();
    joined.splits.reserve(splitCount);
    for (auto& [index, part] : parts) {
        const std::size_t offset = joined.splits.size();
        std::move(part.splits.begin(), part.splits.end(), std::back_inserter(joined.splits));
        for (ExpenseTreePart::Run& run : part.runs) {
            std::vector<ExpenseTreePart::Run>& runs = joined.runs;
            // One expense's splits may be cut between two parts.
            if (!runs.empty() && runs.back().expenseId == run.expenseId && runs.back().end == run.begin + offset) {
                runs.back().end = run.end + offset;
            } else {
                runs.push_back({std::move(run.expenseId), run.begin + offset, run.end + offset});
            }
        }
    }
    return joined;
}

}  // namespace

std::optional<GroupDetailFileReads::ExpenseTree> GroupDetailFileReads::readExpenseTree(DocumentDatabase& db,
                                                                                       const QString& groupId,
                                                                                       const Clock& clock) {
    auto* store = dynamic_cast<SqliteDocumentStore*>(&db);
    if (!store) return std::nullopt;
    const QString expensesPath = FirestoreExpenseRepository::expensesPath(groupId);
    const QByteArray collection = expensesPath.toUtf8();
    std::mutex partsMutex;
    ExpenseTreeParts parts;  // a map keeps each part where it is while others are added
    store->readCollectionTree(expensesPath, [&](std::size_t index) -> SqliteDocumentStore::RowReader {
        ExpenseTreePart* part = nullptr;
        {
            std::lock_guard lock(partsMutex);
            part = &parts.try_emplace(index, QByteArrayView(collection), clock).first->second;
        }
        return [part](const SqliteDocumentStore::StoredRow& row) { part->read(row); };
    });

    // The splits are joined and matched to their expenses on another thread while the expenses are put in
    // date order on this one.
    std::vector<QString> expenseIds;  // in row order, which is id order
    for (const auto& [index, part] : parts) {
        for (const Expense& expense : part.expenses) expenseIds.push_back(expense.id);
    }
    std::vector<int> splitExpenseIds;  // each split's expense, by position among expenseIds
    auto splits = std::async(std::launch::async, [&parts, &expenseIds, &splitExpenseIds] {
        return FirestoreExpenseSplitRepository::orderedByExpense(joinedSplits(parts), expenseIds, &splitExpenseIds);
    });
    ExpenseTree tree;
    std::vector<int> positions;  // each expense's place in the list, by row
    tree.expenses = inDateOrder(parts, positions);
    tree.splits = splits.get();
    tree.splitExpenses = std::move(splitExpenseIds);
    for (int& expense : tree.splitExpenses) expense = positions[static_cast<std::size_t>(expense)];
    return tree;
}

std::optional<std::vector<Payment>> GroupDetailFileReads::readPayments(DocumentDatabase& db, const QString& groupId,
                                                                      const Clock& clock) {
    auto* store = dynamic_cast<SqliteDocumentStore*>(&db);
    if (!store) return std::nullopt;
    std::vector<Payment> payments;
    std::vector<Value> dates;
    PickedFields fields(Payment::storedFields());
    store->readCollection(FirestorePaymentRepository::paymentsPath(groupId), [&](const SqliteDocumentStore::StoredRow& row) {
        try {
            DocumentCodec::pick(row.bytes, row.size, Payment::storedFields(), fields);
        } catch (const StoreError& error) {
            qWarning().noquote() << "SqliteDocumentStore: skipping" << textOf(row.parent) + QLatin1Char('/') + textOf(row.id)
                                 << error.message();
            return;
        }
        if (!fields.has(Payment::kDateField)) return;
        dates.push_back(fields[Payment::kDateField]);
        payments.push_back(Payment::fromFields(textOf(row.id), std::move(fields), clock));
    });
    std::vector<std::pair<const Value*, Payment*>> rows;
    rows.reserve(payments.size());
    for (std::size_t i = 0; i < payments.size(); ++i) rows.emplace_back(&dates[i], &payments[i]);
    return newestFirst(rows);
}

}  // namespace quorvel
