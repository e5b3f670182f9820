#include "features/groups/detail/group_detail_file_reads.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/store/document_codec.h"

#include <QDebug>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The rows of records by their stored dates, newest first; equal dates by row descending, which is path
// descending, as an ordered query gives them.
std::vector<std::size_t> newestFirst(const std::vector<Value>& dates) {
    struct Place {
        qint64 micros;  // the date's, when every date is a timestamp
        std::size_t row;
    };
    std::vector<Place> places;
    places.reserve(dates.size());
    bool allTimestamps = true;
    for (const Value& date : dates) {
        const std::optional<Timestamp> stamp = date.toTimestamp();
        allTimestamps = allTimestamps && stamp.has_value();
        places.push_back({stamp ? stamp->micros : 0, places.size()});
    }
    std::sort(places.begin(), places.end(), [allTimestamps, &dates](const Place& a, const Place& b) {
        // Timestamps alone compare by their microseconds, as compareValues() does.
        const int c = allTimestamps ? (a.micros > b.micros) - (a.micros < b.micros)
                                    : compareValues(dates[a.row], dates[b.row]);
        return c != 0 ? c > 0 : a.row > b.row;
    });
    std::vector<std::size_t> rows;
    rows.reserve(places.size());
    for (const Place& place : places) rows.push_back(place.row);
    return rows;
}

// Asks for a record's memory ahead of its use.
template <typename Record>
void prefetch(const Record& record) {
    const char* bytes = reinterpret_cast<const char*>(&record);
    for (std::size_t offset = 0; offset < sizeof(Record); offset += 64) __builtin_prefetch(bytes + offset);
}

// Puts the record of row order[k] at k, in place: each record moves once, plus once per cycle, and no second
// list of records is made.
template <typename Record>
void arrange(std::vector<Record>& records, const std::vector<std::size_t>& order) {
    std::vector<bool> placed(records.size(), false);
    for (std::size_t start = 0; start < records.size(); ++start) {
        if (placed[start] || order[start] == start) continue;
        Record held = std::move(records[start]);
        for (std::size_t at = start;;) {
            placed[at] = true;
            const std::size_t from = order[at];
            // The walk jumps about a list larger than the caches: the record two steps on is fetched now.
            prefetch(records[order[order[from]]]);
            if (from == start) {
                records[at] = std::move(held);
                break;
            }
            records[at] = std::move(records[from]);
            at = from;
        }
    }
}

std::string_view viewOf(QByteArrayView bytes) {
    return {bytes.data(), static_cast<std::size_t>(bytes.size())};
}

// The records of one part of the scan, in row order, with the ids as stored for matching splits to expenses.
class ExpenseTreePart {
  public:
    // One expense's splits, neighbours in the part; its expense id at [idStart, idEnd) of runIds.
    struct Run {
        std::size_t idStart = 0;
        std::size_t idEnd = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    ExpenseTreePart(QByteArrayView collection, const Clock& clock) : collection_(collection), clock_(clock) {}

    void read(const DocumentDatabase::StoredRow& row) {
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
            keepExpense(row.id);
        } else {
            keepSplit(row.id, expenseId);
        }
    }

    std::string_view expenseId(std::size_t index) const {
        const std::size_t start = index == 0 ? 0 : expenseIdEnds[index - 1];
        return std::string_view(expenseIds).substr(start, expenseIdEnds[index] - start);
    }
    std::string_view runId(const Run& run) const {
        return std::string_view(runIds).substr(run.idStart, run.idEnd - run.idStart);
    }

    // Puts the expenses in date order (see newestFirst); expenseId() still goes by row.
    void sortExpenses() {
        dateOrder = newestFirst(dates);
        arrange(expenses, dateOrder);
    }

    std::vector<Expense> expenses;
    std::vector<Value> dates;            // each expense's stored "expenseDate", by row
    std::vector<std::size_t> dateOrder;  // once sorted, the row of each expense in its place; else empty
    std::vector<ExpenseSplit> splits;
    std::vector<Run> runs;

  private:
    void keepExpense(QByteArrayView id) {
        // An ordered read leaves out documents without the order field.
        if (!expenseFields_.has(Expense::kExpenseDateField)) return;
        dates.push_back(expenseFields_[Expense::kExpenseDateField]);
        expenseIds.append(viewOf(id));
        expenseIdEnds.push_back(expenseIds.size());
        // The record takes the picked texts over; the next pick starts the fields afresh.
        expenses.push_back(Expense::fromFields(textOf(id), std::move(expenseFields_), clock_));
    }
    void keepSplit(QByteArrayView id, QByteArrayView expenseId) {
        if (runs.empty() || runId(runs.back()) != viewOf(expenseId)) {
            const std::size_t start = runIds.size();
            runIds.append(viewOf(expenseId));
            runs.push_back({start, runIds.size(), splits.size(), splits.size()});
        }
        splits.push_back(ExpenseSplit::fromFields(textOf(id), std::move(splitFields_)));
        runs.back().end = splits.size();
    }

    QByteArrayView collection_;
    const Clock& clock_;
    PickedFields expenseFields_{Expense::storedFields()};
    PickedFields splitFields_{ExpenseSplit::storedFields()};
    std::string expenseIds;  // the kept expenses' ids, one after the other
    std::vector<std::size_t> expenseIdEnds;
    std::string runIds;
};

using ExpenseTreeParts = std::map<std::size_t, ExpenseTreePart>;

// Moves the items to the end of the list; into an empty list, the whole list is taken over. The first part
// of the scan with any usually has room for the rest, so nothing is copied to a new list.
template <typename Item>
void appendTo(std::vector<Item>& list, std::vector<Item>& items) {
    if (list.empty()) {
        list = std::move(items);
    } else {
        std::move(items.begin(), items.end(), std::back_inserter(list));
    }
}

// Finds an expense's row by its id as stored. The rows are in id order, and so are the runs of splits as a
// rule, so one walk along the rows finds them; a run out of that order (an id holding a character that sorts
// below '/') or of an expense that is gone is looked up by id.
class ExpenseRows {
  public:
    explicit ExpenseRows(const std::vector<std::string_view>& ids) : ids_(ids) {}

    // -1 when no expense has the id.
    int find(std::string_view id) {
        while (next_ < ids_.size() && ids_[next_] < id) ++next_;
        if (next_ < ids_.size() && ids_[next_] == id) return static_cast<int>(next_);
        if (byId_.empty()) {
            byId_.reserve(ids_.size());
            for (std::size_t row = 0; row < ids_.size(); ++row)
                byId_.emplace(ids_[row], static_cast<int>(row));
        }
        const auto found = byId_.find(id);
        return found == byId_.end() ? -1 : found->second;
    }

  private:
    const std::vector<std::string_view>& ids_;
    std::size_t next_ = 0;
    std::unordered_map<std::string_view, int> byId_;
};

// The splits of the expenses read, those of each expense together and in the expenses' row order, as
// orderedByExpense() gives them, with each split's expense by row.
struct MatchedSplits {
    std::vector<ExpenseSplit> splits;
    std::vector<int> expenseRows;
};

MatchedSplits matchedSplits(ExpenseTreeParts& parts, const std::vector<std::string_view>& expenseIds) {
    struct KnownRun {
        ExpenseTreePart* part;
        const ExpenseTreePart::Run* run;
        int expense;
    };
    std::vector<KnownRun> known;
    ExpenseRows rows(expenseIds);
    std::size_t splitCount = 0;
    bool allKnown = true;
    bool inOrder = true;
    for (auto& [index, part] : parts) {
        splitCount += part.splits.size();
        for (const ExpenseTreePart::Run& run : part.runs) {
            const int expense = rows.find(part.runId(run));
            allKnown = allKnown && expense >= 0;
            if (expense < 0) continue;
            inOrder = inOrder && (known.empty() || known.back().expense <= expense);
            known.push_back({&part, &run, expense});
        }
    }
    // One expense's runs keep their order among themselves.
    if (!inOrder) {
        std::stable_sort(known.begin(), known.end(),
                         [](const KnownRun& a, const KnownRun& b) { return a.expense < b.expense; });
    }
    MatchedSplits matched;
    matched.expenseRows.reserve(splitCount);
    for (const KnownRun& each : known) {
        matched.expenseRows.insert(matched.expenseRows.end(), each.run->end - each.run->begin, each.expense);
    }
    if (allKnown && inOrder) {
        // The usual case: every split is kept where it is, so the parts' lists are only put end to end.
        for (auto& [index, part] : parts) appendTo(matched.splits, part.splits);
        return matched;
    }
    matched.splits.reserve(matched.expenseRows.size());
    for (const KnownRun& each : known) {
        auto& splits = each.part->splits;
        std::move(splits.begin() + static_cast<std::ptrdiff_t>(each.run->begin),
                  splits.begin() + static_cast<std::ptrdiff_t>(each.run->end),
                  std::back_inserter(matched.splits));
    }
    return matched;
}

}  // namespace

GroupDetailFileReads::ExpenseTree GroupDetailFileReads::readExpenseTree(DocumentDatabase& db,
                                                                        const QString& groupId,
                                                                        const Clock& clock) {
    const QString expensesPath = FirestoreExpenseRepository::expensesPath(groupId);
    const QByteArray collection = expensesPath.toUtf8();
    std::mutex partsMutex;
    ExpenseTreeParts parts;  // a map keeps each part where it is while others are added
    auto partOf = [&](std::size_t index) -> ExpenseTreePart& {
        std::lock_guard lock(partsMutex);
        return parts.try_emplace(index, QByteArrayView(collection), clock).first->second;
    };
    db.readCollectionTree(
        expensesPath,
        [&](std::size_t index) -> DocumentDatabase::RowReader {
            ExpenseTreePart* part = &partOf(index);
            return [part](const DocumentDatabase::StoredRow& row) { part->read(row); };
        },
        // The expenses are put in date order as soon as they are read, while the other thread still reads
        // splits.
        [&](std::size_t index) {
            if (index == 0) partOf(0).sortExpenses();
        });

    // The first part is the collection's own documents, so it holds every expense.
    ExpenseTreePart& first = partOf(0);
    if (first.dateOrder.size() != first.expenses.size()) first.sortExpenses();
    std::vector<std::string_view> expenseIds;  // by row, which is id order
    expenseIds.reserve(first.expenses.size());
    for (std::size_t row = 0; row < first.expenses.size(); ++row) expenseIds.push_back(first.expenseId(row));
    MatchedSplits matched = matchedSplits(parts, expenseIds);
    std::vector<int> positions(first.dateOrder.size());  // each expense's place in the list, by row
    for (std::size_t place = 0; place < first.dateOrder.size(); ++place) {
        positions[first.dateOrder[place]] = static_cast<int>(place);
    }

    ExpenseTree tree;
    tree.expenses = std::move(first.expenses);
    tree.splits = std::move(matched.splits);
    tree.splitExpenses = std::move(matched.expenseRows);
    for (int& expense : tree.splitExpenses) expense = positions[static_cast<std::size_t>(expense)];
    return tree;
}

std::vector<Payment> GroupDetailFileReads::readPayments(DocumentDatabase& db, const QString& groupId,
                                                        const Clock& clock) {
    std::vector<Payment> payments;
    std::vector<Value> dates;
    PickedFields fields(Payment::storedFields());
    db.readCollection(FirestorePaymentRepository::paymentsPath(groupId),
                      [&](const DocumentDatabase::StoredRow& row) {
                          try {
                              DocumentCodec::pick(row.bytes, row.size, Payment::storedFields(), fields);
                          } catch (const StoreError& error) {
                              qWarning().noquote() << "SqliteDocumentStore: skipping"
                                                   << textOf(row.parent) + QLatin1Char('/') + textOf(row.id)
                                                   << error.message();
                              return;
                          }
                          if (!fields.has(Payment::kDateField)) return;
                          dates.push_back(fields[Payment::kDateField]);
                          payments.push_back(Payment::fromFields(textOf(row.id), std::move(fields), clock));
                      });
    arrange(payments, newestFirst(dates));
    return payments;
}

}  // namespace quorvel
