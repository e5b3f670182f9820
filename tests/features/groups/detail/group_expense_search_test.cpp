/*
 * Checks which expenses a search keeps and what it totals, with no widgets or store involved.
 * Sample data is turned into one member's view by GroupDetailLoader::derive, and each table case
 * runs a filter over a fresh copy of that view. The expected numbers follow two rules: amounts
 * count in pounds after conversion, and a private expense counts towards the viewer's own total
 * but not the trip total. A separate test covers the categories offered for filtering.
 */
#include "features/groups/detail/group_expense_search.h"
#include "support/case_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

// Ann's view of a small flat: five expenses in pounds and one in euros (at 0.5), newest first, with a private
// one of Bob and Cy that Ann does not see and one of Ann and Bob that she does.
GroupDetailView annsView() {
    // The raw data holds all seven expenses, including the gift Ann must not see. The view is
    // derived for her at the end, so hiding it is part of what the tests exercise.
    GroupDetailData d;
    d.memberIds = {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")};
    for (const QString& id : d.memberIds) {
        User u;
        u.id = id;
        u.email = id + QStringLiteral("@example.com");
        d.users.push_back(u);
    }
    // Appends a GBP expense and splits it equally: e4, 24 between Ann and Bob, gets the splits
    // e4ann and e4bob of 12 each. Rows are appended in call order, so the calls below run from
    // newest to oldest.
    auto add = [&d](const char* id, const char* title, const char* paidBy, double amount, QDate day,
                    const char* category, const QStringList& sharers, bool isPrivate = false,
                    const char* notes = nullptr) {
        Expense e;
        e.id = QString::fromUtf8(id);
        e.title = QString::fromUtf8(title);
        e.paidBy = QString::fromUtf8(paidBy);
        e.totalAmount = amount;
        e.currencyCode = QStringLiteral("GBP");
        // Noon keeps each expense well inside its day, away from the limits of a date range.
        e.expenseDate = QDateTime(day, QTime(12, 0));
        e.category = QString::fromUtf8(category);
        e.isPrivate = isPrivate;
        // Without a note the field stays unset and is not filled with an empty string.
        if (notes) e.notes = QString::fromUtf8(notes);
        d.expenses.push_back(e);
        for (const QString& user : sharers) {
            d.splits.push_back(
                ExpenseSplit{e.id + user, e.id, user, amount / static_cast<double>(sharers.size())});
        }
    };
    const QStringList all{QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")};
    const QStringList annBob{QStringLiteral("ann"), QStringLiteral("bob")};
    const QStringList bobCy{QStringLiteral("bob"), QStringLiteral("cy")};
    add("e6", "Ferry to Calais", "cy", 40, QDate(2025, 3, 20), "TRAVEL_FERRY", all);
    add("e5", "Gift for Dee", "bob", 30, QDate(2025, 3, 15), "GIFT_GIFTS", bobCy, true);
    add("e4", "Pizza night", "ann", 24, QDate(2025, 3, 10), "FOOD_TAKEAWAY", annBob, true, "with Bob");
    add("e3", "Big shop", "bob", 60, QDate(2025, 3, 5), "FOOD_GROCERIES", all, false, "and the pizza bases");
    add("e2", "Electricity", "ann", 90, QDate(2025, 2, 28), "UTIL_ELECTRIC", all);
    add("e1", "Groceries", "cy", 15, QDate(2025, 2, 1), "FOOD_GROCERIES", annBob);
    // e7 in euros, converted at the expense's own rate.
    Expense euro;
    // Built by hand because add() fixes the currency to GBP and takes no rate. 50 euros at 0.5
    // count as £25, and Ann's split of 25 euros as £12.50.
    euro.id = QStringLiteral("e7");
    euro.title = QStringLiteral("Museum tickets");
    euro.paidBy = QStringLiteral("ann");
    euro.totalAmount = 50;
    euro.currencyCode = QStringLiteral("EUR");
    euro.exchangeRate = 0.5;
    euro.expenseDate = QDateTime(QDate(2025, 3, 25), QTime(12, 0));
    euro.category = QStringLiteral("TRAVEL_ACTIVITIES");
    // Dated 25 March, it is the newest and so goes in front of e6.
    d.expenses.insert(d.expenses.begin(), euro);
    d.splits.push_back(ExpenseSplit{QStringLiteral("e7ann"), euro.id, QStringLiteral("ann"), 25});
    d.splits.push_back(ExpenseSplit{QStringLiteral("e7cy"), euro.id, QStringLiteral("cy"), 25});
    return GroupDetailLoader::derive(d, QStringLiteral("ann"));
}

struct FilterCase {
    const char* name;
    GroupExpenseFilter filter;
    bool myExpensesOnly;
    QStringList ids;  // the rows kept, in the list's order
    // Private expenses are left out: Pizza night, 24, is kept as a row in some cases but adds
    // nothing here.
    double tripTotal;
    // Ann's shares in pounds, with private expenses included: Pizza night adds 12.
    double myTotal;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FilterCase. It makes a failing case print its name.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class GroupExpenseSearchTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(GroupExpenseSearchTest, KeepsExactlyTheMatchingRowsAndTotalsThem) {
    const FilterCase& c = GetParam();
    auto view = std::make_shared<const GroupDetailView>(annsView());
    const GroupExpenseSearch search(view);
    const GroupExpenseMatches matches = search.match(c.filter, c.myExpensesOnly);
    QStringList ids;
    // The matches are indexes into view->expenses, not ids, so they mean something only together
    // with the view that was searched.
    for (int row : matches.rows) ids << view->expenses[static_cast<std::size_t>(row)].expense.id;
    EXPECT_EQ(ids, c.ids);
    // Compared with a tolerance because shares such as 40/3 have no exact binary value.
    EXPECT_NEAR(matches.tripTotal, c.tripTotal, 1e-9);
    EXPECT_NEAR(matches.myTotal, c.myTotal, 1e-9);
    if (c.filter.isEmpty()) {
        // Nothing asked for: the totals the page shows without a search.
        EXPECT_NEAR(matches.tripTotal, view->tripTotal, 1e-9);
        EXPECT_NEAR(matches.myTotal, view->myTotal, 1e-9);
    }
}

// The words are passed on untrimmed, so the case " pizza " also checks that surrounding spaces are
// ignored.
GroupExpenseFilter text(const char* words) {
    GroupExpenseFilter f;
    f.text = QString::fromUtf8(words);
    return f;
}

// Sits on its own limits: Pizza night is dated 10 March and costs exactly 24, so both the last day
// and the lower amount must be inclusive. It matches by title and Big shop by its note. The trip
// total is 60, since Pizza night is private, and Ann's is 12 + 20.
GroupExpenseFilter combined() {
    GroupExpenseFilter f;
    f.text = QStringLiteral("PIZZA");  // a title and a note
    f.sharedBy = QStringLiteral("bob");
    f.from = QDate(2025, 3, 1);
    f.to = QDate(2025, 3, 10);
    f.minAmount = 24;
    return f;
}

// Ann paid for e7, e4 and e2, which count as 25, 24 and 90. The range from 25 to 90 keeps e7 and
// e2, each exactly on a limit, and drops e4. Compared unconverted, the 50 euros would fit as well,
// so the totals are what show the conversion.
GroupExpenseFilter paidInRange() {
    GroupExpenseFilter f;
    f.paidBy = QStringLiteral("ann");
    f.minAmount = 25;  // Museum tickets count as £25.00, Pizza night as £24.00
    f.maxAmount = 90;
    return f;
}

GroupExpenseFilter category(const char* id) {
    GroupExpenseFilter f;
    f.category = QString::fromUtf8(id);
    return f;
}

// The end date is set only when one is given, so the filter otherwise keeps its default. With 28
// February, Cy's expenses narrow to Electricity, which is dated that very day.
GroupExpenseFilter sharedBy(const char* id, QDate to = {}) {
    GroupExpenseFilter f;
    f.sharedBy = QString::fromUtf8(id);
    if (to.isValid()) f.to = to;
    return f;
}

// Ann sees e7, e6, e4, e3, e2, e1 (not Bob and Cy's private gift). Converted: 25, 40, 24 (private), 60, 90,
// 15; her shares: 12.5 (25 euros), 40/3, 12, 20, 30, 7.5.
INSTANTIATE_TEST_SUITE_P(
    Filters, GroupExpenseSearchTest,
    ::testing::Values(
        FilterCase{"no filter keeps every visible row",
                   {},
                   false,
                   {"e7", "e6", "e4", "e3", "e2", "e1"},
                   25 + 40 + 60 + 90 + 15,
                   12.5 + 40.0 / 3 + 12 + 20 + 30 + 7.5},
        FilterCase{"a word of a title in another case", text("groc"), false, {"e1"}, 15, 7.5},
        FilterCase{"a word of a note too", text(" pizza "), false, {"e4", "e3"}, 60, 12 + 20},
        FilterCase{"a word in nothing", text("zebra"), false, {}, 0, 0},
        FilterCase{"the hidden private expense is never found", text("gift"), false, {}, 0, 0},
        FilterCase{
            "text, sharer, dates and a lower amount together", combined(), false, {"e4", "e3"}, 60, 12 + 20},
        FilterCase{"payer and an amount range in the display currency",
                   paidInRange(),
                   false,
                   {"e7", "e2"},
                   25 + 90,
                   12.5 + 30},
        FilterCase{"a category", category("FOOD_GROCERIES"), false, {"e3", "e1"}, 75, 27.5},
        FilterCase{"shared by Cy up to the last day of February",
                   sharedBy("cy", QDate(2025, 2, 28)),
                   false,
                   {"e2"},
                   90,
                   30},
        FilterCase{"My Expenses narrows the rows but not the totals",
                   sharedBy("cy"),
                   true,
                   {"e7", "e6", "e3", "e2"},
                   25 + 40 + 60 + 90,
                   12.5 + 40.0 / 3 + 20 + 30}));

// Groceries is used twice but listed once, and the gift's category is missing because its one
// expense is hidden from Ann. The order follows neither the expenses nor the ids: UTIL_ELECTRIC
// stands between two TRAVEL ids.
TEST(GroupExpenseSearchCategoriesTest, OffersTheCategoriesTheVisibleExpensesUseByName) {
    EXPECT_EQ(GroupExpenseSearch::usedCategories(annsView()),
              (QStringList{QStringLiteral("TRAVEL_ACTIVITIES"), QStringLiteral("UTIL_ELECTRIC"),
                           QStringLiteral("TRAVEL_FERRY"), QStringLiteral("FOOD_GROCERIES"),
                           QStringLiteral("FOOD_TAKEAWAY")}));
}

}  // namespace
}  // namespace quorvel
