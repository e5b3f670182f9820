#pragma once

#include "features/groups/detail/group_detail_loader.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the group page's search field and filters ask for; every part left empty lets every expense through.
struct GroupExpenseFilter {
    QString text;                     // in the title or the notes, in any case
    QString paidBy;                   // the payer's user id
    QString sharedBy;                 // a user id with a share in the expense
    QString category;                 // a category id
    std::optional<QDate> from;        // expense dates from this day on
    std::optional<QDate> to;          // up to and including this day
    std::optional<double> minAmount;  // the amount in the display currency, at least
    std::optional<double> maxAmount;  // at most

    bool isEmpty() const;
};

// The expenses of one view a filter keeps, and the totals above the list over them.
struct GroupExpenseMatches {
    std::vector<int> rows;   // indexes into the view's expenses, in its order
    double tripTotal = 0.0;  // as the page's total: the kept expenses that are not private, converted
    double myTotal = 0.0;    // the user's shares of the kept expenses, converted
};

// Searches a loaded group page. Built once per load (it indexes the texts, shares and amounts), it filters in
// memory and reads nothing, so that each keystroke costs one pass over the rows.
class GroupExpenseSearch {
  public:
    explicit GroupExpenseSearch(std::shared_ptr<const GroupDetailView> view);

    // The rows the filter keeps; with myExpensesOnly only the user's own among them (the totals count every
    // kept row, as the page's totals do not follow "My Expenses").
    GroupExpenseMatches match(const GroupExpenseFilter& filter, bool myExpensesOnly) const;

    // The categories a view's expenses use, by display name.
    static QStringList usedCategories(const GroupDetailView& view);

  private:
    struct Entry {
        QString text;  // title and notes, folded
        QStringList sharers;
        double converted = 0.0;
        double myOwed = 0.0;  // converted
        QDate day;
    };

    std::shared_ptr<const GroupDetailView> view_;
    std::vector<Entry> entries_;
};

}  // namespace quorvel
