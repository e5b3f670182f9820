/*
 * Drives the search bar of the open group page with simulated keys and clicks, then reads the
 * outcome from the list, the totals and the result label. The fixture seeds three expenses and
 * opens the page anew for each test, so each one starts unfiltered with a total of £108.00. The
 * checks follow the input directly, without waiting, so they also require that the filter is
 * applied while the key or click is being handled.
 */
#include "features/groups/detail/group_detail_expense_list_widget.h"
#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/detail/group_expense_search_bar.h"

#include "group_detail_world.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupDetailWorld;
using Spec = GroupDetailWorld::Spec;

// Reads the model and not the painted rows, so titles scrolled out of view are included, in the
// list's order.
QStringList rowTitles(const GroupDetailExpenseList* list) {
    QStringList titles;
    for (int row = 0; row < list->rowCount(); ++row)
        titles << list->model()->index(row, 0).data(GroupDetailExpenseList::TitleRole).toString();
    return titles;
}

// Looks a figure up by the accessible name of its label and takes the first match. If there is
// none, the returned text makes the comparison fail readably instead of crashing on a null label.
QString valueOf(GroupDetailScreen* screen, const QString& caption) {
    for (const QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->accessibleName() == caption) return label->text();
    }
    return QStringLiteral("<none>");
}

class GroupExpenseSearchScreenTest : public ::testing::Test {
  protected:
    // The dates, 0, 3 and 10 days ago, fix the newest-first order the tests expect: Taxi to the
    // station, Weekly shop, Taxi home. The amounts add up to 18 + 60 + 30 = 108. Ada has a share
    // in the first two, 9 and 20, and none in Taxi home.
    void SetUp() override {
        world.addGroup({world.me});
        world.addExpense(Spec()
                             .title(QStringLiteral("Taxi to the station"))
                             .paidBy(world.me)
                             .amount(18)
                             .category(QStringLiteral("TRANSPORT_TAXI"))
                             .shares({{world.me, 9}, {GroupDetailWorld::kBob, 9}}));
        world.addExpense(
            Spec()
                .title(QStringLiteral("Weekly shop"))
                .paidBy(GroupDetailWorld::kBob)
                .amount(60)
                .category(QStringLiteral("FOOD_GROCERIES"))
                .shares({{world.me, 20}, {GroupDetailWorld::kBob, 20}, {GroupDetailWorld::kCy, 20}})
                .daysAgo(3));
        world.addExpense(Spec()
                             .title(QStringLiteral("Taxi home"))
                             .paidBy(GroupDetailWorld::kCy)
                             .amount(30)
                             .category(QStringLiteral("TRANSPORT_TAXI"))
                             .shares({{GroupDetailWorld::kBob, 15}, {GroupDetailWorld::kCy, 15}})
                             .daysAgo(10));
        // Opened after the expenses are written, so the first load already finds all three. The
        // bar belongs to the screen and lives as long as it does.
        screen = world.open();
        bar = screen->searchBar();
    }

    GroupDetailWorld world;
    GroupDetailScreen* screen = nullptr;
    GroupExpenseSearchBar* bar = nullptr;
};

TEST_F(GroupExpenseSearchScreenTest, TypingNarrowsTheListAndTheTotalsAsYouType) {
    ASSERT_EQ(screen->expenseList()->rowCount(), 3);
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£108.00"));
    // Capitals must match the mixed-case titles. The trip total becomes 18 + 30 = 48, while Ada's
    // own total is 9 because Taxi home is shared by Bob and Cy alone.
    QTest::keyClicks(bar->searchField(), QStringLiteral("TAXI"));
    EXPECT_EQ(rowTitles(screen->expenseList()),
              (QStringList{QStringLiteral("Taxi to the station"), QStringLiteral("Taxi home")}));
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£48.00"));
    EXPECT_EQ(valueOf(screen, QStringLiteral("My Total")), QStringLiteral("£9.00"));
    EXPECT_EQ(bar->resultLabel()->text(), QStringLiteral("2 of 3 expenses"));
    // Keys are added to what is already there, so the search is now "TAXI h". The h inside "the"
    // must not count as a match, or Taxi to the station would stay in the list.
    QTest::keyClicks(bar->searchField(), QStringLiteral(" h"));
    EXPECT_EQ(rowTitles(screen->expenseList()), QStringList{QStringLiteral("Taxi home")});
    QTest::keyClicks(bar->searchField(), QStringLiteral("zz"));
    EXPECT_EQ(screen->expenseList()->rowCount(), 0);
    EXPECT_EQ(bar->resultLabel()->text(), QStringLiteral("No expenses match"));
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£0.00"));
    // Emptied, the page is as it opened.
    bar->searchField()->clear();
    EXPECT_EQ(screen->expenseList()->rowCount(), 3);
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£108.00"));
    // The label has to be hidden, not just emptied.
    EXPECT_FALSE(bar->resultLabel()->isVisible());
}

// Tab has to lead from the search field to the filters button and on into the panel. Each focus
// assertion stops the test there, since later keys would otherwise go to the wrong widget.
TEST_F(GroupExpenseSearchScreenTest, FiltersChosenByKeyboardCombineWithTheSearchAndClearTogether) {
    bar->searchField()->setFocus();
    QTest::keyClick(bar->searchField(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), bar->filtersButton());
    // Space presses the focused button. The panel must be visible before the next Tab, because Qt
    // skips hidden widgets when it moves the focus.
    QTest::keyClick(bar->filtersButton(), Qt::Key_Space);
    ASSERT_TRUE(bar->filtersPanel()->isVisible());
    QTest::keyClick(bar->filtersButton(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), bar->paidByField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), bar->sharedByField());
    // Bob shares all three.
    bar->sharedByField()->setCurrentIndex(bar->sharedByField()->findText(QStringLiteral("Bob")));
    EXPECT_EQ(screen->expenseList()->rowCount(), 3);
    // Weekly shop drops out here. findText() returns -1 for a label that is not offered, which
    // would leave the box with no choice, so the text must match the displayed name exactly.
    bar->categoryField()->setCurrentIndex(bar->categoryField()->findText(QStringLiteral("Taxi / Rideshare")));
    EXPECT_EQ(rowTitles(screen->expenseList()),
              (QStringList{QStringLiteral("Taxi to the station"), QStringLiteral("Taxi home")}));
    // The lower limit of 20 removes the taxi for 18 and keeps the one for 30.
    QTest::keyClicks(bar->minAmountField(), QStringLiteral("20"));
    EXPECT_EQ(rowTitles(screen->expenseList()), QStringList{QStringLiteral("Taxi home")});
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£30.00"));
    // Counts the sharer, the category and the lower amount; the payer box was visited but left on
    // its first entry.
    EXPECT_EQ(bar->filtersButton()->text(), QStringLiteral("Filters (3)"));
    // A date range that ends before it leaves nothing.
    bar->toField()->setDate(world.auth.clock->nowDateTime().toLocalTime().date().addDays(-11));
    // Taxi home is 10 days old and the range ends 11 days ago, so the last remaining row goes. The
    // limit is taken from the world's clock in local time, the same clock that dated the expenses.
    EXPECT_EQ(screen->expenseList()->rowCount(), 0);

    // One click must undo all four filters, the end date included, and drop the count from the
    // button.
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_EQ(bar->filtersButton()->text(), QStringLiteral("Filters"));
    EXPECT_EQ(screen->expenseList()->rowCount(), 3);
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£108.00"));
}

TEST_F(GroupExpenseSearchScreenTest, TheFiltersOfferTheMembersAndTheCategoriesInUse) {
    QStringList payers;
    for (int i = 0; i < bar->paidByField()->count(); ++i) payers << bar->paidByField()->itemText(i);
    EXPECT_EQ(payers, (QStringList{QStringLiteral("Anyone"), QStringLiteral("Ada"), QStringLiteral("Bob"),
                                   QStringLiteral("Cy")}));
    QStringList categories;
    for (int i = 0; i < bar->categoryField()->count(); ++i) categories << bar->categoryField()->itemText(i);
    // The two taxi expenses give a single entry, and categories that no expense uses are not
    // offered. Groceries comes first although the newest expense is a taxi, so the order is not
    // that of the list.
    EXPECT_EQ(categories, (QStringList{QStringLiteral("Any category"), QStringLiteral("Groceries"),
                                       QStringLiteral("Taxi / Rideshare")}));
    EXPECT_EQ(bar->minAmountField()->accessibleName(), QStringLiteral("Amount from (£)"));
}

TEST_F(GroupExpenseSearchScreenTest, CtrlFPutsTypingInTheSearchField) {
    // The focus starts in the list so that the shortcut is tried from outside the search field and
    // the assertion below proves that the focus moved.
    screen->expenseList()->setFocus();
    QTest::keyClick(screen->expenseList(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), bar->searchField());
}

// A date field with nothing chosen reads "Any", yet its calendar has to open on the current month
// and leave the filter unset.
TEST_F(GroupExpenseSearchScreenTest, ADateCalendarOpenedOnAnyShowsThisMonth) {
    QTest::mouseClick(bar->filtersButton(), Qt::LeftButton);
    ASSERT_TRUE(bar->filtersPanel()->isVisible());
    EXPECT_EQ(bar->fromField()->text(), QStringLiteral("Any"));
    // The click position below is computed from the field's width, so the newly shown panel must
    // have been laid out first.
    ASSERT_TRUE(waitUntil([&] { return bar->fromField()->width() > 40; }));
    // A click on the field's arrow opens its calendar.
    QDateEdit* from = bar->fromField();
    QTest::mouseClick(from, Qt::LeftButton, {}, QPoint(from->width() - 12, from->height() / 2));
    QCalendarWidget* calendar = bar->fromField()->calendarWidget();
    ASSERT_TRUE(waitUntil([&] { return calendar->isVisible(); }));
    // Compared with the system date, unlike the other tests, which count from the world's clock.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(calendar->monthShown(), today.month());
    // Nothing is chosen by opening it.
    EXPECT_EQ(screen->expenseList()->rowCount(), 3);
}

}  // namespace
}  // namespace quorvel
