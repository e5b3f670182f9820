/*
 * Opens stored expenses again in the edit form and checks that the split comes back as it was
 * entered, not as its amounts alone would suggest. One expense is created through the add form and
 * one is written to the store directly; both then get a new amount and are saved with a click. A
 * save closes the screen, which sets world.result, and the tests wait for that before they read
 * the new shares from the store.
 */
#include "features/expenses/add_expense_screen.h"
#include "features/expenses/edit_expense_screen.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/forms/expense_forms_world.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace quorvel {
namespace {

using testing::ExpenseFormsWorld;

class ExpenseSplitReopenScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.auth.clock->set(QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::LocalTime));
        world.addGroup(QStringLiteral("g"),
                       {{"members", Value(QStringList{world.me, QStringLiteral("bob"),
                                                      QStringLiteral("carol"), QStringLiteral("dave")})}});
    }

    static void choose(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // The edit form opens with its fields filled, so the old text has to go first; typing 12 after
    // a stored amount would add to it.
    static void retype(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Rows of the same user are added up, so a doubled split row would show as a share that is too
    // large. Users without a row are absent, and at() then fails the test.
    std::map<QString, double> shares(const QString& expenseId) const {
        std::map<QString, double> result;
        for (const ExpenseSplit& split : world.splitsOf(QStringLiteral("g"), expenseId))
            result[split.userId] += split.shareAmount;
        return result;
    }

    ExpenseFormsWorld world;
};

// The payer takes no share but holds the rounding leftover: 10 among three others is 3.33 each,
// 9.99 in all, and 0.01 stays with Bob. At 12 the others owe 4.00 each and nothing is left over.
TEST_F(ExpenseSplitReopenScreenTest, ATaxiPaidByBobAndEditedToTwelveLeavesBobOwingNothing) {
    // Added through the add form: £10, paid by Bob, "Equal except payer" among all four.
    auto* add = world.open(new AddExpenseScreen(world.services(), QStringLiteral("g"), GroupType::home,
                                                QStringLiteral("Flat"), {QStringLiteral("GBP")}, {},
                                                QStringLiteral("GBP")));
    ASSERT_TRUE(waitUntil([&] { return !add->isLoading() && ExpenseFormsWorld::laidOut(add->form()); }));
    retype(add->form()->titleField(), QStringLiteral("Taxi"));
    retype(add->form()->amountField(), QStringLiteral("10"));
    choose(add->form()->payerField(), QStringLiteral("Bob"));
    choose(add->form()->modeField(), QStringLiteral("Equal except payer"));
    QTest::mouseClick(add->form()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return world.result.has_value(); }));
    const std::vector<Expense> stored = world.expenses(QStringLiteral("g"));
    ASSERT_EQ(stored.size(), 1u);
    // Bob holds the leftover cent, which the old guess took for a share of his own.
    EXPECT_NEAR(shares(stored.front().id).at(QStringLiteral("bob")), 0.01, 1e-9);

    // Without the reset the next wait would end at once on the result of the add form.
    world.result.reset();
    auto* edit = world.open(new EditExpenseScreen(
        world.services(), QStringLiteral("g"), stored.front(),
        world.users({world.me, QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("dave")}),
        QStringLiteral("GBP")));
    ASSERT_TRUE(waitUntil([&] { return !edit->isLoading() && ExpenseFormsWorld::laidOut(edit->form()); }));
    EXPECT_EQ(edit->form()->modeField()->currentText(), QStringLiteral("Equal except payer"));
    EXPECT_EQ(edit->form()->payerField()->currentText(), QStringLiteral("Bob"));
    retype(edit->form()->amountField(), QStringLiteral("12"));
    QTest::mouseClick(edit->form()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return world.result.has_value(); }));

    const std::map<QString, double> after = shares(stored.front().id);
    EXPECT_NEAR(after.at(QStringLiteral("bob")), 0.0, 1e-9);
    for (const QString& other : {world.me, QStringLiteral("carol"), QStringLiteral("dave")})
        EXPECT_NEAR(after.at(other), 4.0, 1e-9) << other.toStdString();
}

TEST_F(ExpenseSplitReopenScreenTest, PercentagesReopenAsPercentagesWithTheirFields) {
    Expense expense;
    expense.title = QStringLiteral("Rent");
    expense.totalAmount = 100;
    expense.paidBy = world.me;
    ExpenseSplitSetup setup;
    setup.mode = SplitMode::percentage;
    setup.participants = {world.me, QStringLiteral("bob")};
    setup.percentages = {{world.me, 40}, {QStringLiteral("bob"), 60}};
    expense.splitSetup = setup;
    // addExpense() returns the expense as read back from the store, so the setup has to survive
    // saving and loading for the form to see it.
    const Expense stored =
        world.addExpense(QStringLiteral("g"), expense, {{world.me, 40}, {QStringLiteral("bob"), 60}});

    auto* edit = world.open(new EditExpenseScreen(
        world.services(), QStringLiteral("g"), stored,
        world.users({world.me, QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("dave")}),
        QStringLiteral("GBP")));
    ASSERT_TRUE(waitUntil([&] { return !edit->isLoading() && ExpenseFormsWorld::laidOut(edit->form()); }));
    EXPECT_EQ(edit->form()->modeField()->currentText(), QStringLiteral("Percentages"));
    // Carol and Dave belong to the group but not to this split, and reopening must not bring them
    // in.
    EXPECT_EQ(edit->involvedUserIds(), setup.participants);
    EXPECT_EQ(edit->splitEditor()->model().percentText(QStringLiteral("bob")), QStringLiteral("60.00"));
    retype(edit->form()->amountField(), QStringLiteral("200"));
    QTest::mouseClick(edit->form()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return world.result.has_value(); }));

    const std::map<QString, double> after = shares(stored.id);
    // The whole map is compared: 40% of 200 is 80 and 60% is 120, and a row for Carol or Dave
    // would fail the test.
    EXPECT_EQ(after, (std::map<QString, double>{{world.me, 80}, {QStringLiteral("bob"), 120}}));
}

}  // namespace
}  // namespace quorvel
