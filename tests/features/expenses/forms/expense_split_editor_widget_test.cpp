/*
 * Opens the add form in a window, sends it keys and clicks, and checks how the split editor
 * divides an amount among the members: equally, by typed amounts, by percentages and with member
 * rates. The group and its users go into the store first, because openForm() builds the screen
 * from them and then sets form and editor, which the other helpers use. Results are read back from
 * labels, fields and the save button. Hidden labels read as empty strings, so one comparison
 * covers both text and visibility.
 */
#include "features/expenses/expense_split_editor_widget.h"
#include "features/expenses/add_expense_screen.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/forms/expense_forms_world.h"
#include "shared/view_components/number_field_message.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

using testing::ExpenseFormsWorld;

// GoogleTest builds a new fixture, and with it a new world and store, for each test, so groups
// called "g" do not meet. Call openForm() first: form and editor are null until then, and they are
// borrowed from the screen.
class ExpenseSplitEditorTest : public ::testing::Test {
  protected:
    // The add form of group "g" (Ada, Bob, Carol unless the group says otherwise), members loaded.
    AddExpenseScreen* openForm(ValueMap group = {}) {
        world.addGroup(QStringLiteral("g"), std::move(group));
        auto* screen = world.open(new AddExpenseScreen(world.services(), QStringLiteral("g"), GroupType::home,
                                                       QStringLiteral("Flat 4"), {QStringLiteral("GBP")}, {},
                                                       QStringLiteral("GBP")));
        // EXPECT instead of ASSERT, because ASSERT macros return without a value and so do not
        // compile in a function that returns a pointer. The wait covers loading and layout: a
        // click sent before the form has its full height could miss its control.
        EXPECT_TRUE(waitUntil(
            [screen] { return !screen->isLoading() && ExpenseFormsWorld::laidOut(screen->form()); }));
        // Focus events reach a field when its window is active, and typeAndLeave() depends on them
        // to start the auto-fill.
        world.frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(world.frame.get()));
        form = screen->form();
        editor = screen->splitEditor();
        return screen;
    }

    void typeAmount(const QString& text) { QTest::keyClicks(form->amountField(), text); }
    void chooseMode(const QString& label) {
        QComboBox* mode = form->modeField();
        const int index = mode->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        mode->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so it is sent by hand for slots connected to it.
        emit mode->activated(index);
    }
    // Types into a member's field and then moves the keyboard focus to the amount field, as Tab or a click
    // would.
    void typeAndLeave(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, text);
        form->titleField()->setFocus(Qt::TabFocusReason);
        // Runs the work queued by the loss of focus. A fill that comes back later still needs
        // waitUntil() in the test.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // isVisible() is false when the widget itself or a parent is hidden, so an empty result means
    // that the user sees no status.
    QString status() const {
        return editor->statusLine()->isVisible() ? editor->statusLabel()->text() : QString();
    }
    QString error() const {
        return editor->errorLabel()->isVisible() ? editor->errorLabel()->text() : QString();
    }
    QString share(const QString& id) const {
        QLabel* label = editor->shareLabel(id);
        return label && label->isVisible() ? label->text() : QString();
    }
    QString subtitle(const QString& id) const {
        QLabel* label = editor->subtitleLabel(id);
        return label && label->isVisible() ? label->text() : QString();
    }

    // Destroying the world closes the frame and then waits for the worker pool, so no background
    // job of one test runs on into the next.
    ExpenseFormsWorld world;
    ExpenseFormWidget* form = nullptr;
    ExpenseSplitEditorWidget* editor = nullptr;
};

// Names that clash are told apart by address when there is one and by a number when there is none.
// The world stores bob with an address, so the test relies on set() without an email to drop it;
// with the address he would not read as "Bob · 1".
TEST_F(ExpenseSplitEditorTest, NamesakesAreToldApartInThePayerListAndTheSplitRows) {
    // Two guests called Bob without an address, and Carol renamed Bob with hers.
    world.store->doc(QStringLiteral("users/bob"))
        .set(ValueMap{{QStringLiteral("displayName"), "Bob"}, {QStringLiteral("isPending"), true}});
    world.store->doc(QStringLiteral("users/bobby"))
        .set(ValueMap{{QStringLiteral("displayName"), "Bob"}, {QStringLiteral("isPending"), true}});
    world.addUser(QStringLiteral("carol"), QStringLiteral("Bob"), QStringLiteral("carol@example.com"));
    openForm(
        {{QStringLiteral("members"), Value(QStringList{world.me, QStringLiteral("bob"),
                                                       QStringLiteral("bobby"), QStringLiteral("carol")})}});

    QStringList payers;
    for (int i = 0; i < form->payerField()->count(); ++i) payers << form->payerField()->itemText(i);
    EXPECT_EQ(payers, (QStringList{"Ada", "Bob \u00B7 1", "Bob \u00B7 2", "Bob (carol@example.com)"}));
    // The rows read, and are heard, by the same names.
    EXPECT_EQ(editor->tickBox(QStringLiteral("bob"))->accessibleName(), QStringLiteral("Bob \u00B7 1"));
    EXPECT_EQ(editor->tickBox(QStringLiteral("bobby"))->accessibleName(), QStringLiteral("Bob \u00B7 2"));
    EXPECT_EQ(editor->tickBox(QStringLiteral("carol"))->accessibleName(),
              QStringLiteral("Bob (carol@example.com)"));
}

// A fill needs exactly one empty field: after 30 of 100 two are empty and 70 stays open; after a
// further 50 the last one gets 100 - 30 - 50 = 20.00.
TEST_F(ExpenseSplitEditorTest, CustomAmountsFillTheLastEmptyFieldWhenAFieldLosesFocus) {
    openForm();
    typeAmount(QStringLiteral("100"));
    chooseMode(QStringLiteral("Custom amounts"));
    ASSERT_TRUE(editor->amountField(world.me)->isVisible());

    typeAndLeave(editor->amountField(world.me), QStringLiteral("30"));
    // Two fields still empty: nothing is filled in.
    EXPECT_EQ(editor->amountField(QStringLiteral("bob"))->text(), QString());
    EXPECT_EQ(editor->amountField(QStringLiteral("carol"))->text(), QString());
    EXPECT_EQ(status(), QStringLiteral("£70.00 left to allocate"));
    EXPECT_FALSE(form->saveButton()->isEnabled());

    typeAndLeave(editor->amountField(QStringLiteral("bob")), QStringLiteral("50"));
    EXPECT_TRUE(waitUntil(
        [&] { return editor->amountField(QStringLiteral("carol"))->text() == QStringLiteral("20.00"); }));
    EXPECT_EQ(status(), QStringLiteral("Fully allocated"));
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(share(QStringLiteral("carol")), QStringLiteral("£20.00"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
}

// 60 + 50 is 10 more than the total, so the one empty field would have to take -10. It stays
// empty, and the excess is reported instead.
TEST_F(ExpenseSplitEditorTest, OverAllocatedAmountsLeaveTheLastFieldEmptyAndBlockSaving) {
    openForm();
    typeAmount(QStringLiteral("100"));
    chooseMode(QStringLiteral("Custom amounts"));
    typeAndLeave(editor->amountField(world.me), QStringLiteral("60"));
    typeAndLeave(editor->amountField(QStringLiteral("bob")), QStringLiteral("50"));
    // An empty field proves something once pending work is done; checked earlier, it would also be
    // empty if a fill were still on its way.
    ASSERT_TRUE(settle({ExpenseFormWidget::workerPool()}));  // the auto-fills that follow have run

    EXPECT_EQ(editor->amountField(QStringLiteral("carol"))->text(), QString());
    EXPECT_EQ(status(), QStringLiteral("£10.00 over-allocated"));
    EXPECT_EQ(error(), QStringLiteral("Amounts do not sum to total"));
    EXPECT_FALSE(form->saveButton()->isEnabled());
}

// Percentages are filled up to 100, whatever the expense total: 100 - 33.33 - 33.33 = 33.34,
// although the total is 90. The last field takes the rounding remainder.
TEST_F(ExpenseSplitEditorTest, PercentagesFillTheLastFieldWithWhatIsLeftOfAHundred) {
    openForm();
    typeAmount(QStringLiteral("90"));
    chooseMode(QStringLiteral("Percentages"));
    EXPECT_FALSE(editor->amountField(world.me)->isVisible());
    typeAndLeave(editor->percentField(world.me), QStringLiteral("33.33"));
    typeAndLeave(editor->percentField(QStringLiteral("bob")), QStringLiteral("33.33"));

    EXPECT_TRUE(waitUntil(
        [&] { return editor->percentField(QStringLiteral("carol"))->text() == QStringLiteral("33.34"); }));
    EXPECT_EQ(status(), QStringLiteral("Fully allocated"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
}

// Bob's 10 and Ada's 2.5 use up 12.50, so Carol's field gets "0.00". A remainder of zero is filled
// in, unlike the negative one of an over-allocated split.
TEST_F(ExpenseSplitEditorTest, EnterInAFieldFillsTheLastOneOfItsMode) {
    openForm();
    typeAmount(QStringLiteral("12.50"));
    chooseMode(QStringLiteral("Custom amounts"));
    // setText() does not emit textEdited(), so the signal is sent by hand. Bob's field is not
    // given the focus, which leaves the Enter key below to trigger the fill.
    editor->amountField(QStringLiteral("bob"))->setText(QStringLiteral("10"));
    emit editor->amountField(QStringLiteral("bob"))->textEdited(QStringLiteral("10"));
    QLineEdit* mine = editor->amountField(world.me);
    mine->setFocus();
    QTest::keyClicks(mine, QStringLiteral("2.5"));
    // Nothing waits after this key, so the fill on Enter has to be complete when keyClick()
    // returns, unlike the fill after a loss of focus.
    QTest::keyClick(mine, Qt::Key_Return);

    EXPECT_EQ(editor->amountField(QStringLiteral("carol"))->text(), QStringLiteral("0.00"));
    EXPECT_EQ(status(), QStringLiteral("Fully allocated"));
}

struct TypedAmountCase {
    const char* typed;
    bool saveEnabled;
    const char* message;  // under the amount field; "" when none
    const char* share;    // my equal share of three; "" when none is shown
};

void PrintTo(const TypedAmountCase& c, std::ostream* out) { *out << "'" << c.typed << "'"; }

class ExpenseFormTypedAmountTest : public ExpenseSplitEditorTest,
                                   public ::testing::WithParamInterface<TypedAmountCase> {};

TEST_P(ExpenseFormTypedAmountTest, TheFieldKeepsWhatWasTypedAndSaysWhyItIsRefused) {
    const TypedAmountCase& c = GetParam();
    openForm();
    QTest::keyClicks(form->amountField(), QString::fromUtf8(c.typed));
    EXPECT_EQ(form->amountField()->text(), QString::fromUtf8(c.typed));  // never silently changed
    EXPECT_EQ(form->saveButton()->isEnabled(), c.saveEnabled);
    EXPECT_EQ(form->amountMessage()->isVisible(), *c.message != '\0');
    EXPECT_EQ(form->amountMessage()->text(), QString::fromUtf8(c.message));
    EXPECT_EQ(form->amountField()->accessibleDescription(), QString::fromUtf8(c.message));
    EXPECT_EQ(share(world.me), QString::fromUtf8(c.share));
}

// Comma and point both mark decimals. 12.50 among three is 4.16 each, rounded down, which leaves
// 0.02; Ada pays and takes it, so her share is 4.18. The refused rows cover a sign, an exponent, a
// second point, a third decimal and a number past the upper limit.
INSTANTIATE_TEST_SUITE_P(Typed, ExpenseFormTypedAmountTest,
                         ::testing::Values(TypedAmountCase{"12,50", true, "", "£4.18"},
                                           TypedAmountCase{"12.50", true, "", "£4.18"},
                                           TypedAmountCase{"-5", false, "Enter an amount like 12.50", ""},
                                           TypedAmountCase{"1e3", false, "Enter an amount like 12.50", ""},
                                           TypedAmountCase{"12.5.0", false, "Enter an amount like 12.50", ""},
                                           TypedAmountCase{"1.239", false, "Use at most 2 decimals", ""},
                                           TypedAmountCase{"99999999999999999999", false,
                                                           "Enter an amount below 1,000,000,000", ""}));

// The field keeps the refused text, and its reason goes to the editor's shared error line. The
// check looks at the end of that line, so the name before the colon is free to change.
TEST_F(ExpenseSplitEditorTest, ARefusedMemberAmountIsNamedOnTheErrorLineAndBlocksSave) {
    openForm();
    typeAmount(QStringLiteral("10"));
    chooseMode(QStringLiteral("Custom amounts"));
    QLineEdit* bob = editor->amountField(QStringLiteral("bob"));
    QTest::keyClicks(bob, QStringLiteral("3,255"));
    EXPECT_EQ(bob->text(), QStringLiteral("3,255"));
    EXPECT_FALSE(form->saveButton()->isEnabled());
    EXPECT_TRUE(error().endsWith(QStringLiteral(": Use at most 2 decimals"))) << error().toStdString();

    QTest::keyClick(bob, Qt::Key_Backspace);  // "3,25": a comma is a decimal mark
    EXPECT_FALSE(error().contains(QStringLiteral("decimals")));
    EXPECT_EQ(status(), QStringLiteral("£6.75 left to allocate"));
}

TEST_F(ExpenseSplitEditorTest, EqualSplitShowsEveryTickedMembersShareAndFollowsTicks) {
    openForm();
    // No amount yet: no share labels, but an equal split of zeros is valid.
    EXPECT_EQ(share(world.me), QString());
    EXPECT_TRUE(form->saveButton()->isEnabled());

    typeAmount(QStringLiteral("10"));
    EXPECT_EQ(share(world.me), QStringLiteral("£3.34"));  // the payer absorbs the leftover cent
    EXPECT_EQ(share(QStringLiteral("bob")), QStringLiteral("£3.33"));
    EXPECT_EQ(share(QStringLiteral("carol")), QStringLiteral("£3.33"));

    QTest::mouseClick(editor->tickBox(QStringLiteral("carol")), Qt::LeftButton);
    EXPECT_FALSE(editor->tickBox(QStringLiteral("carol"))->isChecked());
    EXPECT_EQ(share(QStringLiteral("carol")), QString());
    EXPECT_EQ(share(world.me), QStringLiteral("£5.00"));
    EXPECT_EQ(share(QStringLiteral("bob")), QStringLiteral("£5.00"));
}

// The button offers what is still possible: "Select all" while a tick is missing, "Deselect all"
// when none is. With no ticks left nobody carries the expense, so saving is refused.
TEST_F(ExpenseSplitEditorTest, SelectAllAndDeselectAllFollowTheTicks) {
    openForm({{"splitExcludedMembers", Value(QStringList{QStringLiteral("carol")})}});
    // Carol is left out by default, so not everyone is ticked.
    EXPECT_FALSE(editor->tickBox(QStringLiteral("carol"))->isChecked());
    ASSERT_EQ(editor->selectAllButton()->text(), QStringLiteral("Select all"));

    QTest::mouseClick(editor->selectAllButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->tickBox(QStringLiteral("carol"))->isChecked());
    EXPECT_EQ(editor->selectAllButton()->text(), QStringLiteral("Deselect all"));

    QTest::mouseClick(editor->selectAllButton(), Qt::LeftButton);
    for (const QString& id : {world.me, QStringLiteral("bob"), QStringLiteral("carol")})
        EXPECT_FALSE(editor->tickBox(id)->isChecked()) << id.toStdString();
    EXPECT_EQ(editor->selectAllButton()->text(), QStringLiteral("Select all"));
    EXPECT_EQ(error(), QStringLiteral("No users selected"));
    EXPECT_FALSE(form->saveButton()->isEnabled());
}

TEST_F(ExpenseSplitEditorTest, ResetSplitEmptiesTypedFieldsButKeepsTicksAndMode) {
    openForm();
    typeAmount(QStringLiteral("100"));
    chooseMode(QStringLiteral("Custom amounts"));
    typeAndLeave(editor->amountField(world.me), QStringLiteral("30"));
    typeAndLeave(editor->amountField(QStringLiteral("bob")), QStringLiteral("50"));
    // Waits for Carol's 20.00 before the reset; a fill that came back after it would put text into
    // a field that should be empty.
    ASSERT_TRUE(waitUntil([&] { return !editor->amountField(QStringLiteral("carol"))->text().isEmpty(); }));

    QTest::mouseClick(editor->resetButton(), Qt::LeftButton);
    for (const QString& id : {world.me, QStringLiteral("bob"), QStringLiteral("carol")}) {
        EXPECT_EQ(editor->amountField(id)->text(), QString()) << id.toStdString();
        EXPECT_TRUE(editor->tickBox(id)->isChecked()) << id.toStdString();
    }
    EXPECT_EQ(form->modeField()->currentText(), QStringLiteral("Custom amounts"));
    EXPECT_EQ(status(), QStringLiteral("£100.00 left to allocate"));
}

// The cap limits Bob's charge, and "specific" sends the excess to the member in overflowUid, who
// gets it even though she takes no part in the split.
TEST_F(ExpenseSplitEditorTest, BudgetOverflowToAnUntickedMemberShowsAsOrangeItalicOverflow) {
    ValueMap capRate{
        {"type", "budgetCap"}, {"value", 10.0}, {"overflowMode", "specific"}, {"overflowUid", "carol"}};
    openForm({{"splitExcludedMembers", Value(QStringList{QStringLiteral("carol")})},
              {"memberRates", ValueMap{{"bob", capRate}}}});
    typeAmount(QStringLiteral("90"));

    // Equal halves of 45; Bob's cap keeps him at 10 and the 35 over goes to Carol, who is not ticked.
    EXPECT_EQ(share(world.me), QStringLiteral("£45.00"));
    EXPECT_EQ(share(QStringLiteral("bob")), QStringLiteral("£10.00"));
    EXPECT_EQ(share(QStringLiteral("carol")), QStringLiteral("£35.00 overflow"));
    const QString carolStyle = editor->shareLabel(QStringLiteral("carol"))->styleSheet();
    EXPECT_TRUE(carolStyle.contains(QStringLiteral("italic")));
    EXPECT_TRUE(carolStyle.contains(QStringLiteral("color")));
    // Bob's cap binds: his share is orange and bold, and his caption says what moved on.
    const QString bobStyle = editor->shareLabel(QStringLiteral("bob"))->styleSheet();
    EXPECT_TRUE(bobStyle.contains(QStringLiteral("color")));
    EXPECT_TRUE(bobStyle.contains(QStringLiteral("700")));
    EXPECT_EQ(subtitle(QStringLiteral("bob")),
              QStringLiteral("Budget cap · £10.00 remaining · £35.00 redistributed"));
    EXPECT_FALSE(editor->shareLabel(world.me)->styleSheet().contains(QStringLiteral("color")));
}

// The earlier charge comes from the stored split: 40 - 30 leaves 10. It is stored before the form
// opens, because the caption shows it before an amount is typed.
TEST_F(ExpenseSplitEditorTest, CappedMemberWithoutAbsorbersKeepsHisShare) {
    ValueMap capRate{{"type", "budgetCap"}, {"value", 40.0}};
    // Bob has already been charged 30 of his 40 in an earlier expense.
    world.addExpense(QStringLiteral("g"), Expense{}, {{QStringLiteral("bob"), 30.0}});
    // With Ada and Carol excluded, Bob is the sole member ticked. His 90 goes 80 over the
    // remaining 10, but nobody can take the excess, so he keeps all of it and the cap warns
    // without blocking the save.
    openForm({{"splitExcludedMembers", Value(QStringList{world.me, QStringLiteral("carol")})},
              {"memberRates", ValueMap{{"bob", capRate}}}});
    EXPECT_EQ(subtitle(QStringLiteral("bob")), QStringLiteral("Budget cap · £10.00 remaining"));

    typeAmount(QStringLiteral("90"));
    EXPECT_EQ(share(QStringLiteral("bob")), QStringLiteral("£90.00"));
    EXPECT_EQ(subtitle(QStringLiteral("bob")),
              QStringLiteral("Budget cap · £10.00 remaining · exceeds cap (no other members to absorb)"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
}

// The weight of 150% counts in the plain equal split. In "Equal except payer" the badge goes, and
// 35 is halved between Bob and Carol to 17.50 each, with nothing over for Ada.
TEST_F(ExpenseSplitEditorTest, RateBadgesShowInEqualModeOnly) {
    openForm(
        {{"memberRates", ValueMap{{"bob", ValueMap{{"type", "weightedParticipant"}, {"value", 150.0}}}}}});
    EXPECT_TRUE(editor->badgeLabel(QStringLiteral("bob"))->isVisible());
    EXPECT_EQ(editor->badgeLabel(QStringLiteral("bob"))->text(), QStringLiteral("150% weighted"));
    EXPECT_FALSE(editor->badgeLabel(QStringLiteral("carol"))->isVisible());

    typeAmount(QStringLiteral("35"));
    // Weights 1, 1.5 and 1 of 3.5: 10, 15 and 10.
    EXPECT_EQ(share(QStringLiteral("bob")), QStringLiteral("£15.00"));
    EXPECT_EQ(share(QStringLiteral("carol")), QStringLiteral("£10.00"));

    chooseMode(QStringLiteral("Equal except payer"));
    EXPECT_FALSE(editor->badgeLabel(QStringLiteral("bob"))->isVisible());
    EXPECT_EQ(share(QStringLiteral("bob")), QStringLiteral("£17.50"));
    EXPECT_EQ(share(world.me), QStringLiteral("£0.00"));  // ticked, so his leftover entry shows
}

}  // namespace
}  // namespace quorvel
