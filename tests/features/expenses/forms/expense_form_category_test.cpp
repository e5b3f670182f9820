/*
 * Exercises the category field shared by the add and edit screens: what it offers, how typed text
 * turns into a category, and which id ends up in the store. A test opens a form with openAdd(), or
 * stores a lunch and uses openEdit(), then types with typeCategory() and reads the result with
 * saveAndRead(). The field shows names while the store holds ids, so many checks look at both.
 * Parameterised fixtures derive from the common one to run the same steps over several groups,
 * typed texts and stored values. The last tests cover Escape, Tab and the order a screen reader
 * meets.
 */
#include "features/expenses/add_expense_screen.h"
#include "features/expenses/edit_expense_screen.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/forms/expense_forms_world.h"
#include "shared/services/category_service.h"
#include "support/accessibility_walk.h"
#include "support/case_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

using testing::ExpenseFormsWorld;

// Each entry carries its category id as item data and its name as text. The ids are returned in
// list order, which the offer test depends on.
QStringList offeredIds(const QComboBox* field) {
    QStringList ids;
    for (int i = 0; i < field->count(); ++i) ids << field->itemData(i).toString();
    return ids;
}

class ExpenseFormCategoryTest : public ::testing::Test {
  protected:
    // No group is created here. openAdd() adds one with the fields a test wants, and storeLunch()
    // adds a plain one.
    void SetUp() override {
        world.auth.clock->set(QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::LocalTime));
    }

    // The default empty map gives a group without a type or selection of its own. The form is
    // handed out after loading and layout are done, so a test can type at once.
    ExpenseFormWidget* openAdd(ValueMap group = {}) {
        world.addGroup(QStringLiteral("g"), std::move(group));
        auto* screen = world.open(new AddExpenseScreen(world.services(), QStringLiteral("g"), GroupType::home,
                                                       QStringLiteral("Flat 4"), {QStringLiteral("GBP")}, {},
                                                       QStringLiteral("GBP")));
        form = screen->form();
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading() && ExpenseFormsWorld::laidOut(form); }));
        return form;
    }

    // Expects group "g" to exist already, from storeLunch() or an earlier openAdd(). It can follow
    // openAdd() in one test, after which form points to the edit screen.
    ExpenseFormWidget* openEdit(const Expense& expense) {
        auto* screen = world.open(new EditExpenseScreen(world.services(), QStringLiteral("g"), expense,
                                                        world.users({world.me, QStringLiteral("bob")}),
                                                        QStringLiteral("GBP")));
        form = screen->form();
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading() && ExpenseFormsWorld::laidOut(form); }));
        // The group's choices arrive with the splits.
        EXPECT_TRUE(waitUntil([&] { return form->saveButton()->isEnabled(); }));
        return form;
    }

    // Types into the category field as a user does, then leaves it with Tab.
    void typeCategory(const QString& text) {
        QComboBox* field = form->categoryField();
        field->setFocus();
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(field->lineEdit(), text);
    }
    void leaveCategory() { QTest::keyClick(form->categoryField()->lineEdit(), Qt::Key_Tab); }

    Expense saveAndRead() {
        // Cleared first because one test saves twice, from the add and then the edit screen, and
        // the old result would end the second wait at once.
        world.result.reset();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return world.result.has_value(); }));
        const std::vector<Expense> expenses = world.expenses(QStringLiteral("g"));
        // An edit must change the expense in place, so one expense is expected after a second save
        // as well. If there is none, a default Expense is returned and the caller's comparisons
        // fail without reading an empty vector.
        EXPECT_EQ(expenses.size(), 1u);
        return expenses.empty() ? Expense{} : expenses.front();
    }

    Expense storeLunch(const QString& category) {
        world.addGroup(QStringLiteral("g"));
        Expense expense;
        expense.title = QStringLiteral("Lunch");
        expense.totalAmount = 20;
        expense.paidBy = world.me;
        expense.category = category;
        // The shares of 10 and 10 add up to the total of 20, so the form can be saved without
        // touching the split.
        return world.addExpense(QStringLiteral("g"), expense, {{world.me, 10}, {QStringLiteral("bob"), 10}});
    }

    ExpenseFormsWorld world;
    ExpenseFormWidget* form = nullptr;
};

// One group document and the ids its list must start with; the remainder of the list is worked out
// in the test.
struct OfferCase {
    const char* name;
    ValueMap group;
    QStringList first;  // what the list starts with
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class ExpenseFormCategoryOfferTest : public ExpenseFormCategoryTest,
                                     public ::testing::WithParamInterface<OfferCase> {};

TEST_P(ExpenseFormCategoryOfferTest, TheGroupsCategoriesComeFirstThenTheWholeCatalogueOnce) {
    const OfferCase& c = GetParam();
    openAdd(c.group);
    const QStringList ids = offeredIds(form->categoryField());
    ASSERT_GE(ids.size(), c.first.size());
    EXPECT_EQ(ids.mid(0, c.first.size()), c.first);
    // Together these checks pin down the whole list: as many ids as the catalogue has, and a set
    // of the same size, which rules out repeats. A category moved to the front must therefore be
    // missing further down.
    EXPECT_EQ(ids.size(), static_cast<qsizetype>(categoryCatalogue().size()));
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    // The rest follows the catalogue's order.
    QStringList rest;
    for (const SpendingCategory& entry : categoryCatalogue())
        if (!c.first.contains(entry.id)) rest << entry.id;
    EXPECT_EQ(ids.mid(c.first.size()), rest);
    // Nothing picked yet: Miscellaneous.
    EXPECT_EQ(form->categoryField()->currentText(), QStringLiteral("Miscellaneous"));
    EXPECT_EQ(form->category(), QStringLiteral("OTHER_MISC"));
}

// The case names contain spaces and commas, which test names may not, so no name generator is
// given and the cases are numbered. PrintTo() shows the text instead. In the last case four ids
// shrink to two: the unknown one and the second PET_VET drop out, and the group's order is kept.
INSTANTIATE_TEST_SUITE_P(
    Groups, ExpenseFormCategoryOfferTest,
    ::testing::Values(OfferCase{"a trip with no selection of its own offers the trip defaults",
                                {{"type", "trip"}},
                                CategoryService::defaultsFor(GroupType::trip)},
                      OfferCase{"an empty selection counts as none",
                                {{"type", "meal"}, {"enabledCategories", Value(QStringList{})}},
                                CategoryService::defaultsFor(GroupType::meal)},
                      OfferCase{
                          "the group's own selection in its order, unknown ids and repeats left out",
                          {{"type", "home"},
                           {"enabledCategories",
                            Value(QStringList{QStringLiteral("PET_VET"), QStringLiteral("NOT_ONE"),
                                              QStringLiteral("FOOD_GROCERIES"), QStringLiteral("PET_VET")})}},
                          {QStringLiteral("PET_VET"), QStringLiteral("FOOD_GROCERIES")}}));

TEST_F(ExpenseFormCategoryTest, ATypedWordNarrowsTheListAndTheChosenCategoryIsSavedAndReopened) {
    openAdd();
    QTest::keyClicks(form->titleField(), QStringLiteral("Vet"));
    QTest::keyClicks(form->amountField(), QStringLiteral("30"));
    typeCategory(QStringLiteral("vet"));
    QCompleter* completer = form->categoryField()->completer();
    // The popup appears some time after the typing, and the keys below are sent to it, so it must
    // be visible first.
    ASSERT_TRUE(waitUntil([&] { return completer->popup()->isVisible(); }));
    // "vet" is in one name only, anywhere in it, whatever its case.
    EXPECT_EQ(completer->completionCount(), 1);
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("Vet Bills"));
    // Down moves onto the single suggestion and Return takes it. Closing the popup is waited for
    // before the field's text is read.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !completer->popup()->isVisible(); }));
    EXPECT_EQ(form->categoryField()->currentText(), QStringLiteral("Vet Bills"));

    const Expense saved = saveAndRead();
    EXPECT_EQ(saved.category, QStringLiteral("PET_VET"));

    // The second half reopens the saved expense, which shows that the stored id turns back into
    // its name. It then replaces the category by typing "groceries" in lower case without using
    // the suggestions.
    openEdit(saved);
    EXPECT_EQ(form->categoryField()->currentText(), QStringLiteral("Vet Bills"));
    typeCategory(QStringLiteral("groceries"));
    leaveCategory();
    EXPECT_EQ(form->categoryField()->currentText(), QStringLiteral("Groceries"));
    EXPECT_EQ(saveAndRead().category, QStringLiteral("FOOD_GROCERIES"));
}

// The text typed, the name the field shows once it is left, and the id that is stored.
struct TypedCase {
    const char* typed;
    const char* shown;  // after leaving the field
    const char* saved;
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << testing::caseText(c.typed); }

class ExpenseFormCategoryTypedTest : public ExpenseFormCategoryTest,
                                     public ::testing::WithParamInterface<TypedCase> {};

TEST_P(ExpenseFormCategoryTypedTest, LeavingTheFieldShowsANameOfTheListAndSavesIt) {
    const TypedCase& c = GetParam();
    openAdd();
    QTest::keyClicks(form->titleField(), QStringLiteral("Ride"));
    QTest::keyClicks(form->amountField(), QStringLiteral("12"));
    // Parking is entered and accepted first so that the outcomes can be told apart. Unknown text
    // falls back to the last accepted name, Parking, while an emptied field goes to Miscellaneous.
    typeCategory(QStringLiteral("Parking"));
    leaveCategory();
    typeCategory(QString::fromUtf8(c.typed));

    leaveCategory();
    EXPECT_EQ(form->categoryField()->currentText(), QString::fromUtf8(c.shown));
    EXPECT_EQ(saveAndRead().category, QString::fromUtf8(c.saved));
}

// The cases cover a name in the wrong case, which is shown in the catalogue's spelling, an emptied
// field, text that matches nothing, and a name with its brackets typed in full.
INSTANTIATE_TEST_SUITE_P(
    Typed, ExpenseFormCategoryTypedTest,
    ::testing::Values(TypedCase{"taxi / rideshare", "Taxi / Rideshare", "TRANSPORT_TAXI"},
                      TypedCase{"", "Miscellaneous", "OTHER_MISC"},
                      TypedCase{"no such thing", "Parking", "TRANSPORT_PARKING"},
                      TypedCase{"Ferry (Travel & Holidays)", "Ferry (Travel & Holidays)", "TRAVEL_FERRY"}));

TEST_F(ExpenseFormCategoryTest, ANameTypedAndSavedWithoutLeavingTheFieldIsTheOneSaved) {
    openAdd();
    QTest::keyClicks(form->titleField(), QStringLiteral("Bread"));
    QTest::keyClicks(form->amountField(), QStringLiteral("3"));
    typeCategory(QStringLiteral("Groceries"));
    // Ctrl+S saves while the cursor is still in the field, so the step that normally runs on
    // leaving it has not been triggered by Tab. The save itself has to take up the typed name.
    QTest::keyClick(form->categoryField()->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return world.result.has_value(); }));
    const std::vector<Expense> expenses = world.expenses(QStringLiteral("g"));
    ASSERT_EQ(expenses.size(), 1u);
    EXPECT_EQ(expenses.front().category, QStringLiteral("FOOD_GROCERIES"));
}

// What the store holds before the edit, what the field shows for it, and what the store must hold
// after another field was changed and saved.
struct StoredCase {
    const char* name;
    const char* stored;
    const char* shown;
    const char* kept;
};

void PrintTo(const StoredCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class ExpenseFormStoredCategoryTest : public ExpenseFormCategoryTest,
                                      public ::testing::WithParamInterface<StoredCase> {};

// Kept means the same category, not always the same text. The old word "food" is shown as
// Groceries and saved as FOOD_GROCERIES, although the category was never touched, while an id the
// catalogue doesn't know is shown and saved unchanged.
TEST_P(ExpenseFormStoredCategoryTest, EditingAnotherFieldKeepsTheStoredCategory) {
    const StoredCase& c = GetParam();
    openEdit(storeLunch(QString::fromUtf8(c.stored)));
    EXPECT_EQ(form->categoryField()->currentText(), QString::fromUtf8(c.shown));
    form->titleField()->setText(QStringLiteral("Late lunch"));
    const Expense saved = saveAndRead();
    EXPECT_EQ(saved.title, QStringLiteral("Late lunch"));
    EXPECT_EQ(saved.category, QString::fromUtf8(c.kept));
}

INSTANTIATE_TEST_SUITE_P(
    Stored, ExpenseFormStoredCategoryTest,
    ::testing::Values(StoredCase{"the default", "OTHER_MISC", "Miscellaneous", "OTHER_MISC"},
                      StoredCase{"an older version's word", "food", "Groceries", "FOOD_GROCERIES"},
                      StoredCase{"an id of no catalogue entry", "CUSTOM_THING", "CUSTOM_THING",
                                 "CUSTOM_THING"}));

// The field has two separate popups, the drop-down list and the completer's suggestions, and
// Escape must close either one without also leaving the screen.
TEST_F(ExpenseFormCategoryTest, EscapeInTheCategoryListsClosesOnlyTheList) {
    openAdd();
    QComboBox* field = form->categoryField();
    field->setFocus();
    field->showPopup();
    ASSERT_TRUE(waitUntil([&] { return field->view()->isVisible(); }));
    QTest::keyClick(field->view(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !field->view()->isVisible(); }));

    // Typing brings up the suggestions, a different view from the drop-down list above, so the
    // same check is repeated on it.
    typeCategory(QStringLiteral("co"));
    QAbstractItemView* suggestions = field->completer()->popup();
    ASSERT_TRUE(waitUntil([&] { return suggestions->isVisible(); }));
    QTest::keyClick(suggestions, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !suggestions->isVisible(); }));

    // A close request may still be queued after the popup has gone. Delivering the events now
    // makes sure that it would be noticed by the checks below.
    QApplication::processEvents();
    EXPECT_FALSE(world.result.has_value());
    EXPECT_TRUE(form->isVisible());
    // With no list open, Escape leaves the screen as before.
    // The offscreen platform does not hand activation back from a closed popup by itself.
    form->window()->activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return world.result.has_value(); }));
    // Leaving by Escape reports false, in contrast to a save or delete, which reports true.
    EXPECT_FALSE(*world.result);
}

TEST_F(ExpenseFormCategoryTest, TabReachesTheCategoryBetweenTheAmountAndThePayer) {
    openAdd();
    form->amountField()->setFocus();
    QTest::keyClick(form->amountField(), Qt::Key_Tab);
    // An editable combo box is the focus proxy of its line edit, so the focus widget is the combo
    // box itself and not the inner edit.
    EXPECT_EQ(QApplication::focusWidget(), form->categoryField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->payerField());
    EXPECT_EQ(form->categoryField()->accessibleName(), QStringLiteral("Category"));
}

TEST_F(ExpenseFormCategoryTest, AScreenReaderHearsTheCategoryInTheFormsOrder) {
    openAdd();
    QWidget* screen = form->window();
    // The helpers return the names of offending widgets, so comparing with an empty list makes a
    // failure say which ones they are.
    EXPECT_EQ(testing::unnamedControls(screen), QStringList());
    EXPECT_EQ(testing::unreadableLabels(screen), QStringList());
    const std::vector<QWidget*> chain = testing::tabChain(screen);
    EXPECT_EQ(testing::tabChainOutOfOrder(chain, screen), QStringList());
    EXPECT_EQ(testing::readingOrderAgainstTabChain(chain, screen), QStringList());
    const QStringList names = testing::controlNames(screen);
    const qsizetype category = names.indexOf(QStringLiteral("Category"));
    // indexOf() gives -1 for a missing name, and the comparisons below need a real position. On
    // failure the names found are printed.
    ASSERT_GE(category, 0) << names.join(QStringLiteral(", ")).toStdString();
    EXPECT_LT(names.indexOf(QStringLiteral("Amount (£)")), category);
    EXPECT_GT(names.indexOf(QStringLiteral("Paid by")), category);
}

}  // namespace
}  // namespace quorvel
