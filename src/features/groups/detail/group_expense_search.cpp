/*
 * Indexes a loaded group view once and then filters it in memory. The constructor folds the texts,
 * converts the amounts and gathers the sharers into entries_, which runs parallel to the view's
 * expenses; match() walks both side by side and gives the kept row indexes with the totals over
 * them. Built on a null view, it matches nothing.
 */
#include "features/groups/detail/group_expense_search.h"

#include "shared/services/category_service.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvel {

bool GroupExpenseFilter::isEmpty() const {
    // Trims the text as match() does, so a field of blanks asks for nothing. An amount limit of 0
    // still counts as set, since only its presence is tested.
    return text.trimmed().isEmpty() && paidBy.isEmpty() && sharedBy.isEmpty() && category.isEmpty() &&
           !from && !to && !minAmount && !maxAmount;
}

GroupExpenseSearch::GroupExpenseSearch(std::shared_ptr<const GroupDetailView> view) : view_(std::move(view)) {
    if (!view_) return;
    const std::vector<GroupDetailExpenseRow>& rows = view_->expenses;
    entries_.reserve(rows.size());
    QHash<QString, int> rowOf;
    rowOf.reserve(static_cast<qsizetype>(rows.size()));
    for (const GroupDetailExpenseRow& row : rows) {
        const Expense& expense = row.expense;
        Entry entry;
        entry.text = expense.title.toCaseFolded();
        // The line break keeps a one-line search text from matching across the end of the title
        // and the start of the notes.
        if (expense.notes) entry.text += QLatin1Char('\n') + expense.notes->toCaseFolded();
        entry.converted = expense.totalAmount * row.rate;
        entry.myOwed = row.myOwed * row.rate;
        entry.day = expense.expenseDate.toLocalTime().date();
        rowOf.insert(expense.id, static_cast<int>(entries_.size()));
        // Every row gets an entry, none is skipped: match() takes entries_[i] and rows[i] for the
        // same expense.
        entries_.push_back(std::move(entry));
    }
    for (const ExpenseSplit& split : view_->visibleSplits) {
        auto found = rowOf.constFind(split.expenseItemId);
        if (found == rowOf.cend()) continue;
        QStringList& sharers = entries_[static_cast<std::size_t>(*found)].sharers;
        if (!sharers.contains(split.userId)) sharers << split.userId;
    }
}

GroupExpenseMatches GroupExpenseSearch::match(const GroupExpenseFilter& filter, bool myExpensesOnly) const {
    GroupExpenseMatches matches;
    if (!view_) return matches;
    const QString text = filter.text.trimmed().toCaseFolded();
    const std::vector<GroupDetailExpenseRow>& rows = view_->expenses;
    matches.rows.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Entry& entry = entries_[i];
        const Expense& expense = rows[i].expense;
        if (!text.isEmpty() && !entry.text.contains(text)) continue;
        if (!filter.paidBy.isEmpty() && expense.paidBy != filter.paidBy) continue;
        if (!filter.sharedBy.isEmpty() && !entry.sharers.contains(filter.sharedBy)) continue;
        if (!filter.category.isEmpty() && expense.category != filter.category) continue;
        if (filter.from && entry.day < *filter.from) continue;
        if (filter.to && entry.day > *filter.to) continue;
        // Compared as the list shows them, to the penny.
        const double shown = std::round(entry.converted * 100.0) / 100.0;
        // An amount of 33.333 is compared as 33.33, so a maximum of 33.33 keeps it; the 1e-9
        // absorbs binary rounding differences.
        if (filter.minAmount && shown < *filter.minAmount - 1e-9) continue;
        if (filter.maxAmount && shown > *filter.maxAmount + 1e-9) continue;
        if (!expense.isPrivate) matches.tripTotal += entry.converted;
        matches.myTotal += entry.myOwed;
        // The totals are added up by now, so a row that is not the user's own counts in them
        // without being listed.
        if (!myExpensesOnly || rows[i].mine) matches.rows.push_back(static_cast<int>(i));
    }
    return matches;
}

QStringList GroupExpenseSearch::usedCategories(const GroupDetailView& view) {
    QStringList ids;
    for (const GroupDetailExpenseRow& row : view.expenses) {
        if (!ids.contains(row.expense.category)) ids << row.expense.category;
    }
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) {
        return CategoryService::pickerName(a).localeAwareCompare(CategoryService::pickerName(b)) < 0;
    });
    return ids;
}

}  // namespace quorvel
