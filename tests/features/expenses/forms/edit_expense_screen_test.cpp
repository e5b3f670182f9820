/*
 * Drives the edit screen of an expense through real widgets and then reads the store back to see
 * what was saved. A test stores an expense first, hands it to open(), which waits for loading to
 * end and fills the shared screen, form and editor pointers, and then clicks or types as a user
 * would. Saving and deleting finish later than the click, so the tests wait on world.result or the
 * messenger before looking at expenses, splits and activity entries. Where nothing is meant to
 * happen, they let the form's worker pool run dry first, or wait for the message that explains the
 * refusal.
 */
#include "features/expenses/edit_expense_screen.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/expense_split_editor_widget.h"
#include "features/expenses/forms/expense_forms_world.h"
#include "shared/models/group_activity.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/date_picker_dialog.h"
#include "shared/view_components/number_field_message.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::ExpenseFormsWorld;

class EditExpenseScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock stands at the same moment as the stored dinner's date, so date results don't
        // depend on the day the tests run.
        world.auth.clock->set(QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::LocalTime));
        world.addGroup(QStringLiteral("g"));
    }

    // Ada paid `total` for Dinner, shared as given.
    Expense storeDinner(double total, const std::vector<std::pair<QString, double>>& shares,
                        RecurrenceRule recurrence = RecurrenceRule::none) {
        Expense expense;
        expense.title = QStringLiteral("Dinner");
        expense.totalAmount = total;
        expense.paidBy = world.me;
        expense.category = QStringLiteral("FOOD_DINING");
        expense.recurrence = recurrence;
        expense.expenseDate = QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::LocalTime);
        // The due date is set for repeating dinners alone. 8 March is one week after 1 March,
        // which fits the weekly rule that the recurrence tests store.
        if (recurrence != RecurrenceRule::none)
            expense.nextDueDate = QDateTime(QDate(2025, 3, 8), QTime(10, 30), Qt::LocalTime);
        return world.addExpense(QStringLiteral("g"), expense, shares);
    }

    // Call this after the expense is stored and before touching form or editor, which are null
    // until then. Calling it again points all three pointers at the newer screen. The wait is an
    // EXPECT because ASSERT cannot be used in a function that returns a value, so a timeout is
    // recorded and the test runs on.
    EditExpenseScreen* open(const Expense& expense) {
        screen = world.open(new EditExpenseScreen(
            world.services(), QStringLiteral("g"), expense,
            world.users({world.me, QStringLiteral("bob"), QStringLiteral("carol")}), QStringLiteral("GBP")));
        form = screen->form();
        EXPECT_TRUE(waitUntil([this] { return !screen->isLoading() && ExpenseFormsWorld::laidOut(form); }));
        editor = screen->splitEditor();
        return screen;
    }

    // Picks a mode as a user would. Setting the index from code changes the selection, but Qt
    // sends activated() for user choices alone, so it is emitted by hand. findText() gives -1 for
    // an unknown label, and the ASSERT then leaves this helper, not the calling test.
    void chooseMode(const QString& label) {
        const int index = form->modeField()->findText(label);
        ASSERT_GE(index, 0);
        form->modeField()->setCurrentIndex(index);
        emit form->modeField()->activated(index);
    }
    // Sets the index without emitting activated(), unlike chooseMode(), so it relies on the form
    // reading the current index or its change signal.
    void chooseRepeats(const QString& label) {
        form->repeatsField()->setCurrentIndex(form->repeatsField()->findText(label));
    }
    // Waits for the outcome because the save goes on after the click returns. world.result must
    // still be empty at the call: it is not reset here, and an earlier value would satisfy the
    // wait at once.
    void saveAndWait() {
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    }
    // Reads the store afresh on each call, so a test sees what was written and not what the form
    // holds. An unknown id gives a default Expense, which shows up as mismatched fields in the
    // caller.
    Expense stored(const QString& id) const {
        for (const Expense& expense : world.expenses(QStringLiteral("g")))
            if (expense.id == id) return expense;
        return {};
    }
    // Entries come in whatever order the store returns them. The tests check for a single entry,
    // or none, before reading one, so they don't depend on that order.
    std::vector<GroupActivity> activity() const {
        std::vector<GroupActivity> entries;
        for (const DocumentSnapshot& doc : world.docs(QStringLiteral("groups/g/activity")))
            entries.push_back(GroupActivity::fromFirestore(doc.data()));
        return entries;
    }

    ExpenseFormsWorld world;
    // These three are set by open() and refer to the screen opened last.
    EditExpenseScreen* screen = nullptr;
    ExpenseFormWidget* form = nullptr;
    ExpenseSplitEditorWidget* editor = nullptr;
};

TEST_F(EditExpenseScreenTest, OpensWithTheStoredExpenseInItsFields) {
    open(storeDinner(30, {{world.me, 10}, {QStringLiteral("bob"), 10}, {QStringLiteral("carol"), 10}}));
    EXPECT_EQ(screen->header()->title(), QStringLiteral("Edit expense"));
    EXPECT_EQ(screen->deleteButton()->toolTip(), QStringLiteral("Delete expense"));
    EXPECT_EQ(form->titleField()->text(), QStringLiteral("Dinner"));
    EXPECT_EQ(form->amountField()->text(), QStringLiteral("30.00"));
    EXPECT_EQ(form->amountLabel()->text(), QStringLiteral("Total (£)"));
    EXPECT_EQ(form->dateButton()->text(), QStringLiteral("Mar 1, 2025"));
    EXPECT_EQ(form->payerField()->currentText(), QStringLiteral("Ada"));
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("Split between"));
    // A null pointer here means that the button was never built for this form. The rate row below
    // differs: it exists and is hidden, so it is tested with isVisible(), while the rounding field
    // is absent altogether.
    EXPECT_EQ(editor->resetButton(), nullptr);
    EXPECT_EQ(editor->selectAllButton(), nullptr);
    EXPECT_FALSE(form->rateRow()->isVisible());
    EXPECT_EQ(form->roundingField(), nullptr);
    // Members with a display name show their address under it.
    EXPECT_EQ(editor->subtitleLabel(QStringLiteral("bob"))->text(), QStringLiteral("bob@example.com"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
}

// The mode is not read from a stored field here but follows from the payer's share. A share of 0
// or 0.004 counts as nothing and gives "Equal except payer", while 0.01 is a full cent and gives
// "Equal".
TEST_F(EditExpenseScreenTest, TheModeIsEqualExceptPayerOnlyWhenThePayerHoldsLessThanACent) {
    struct Case {
        double payerShare;
        const char* mode;
    };
    for (const Case& c :
         {Case{0.0, "Equal except payer"}, Case{0.004, "Equal except payer"}, Case{0.01, "Equal"}}) {
        SCOPED_TRACE(c.payerShare);
        // The total grows with the payer's share so that the splits still add up, for example 5 +
        // 5 + 0.004 = 10.004. Earlier rounds leave their dinners in the same group, which does no
        // harm because open() is given the expense to show.
        open(storeDinner(
            10 + c.payerShare,
            {{QStringLiteral("bob"), 5}, {QStringLiteral("carol"), 5}, {world.me, c.payerShare}}));
        EXPECT_EQ(form->modeField()->currentText(), QString::fromUtf8(c.mode));
        // Everyone with a split is ticked, the payer too (in the order the store returns the splits).
        QStringList ticked = screen->involvedUserIds();
        // Both lists are sorted because only membership matters, and the place of world.me among
        // the names depends on its value.
        ticked.sort();
        QStringList expected{QStringLiteral("bob"), QStringLiteral("carol"), world.me};
        expected.sort();
        EXPECT_EQ(ticked, expected);
        EXPECT_TRUE(editor->tickBox(world.me)->isChecked());
    }
    // No split for the payer at all: he is not ticked, and the mode leaves him out.
    open(storeDinner(10, {{QStringLiteral("bob"), 5}, {QStringLiteral("carol"), 5}}));
    EXPECT_EQ(form->modeField()->currentText(), QStringLiteral("Equal except payer"));
    // This is where a missing split differs from a split of 0: the mode is the same in both cases,
    // but a payer with a zero split is ticked and one without a split is not.
    EXPECT_FALSE(editor->tickBox(world.me)->isChecked());
}

TEST_F(EditExpenseScreenTest, CustomAmountsReopenInTheirFields) {
    open(storeDinner(100, {{QStringLiteral("bob"), 30}, {QStringLiteral("carol"), 70}}));
    // The shares of 30 and 70 are unequal, yet the form opens in an equal mode, since the payer
    // has no share. The stored amounts appear once the custom mode is chosen, and 30 + 70 = 100
    // leaves nothing to allocate.
    EXPECT_EQ(form->modeField()->currentText(), QStringLiteral("Equal except payer"));
    chooseMode(QStringLiteral("Custom amounts"));
    EXPECT_EQ(editor->amountField(QStringLiteral("bob"))->text(), QStringLiteral("30.00"));
    EXPECT_EQ(editor->amountField(QStringLiteral("carol"))->text(), QStringLiteral("70.00"));
    // Fields show only under ticked members on this form.
    EXPECT_FALSE(editor->amountField(world.me)->isVisible());
    EXPECT_EQ(editor->statusLabel()->text(), QStringLiteral("Fully allocated"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
}

// Changes title, total and members in one save. With carol unticked, 40 is shared by two, so the
// splits become 20 and 20 and hers must be gone, not left at 10.
TEST_F(EditExpenseScreenTest, SavingRewritesTheExpenseAndItsSplitsAndLogsTheEdit) {
    const Expense original =
        storeDinner(30, {{world.me, 10}, {QStringLiteral("bob"), 10}, {QStringLiteral("carol"), 10}});
    open(original);
    // The old text is cleared first because keyClicks() inserts at the cursor and does not replace
    // what is there.
    form->titleField()->clear();
    QTest::keyClicks(form->titleField(), QStringLiteral(" Late dinner"));
    form->amountField()->clear();
    QTest::keyClicks(form->amountField(), QStringLiteral("40"));
    QTest::mouseClick(editor->tickBox(QStringLiteral("carol")), Qt::LeftButton);
    saveAndWait();

    EXPECT_TRUE(*world.result);
    const Expense saved = stored(original.id);
    EXPECT_EQ(saved.title, QStringLiteral(" Late dinner"));  // as typed: this form does not trim
    EXPECT_EQ(saved.totalAmount, 40.0);
    EXPECT_EQ(saved.category, QStringLiteral("FOOD_DINING"));
    std::vector<std::pair<QString, double>> shares;
    for (const ExpenseSplit& split : world.splitsOf(QStringLiteral("g"), original.id))
        shares.emplace_back(split.userId, split.shareAmount);
    // The store's order of splits is not part of the check, so both sides are sorted by user id
    // before they are compared.
    std::sort(shares.begin(), shares.end());
    const std::vector<std::pair<QString, double>> expected{{QStringLiteral("bob"), 20.0}, {world.me, 20.0}};
    auto sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(shares, sortedExpected);

    const auto entries = activity();
    // Storing the dinner directly through world adds no activity, so the single entry comes from
    // the edit. The ASSERT also guards front(), which must not be called on an empty vector.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().type, ActivityType::expenseEdited);
    EXPECT_EQ(entries.front().actorId, world.me);
    // The entry quotes the new title, leading space included, which shows that it is written from
    // the edited expense and not from the original.
    EXPECT_EQ(entries.front().description, QStringLiteral("Edited \" Late dinner\""));
    EXPECT_EQ(entries.front().expenseId, std::optional<QString>(original.id));
}

struct EditWithoutRateCase {
    // Serves as the test's name suffix as well as its printed form, so it must be unique and made
    // of letters, digits or underscores.
    const char* name;
    bool groupFixesTheRate;
};

// GoogleTest finds this overload by the parameter's namespace and prints the name. Without it, a
// failure would show the struct as raw bytes.
void PrintTo(const EditWithoutRateCase& c, std::ostream* out) { *out << c.name; }

class EditExpenseWithoutRateTest : public EditExpenseScreenTest,
                                   public ::testing::WithParamInterface<EditWithoutRateCase> {};

// An older dollar expense saved without a rate, which would count at face value.
TEST_P(EditExpenseWithoutRateTest, SaveAsksForARateUnlessTheGroupFixesIt) {
    // Adds the group under the id that SetUp() used, this time with a dollar rate. It has to
    // happen before open(), so that the screen loads a group that already has the rate.
    if (GetParam().groupFixesTheRate)
        world.addGroup(QStringLiteral("g"),
                       {{QStringLiteral("defaultExchangeRates"), ValueMap{{QStringLiteral("USD"), 0.75}}}});
    // Built by hand because storeDinner() sets no currency. The exchange rate is left unset on
    // purpose, as that gap is what the test is about.
    Expense expense;
    expense.title = QStringLiteral("Tickets");
    expense.totalAmount = 100;
    expense.paidBy = world.me;
    expense.currencyCode = QStringLiteral("USD");
    expense.expenseDate = QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::LocalTime);
    const Expense original =
        world.addExpense(QStringLiteral("g"), expense, {{world.me, 50}, {QStringLiteral("bob"), 50}});
    open(original);
    form->titleField()->clear();
    QTest::keyClicks(form->titleField(), QStringLiteral("Concert tickets"));
    if (GetParam().groupFixesTheRate) {
        saveAndWait();
        EXPECT_EQ(stored(original.id).title, QStringLiteral("Concert tickets"));
        // The group's rate lets the save through but is not copied into the expense, whose own
        // rate stays empty.
        EXPECT_FALSE(stored(original.id).exchangeRate.has_value());
        return;
    }
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    // No result is expected, so there is nothing to wait for. Draining the pool and then
    // delivering the queued events gives a wrongly started save time to show itself before the
    // checks.
    ExpenseFormWidget::workerPool()->waitForDone();
    QApplication::processEvents();
    EXPECT_FALSE(world.result.has_value());
    EXPECT_EQ(stored(original.id).title, QStringLiteral("Tickets"));
    EXPECT_EQ(form->rateMessage()->text(), QStringLiteral("Enter the rate for 1 USD in GBP"));

    // The refused save leaves the form open and usable, so the same screen can be completed. The
    // rate is the price of 1 USD in GBP: at 0.8 the 100 dollars count as 80 pounds. The currency
    // it was entered against is stored beside it.
    QTest::keyClicks(form->rateField(), QStringLiteral("0.8"));
    saveAndWait();
    const Expense saved = stored(original.id);
    EXPECT_EQ(saved.exchangeRate, std::optional<double>(0.8));
    EXPECT_EQ(saved.exchangeRateCurrency, std::optional<QString>(QStringLiteral("GBP")));
}

INSTANTIATE_TEST_SUITE_P(Rates, EditExpenseWithoutRateTest,
                         ::testing::Values(EditWithoutRateCase{"NoRateAnywhere", false},
                                           EditWithoutRateCase{"GroupFixedRate", true}),
                         [](const ::testing::TestParamInfo<EditWithoutRateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(EditExpenseScreenTest, ASplitOfSomeoneOutsideTheMemberListStaysInTheSplit) {
    // Dave has a share but is not among the members handed to the form: no row, yet he keeps taking part.
    const Expense original =
        storeDinner(30, {{world.me, 10}, {QStringLiteral("bob"), 10}, {QStringLiteral("dave"), 10}});
    open(original);
    EXPECT_EQ(editor->tickBox(QStringLiteral("dave")), nullptr);
    EXPECT_TRUE(screen->involvedUserIds().contains(QStringLiteral("dave")));
    form->amountField()->clear();
    QTest::keyClicks(form->amountField(), QStringLiteral("45"));
    saveAndWait();

    // The hash is keyed by user, so the size check proves that three different people have a
    // split. value() gives 0 for a missing key, so a lost member fails the comparison. Here 45 / 3
    // = 15 for each, dave included.
    QHash<QString, double> shares;
    for (const ExpenseSplit& split : world.splitsOf(QStringLiteral("g"), original.id))
        shares.insert(split.userId, split.shareAmount);
    EXPECT_EQ(shares.size(), 3);
    EXPECT_EQ(shares.value(QStringLiteral("dave")), 15.0);
    EXPECT_EQ(shares.value(QStringLiteral("bob")), 15.0);
    EXPECT_EQ(shares.value(world.me), 15.0);
}

// The stored due date is 8 March at 10:30 under the weekly rule. Choosing another rule makes the
// save replace it, counted from the expense date of 1 March.
TEST_F(EditExpenseScreenTest, ANewRecurrenceRecomputesTheNextDueDate) {
    const Expense original =
        storeDinner(30, {{world.me, 15}, {QStringLiteral("bob"), 15}}, RecurrenceRule::weekly);
    open(original);
    chooseRepeats(QStringLiteral("Monthly"));
    saveAndWait();
    const Expense saved = stored(original.id);
    EXPECT_EQ(saved.recurrence, RecurrenceRule::monthly);
    // Monthly: midnight of the same day in the next month.
    EXPECT_EQ(saved.nextDueDate,
              std::optional<QDateTime>(QDateTime(QDate(2025, 4, 1), QTime(0, 0), Qt::LocalTime)));
}

TEST_F(EditExpenseScreenTest, AnUnchangedRecurrenceKeepsTheStoredNextDueDateEvenAfterADateChange) {
    const Expense original =
        storeDinner(30, {{world.me, 15}, {QStringLiteral("bob"), 15}}, RecurrenceRule::weekly);
    open(original);
    QTest::mouseClick(form->dateButton(), Qt::LeftButton);
    // The click returns while the picker is open, so the test can look it up among the form's
    // children and operate it like any other widget.
    auto* picker = form->findChild<DatePickerDialog*>();
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2025, 2, 20));
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    // Confirms that the form took the new date before saving. Otherwise the unchanged due date
    // below would prove nothing.
    ASSERT_EQ(form->dateButton()->text(), QStringLiteral("Feb 20, 2025"));
    saveAndWait();

    const Expense saved = stored(original.id);
    EXPECT_EQ(saved.expenseDate.date(), QDate(2025, 2, 20));
    EXPECT_EQ(saved.recurrence, RecurrenceRule::weekly);
    // Counting a week from the new date would give 27 February. The stored 8 March must survive,
    // because the rule itself did not change.
    EXPECT_EQ(saved.nextDueDate, original.nextDueDate);
}

// The two people ticked are the two with a split; carol has none and starts unticked. Unticking
// both therefore leaves nobody.
TEST_F(EditExpenseScreenTest, UntickingEveryoneExplainsThatSomeoneMustTakePart) {
    const Expense original = storeDinner(30, {{world.me, 15}, {QStringLiteral("bob"), 15}});
    open(original);
    QTest::mouseClick(editor->tickBox(world.me), Qt::LeftButton);
    QTest::mouseClick(editor->tickBox(QStringLiteral("bob")), Qt::LeftButton);
    EXPECT_FALSE(form->saveButton()->isEnabled());
    EXPECT_EQ(editor->errorLabel()->text(), QStringLiteral("No users selected"));

    // Ctrl+Enter still asks to save, and is told why it cannot.
    world.frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(world.frame.get()));
    form->titleField()->setFocus();
    QTest::keyClick(form->titleField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([this] { return world.messenger->isShowing(); }));
    EXPECT_EQ(world.messenger->currentText(), QStringLiteral("At least one member must be included"));
    // The refused save must not have touched the store, so both original splits are still there
    // and no result has been reported.
    EXPECT_EQ(world.splitsOf(QStringLiteral("g"), original.id).size(), 2u);
    EXPECT_FALSE(world.result.has_value());
}

TEST_F(EditExpenseScreenTest, DeletingAfterConfirmationRemovesItemsSplitsAndExpenseAndLogsIt) {
    const Expense original = storeDinner(30, {{world.me, 15}, {QStringLiteral("bob"), 15}});
    const QString items = QStringLiteral("groups/g/expenses/") + original.id + QStringLiteral("/items");
    // Items live in a collection of their own under the expense. One is written here so that the
    // test can see the delete clear that collection too.
    world.store->collection(items).doc(QStringLiteral("i1")).set({{"name", "Wine"}, {"amount", 12.0}});
    open(original);

    QTest::mouseClick(screen->deleteButton(), Qt::LeftButton);
    auto* dialog = screen->findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));

    EXPECT_TRUE(*world.result);
    EXPECT_TRUE(world.expenses(QStringLiteral("g")).empty());
    EXPECT_TRUE(world.splitsOf(QStringLiteral("g"), original.id).empty());
    EXPECT_TRUE(world.docs(items).empty());
    const auto entries = activity();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().type, ActivityType::expenseDeleted);
    EXPECT_EQ(entries.front().description, QStringLiteral("Deleted \"Dinner\""));
    // Unlike the entry of an edit, this one carries no expense id, as the expense it would point
    // to is gone. The title survives in the description.
    EXPECT_FALSE(entries.front().expenseId.has_value());
}

TEST_F(EditExpenseScreenTest, CancellingTheDeleteQuestionKeepsEverything) {
    const Expense original = storeDinner(30, {{world.me, 15}, {QStringLiteral("bob"), 15}});
    open(original);
    QTest::mouseClick(screen->deleteButton(), Qt::LeftButton);
    auto* dialog = screen->findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Cancelling gives no signal to wait for, so pending work is allowed to settle before the
    // store is checked for changes.
    ASSERT_TRUE(settle({ExpenseFormWidget::workerPool()}));
    EXPECT_EQ(world.expenses(QStringLiteral("g")).size(), 1u);
    EXPECT_EQ(world.splitsOf(QStringLiteral("g"), original.id).size(), 2u);
    EXPECT_TRUE(activity().empty());
    EXPECT_FALSE(world.result.has_value());
}

TEST_F(EditExpenseScreenTest, AStoreFailureDuringAnEditLeavesTheOldExpenseAndSplitsWhole) {
    const Expense original = storeDinner(30, {{world.me, 15}, {QStringLiteral("bob"), 15}});
    open(original);
    form->amountField()->clear();
    QTest::keyClicks(form->amountField(), QStringLiteral("50"));
    // Failure is switched on this late because the dinner had to be stored and the screen loaded
    // first.
    world.database->failWrites = true;
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([this] { return world.messenger->isShowing(); }));
    EXPECT_TRUE(world.messenger->currentText().startsWith(QStringLiteral("Failed to save: ")));
    EXPECT_FALSE(world.result.has_value());
    // Neither half of the edit may land. A partial write would show a total of 50 or shares of 25,
    // so the old 30 and 15 prove that expense and splits stayed together.
    EXPECT_EQ(stored(original.id).totalAmount, 30.0);
    const auto splits = world.splitsOf(QStringLiteral("g"), original.id);
    ASSERT_EQ(splits.size(), 2u);
    for (const ExpenseSplit& split : splits) EXPECT_EQ(split.shareAmount, 15.0);
    EXPECT_TRUE(activity().empty());
    // The form remains ready for another try: the button works again and the typed amount is still
    // there, as entered and not reformatted to two decimals.
    EXPECT_TRUE(form->saveButton()->isEnabled());
    EXPECT_EQ(form->amountField()->text(), QStringLiteral("50"));
}

}  // namespace
}  // namespace quorvel
