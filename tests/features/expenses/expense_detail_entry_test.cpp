/*
 * Drives the group page and the expense detail page together through one navigator, from a row of
 * the expense list to the detail page and back. The first test opens a row with the Return key and
 * checks the title and the converted lines; the second checks what the value handed to pop does to
 * the group page. Loads run in the background, so the detail lines and the reloaded list are
 * awaited before they are read.
 */
#include "features/expenses/expense_detail_screen.h"
#include "features/groups/detail/group_detail_expense_list_widget.h"
#include "features/groups/detail/group_detail_world.h"
#include "shared/view_components/app_header.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QTest>
#include <QToolButton>

namespace quorvel {
namespace {

using testing::GroupDetailWorld;

QStringList shownLines(ExpenseDetailScreen* screen) {
    const QAbstractItemModel* model = screen->listView()->model();
    QStringList lines;
    for (int row = 0; row < model->rowCount(); ++row) lines.append(model->index(row, 0).data().toString());
    return lines;
}

// From the group page to an expense's detail page and back, as a user goes.
class ExpenseDetailEntryTest : public ::testing::Test {
  protected:
    // Runs while world still exists, so a load still in the worker pool ends before the data it
    // may use is destroyed.
    void TearDown() override { ExpenseDetailScreen::workerPool()->waitForDone(); }

    GroupDetailWorld world;
};

TEST_F(ExpenseDetailEntryTest, EnterOnAnExpenseRowOpensItsDetailWithTheGroupsNamesAndRates) {
    world.addGroup({}, {{QStringLiteral("defaultExchangeRates"), ValueMap{{QStringLiteral("EUR"), 0.9}}}});
    world.addExpense(
        GroupDetailWorld::Spec().title("Museum").paidBy(world.me).amount(20).currency("EUR").shares(
            {{world.me, 10.0}, {GroupDetailWorld::kBob, 10.0}}));
    GroupDetailScreen* page = world.open();
    ASSERT_EQ(page->content(), GroupDetailScreen::Content::page);

    GroupDetailExpenseList* list = page->expenseList();
    list->setFocus();
    // The key press has to find a current row, here row 0, the only expense.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);

    auto* detail = qobject_cast<ExpenseDetailScreen*>(world.navigator->top());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->header()->title(), "Museum");
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    QStringList lines = shownLines(detail);
    ASSERT_EQ(lines.size(), 5);
    // The expense is given no rate of its own, so the group's 0.9 applies: 20.00 × 0.9 = 18.00,
    // and each share is 10.00 × 0.9 = 9.00.
    EXPECT_EQ(lines.mid(0, 3), QStringList({"Total: €20.00 (£18.00)", "Rate: 1 EUR = £0.9000", "Split"}));
    // The share rows are sorted so that the check does not rest on their order.
    lines = lines.mid(3);
    lines.sort();
    EXPECT_EQ(lines, QStringList({"Ada €10.00 ≈ £9.00", "Bob €10.00 ≈ £9.00"}));
}

TEST_F(ExpenseDetailEntryTest, AChangeReportedByTheDetailPageReloadsTheGroupPage) {
    world.addGroup({});
    world.addExpense(
        GroupDetailWorld::Spec().title("Bread").paidBy(world.me).amount(4).shares({{world.me, 4.0}}));
    GroupDetailScreen* page = world.open();
    ASSERT_EQ(page->expenseList()->rowCount(), 1);
    emit page->expenseList()->openRequested(0);
    auto* detail = qobject_cast<ExpenseDetailScreen*>(world.navigator->top());
    ASSERT_NE(detail, nullptr);

    // Leaving without a change keeps the page as it was.
    world.navigator->pop(false);
    EXPECT_EQ(world.navigator->top(), page);
    EXPECT_FALSE(page->changed());

    // An expense added elsewhere meanwhile shows once the detail page hands back a change.
    emit page->expenseList()->openRequested(0);
    // Added while the detail page is on top; the reload that follows pop(true) ends later, hence
    // the wait for the second row.
    world.addExpense(
        GroupDetailWorld::Spec().title("Milk").paidBy(world.me).amount(2).shares({{world.me, 2.0}}));
    world.navigator->pop(true);
    EXPECT_EQ(world.navigator->top(), page);
    EXPECT_TRUE(page->changed());
    EXPECT_TRUE(waitUntil([&] { return page->expenseList()->rowCount() == 2; }));
}

}  // namespace
}  // namespace quorvel
