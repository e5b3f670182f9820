/*
 * Edits a stored expense through the form and checks which documents and fields the save touches.
 * A test first stores an expense, which records the original and its split ids, then calls open(),
 * which notes the number of batches so far, and then changes fields and saves. Comparing the store
 * with these records shows that untouched values are not written, that splits are replaced only
 * when the amount or the participants change, and that an unchanged form writes nothing.
 */
#include "features/expenses/edit_expense_screen.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/expense_split_editor_widget.h"
#include "features/expenses/forms/expense_forms_world.h"
#include "shared/models/group_activity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace quorvel {
namespace {

using testing::ExpenseFormsWorld;

// The order of calls matters: storeDinner() or storeExpense() sets original, open() passes it to
// the screen, and saveAndWait() needs the form that open() finds.
class EditExpenseSaveWritesTest : public ::testing::Test {
  public:  // the cases below drive the form through the fixture
    void SetUp() override {
        world.auth.clock->set(QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::LocalTime));
        world.addGroup(QStringLiteral("g"));
    }

    // Ada paid 30 for Dinner, shared equally by Ada, Bob and Carol.
    Expense storeDinner(const QString& currency = QStringLiteral("GBP"),
                        std::optional<double> rate = std::nullopt) {
        return storeExpense(30, {{world.me, 10}, {QStringLiteral("bob"), 10}, {QStringLiteral("carol"), 10}},
                            currency, rate);
    }
    // The shares are stored as given and no split mode is set on the expense, so the form has to
    // work out a mode by itself when it reopens one.
    Expense storeExpense(double total, const std::vector<std::pair<QString, double>>& shares,
                         const QString& currency = QStringLiteral("GBP"),
                         std::optional<double> rate = std::nullopt) {
        Expense expense;
        expense.title = QStringLiteral("Dinner");
        expense.totalAmount = total;
        expense.paidBy = world.me;
        expense.category = QStringLiteral("FOOD_DINING");
        expense.currencyCode = currency;
        expense.exchangeRate = rate;
        expense.expenseDate = QDateTime(QDate(2025, 3, 1), QTime(10, 30), Qt::LocalTime);
        original = world.addExpense(QStringLiteral("g"), expense, shares);
        // Must follow the assignment above, because splitIds() looks up the splits by original.id.
        splitIdsBefore = splitIds();
        return original;
    }

    void open() {
        screen = world.open(new EditExpenseScreen(
            world.services(), QStringLiteral("g"), original,
            world.users({world.me, QStringLiteral("bob"), QStringLiteral("carol")}), QStringLiteral("GBP")));
        form = screen->form();
        // A failed ASSERT leaves open() only, not the calling test, which then carries on.
        ASSERT_TRUE(waitUntil([this] { return !screen->isLoading() && ExpenseFormsWorld::laidOut(form); }));
        // Counted after loading, so batches from seeding or opening are not taken for the save's
        // own.
        batchesBefore = world.database->batches().size();
    }

    // A result left over from an earlier save would end the wait at once, so a test that saves
    // twice has to reset world.result in between.
    void saveAndWait() {
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    }

    void retype(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    std::set<QString> splitIds() const {
        std::set<QString> ids;
        for (const ExpenseSplit& split : world.splitsOf(QStringLiteral("g"), original.id))
            ids.insert(split.id);
        return ids;
    }

    // The fields the save's update of the expense named.
    QStringList updatedFields() const {
        const auto batches = world.database->batches();
        // Anything but exactly one new batch returns a marker such as "<0 batches>". It matches no
        // field list, so the failed comparison shows the count.
        if (batches.size() != batchesBefore + 1)
            return {QStringLiteral("<%1 batches>").arg(batches.size() - batchesBefore)};
        const QString path = QStringLiteral("groups/g/expenses/") + original.id;
        QStringList fields;
        for (const WriteOperation& write : batches.back()) {
            // The batch can also hold split and activity writes, which are not fields of the
            // expense.
            if (write.documentPath != path) continue;
            for (const auto& [field, value] : write.data) fields.append(field);
        }
        // Sorted so that the order of writing does not matter; the expected lists must therefore
        // be in alphabetical order.
        fields.sort();
        return fields;
    }

    // Gives entries such as "bob=30.00". Two decimals hide rounding noise, and sorting makes the
    // order of the split documents irrelevant.
    QStringList storedShares() const {
        QStringList result;
        for (const ExpenseSplit& split : world.splitsOf(QStringLiteral("g"), original.id))
            result.append(split.userId + QLatin1Char('=') + QString::number(split.shareAmount, 'f', 2));
        result.sort();
        return result;
    }

    std::size_t activityCount() const { return world.docs(QStringLiteral("groups/g/activity")).size(); }

    // Takes the first expense of the group, so it suits tests that store just one; at(0) throws if
    // there is none.
    Expense stored() const { return world.expenses(QStringLiteral("g")).at(0); }

    ExpenseFormsWorld world;
    Expense original;
    std::set<QString> splitIdsBefore;
    std::size_t batchesBefore = 0;
    EditExpenseScreen* screen = nullptr;
    ExpenseFormWidget* form = nullptr;
};

TEST_F(EditExpenseSaveWritesTest, ANewDescriptionIsTheOnlyFieldWrittenAndTheSplitsStay) {
    storeDinner();
    open();
    retype(form->titleField(), QStringLiteral("Birthday dinner"));
    saveAndWait();

    EXPECT_TRUE(*world.result);
    EXPECT_EQ(updatedFields(), QStringList({QStringLiteral("title")}));
    // Comparing the whole expense with a copy that differs in its title shows that no other field
    // moved.
    Expense expected = original;
    expected.title = QStringLiteral("Birthday dinner");
    EXPECT_EQ(stored(), expected);
    // The same split documents as before: they were not rewritten.
    EXPECT_EQ(splitIds(), splitIdsBefore);
    ASSERT_EQ(activityCount(), 1u);
    EXPECT_EQ(GroupActivity::fromFirestore(world.docs(QStringLiteral("groups/g/activity")).at(0).data())
                  .description,
              QStringLiteral("Edited \"Birthday dinner\""));
}

TEST_F(EditExpenseSaveWritesTest, ANewAmountWritesTheAmountAndNewSplits) {
    storeDinner();
    open();
    retype(form->amountField(), QStringLiteral("36"));
    saveAndWait();

    EXPECT_TRUE(*world.result);
    // The new shares come from the split the form reopened, which the expense now records.
    EXPECT_EQ(updatedFields(), QStringList({QStringLiteral("splitMode"), QStringLiteral("splitParticipants"),
                                            QStringLiteral("totalAmount")}));
    EXPECT_DOUBLE_EQ(stored().totalAmount, 36.0);
    const std::vector<ExpenseSplit> splits = world.splitsOf(QStringLiteral("g"), original.id);
    ASSERT_EQ(splits.size(), 3u);
    // 36 shared equally by three is 12.00 each.
    for (const ExpenseSplit& split : splits) EXPECT_DOUBLE_EQ(split.shareAmount, 12.0);
    // New shares come as new documents: none of the earlier split ids may remain.
    for (const QString& old : splitIdsBefore) EXPECT_FALSE(splitIds().count(old)) << old.toStdString();
    EXPECT_EQ(activityCount(), 1u);
}

TEST_F(EditExpenseSaveWritesTest, SavingWithoutChangesClosesTheFormAndWritesNothing) {
    storeDinner();
    open();
    // Typed over with the same text: still no change.
    retype(form->titleField(), QStringLiteral("Dinner"));
    saveAndWait();

    EXPECT_TRUE(*world.result);
    // No batch at all may be added, yet the form closes with true as after a real save.
    EXPECT_EQ(world.database->batches().size(), batchesBefore);
    EXPECT_EQ(stored(), original);
    EXPECT_EQ(splitIds(), splitIdsBefore);
    EXPECT_EQ(activityCount(), 0u);
}

TEST_F(EditExpenseSaveWritesTest, ARateLeftAsShownKeepsItsStoredDigits) {
    // The rate field shows four decimals; an untouched rate is not cut to them.
    storeDinner(QStringLiteral("EUR"), 0.8567891);
    open();
    // 0.8567891 is shown as 0.8568. Saving that text would change the stored rate, so the save
    // must notice that the field was not touched.
    ASSERT_EQ(form->rateText(), QStringLiteral("0.8568"));
    retype(form->titleField(), QStringLiteral("Dinner in Lyon"));
    saveAndWait();

    EXPECT_EQ(updatedFields(), QStringList({QStringLiteral("title")}));
    EXPECT_EQ(stored().exchangeRate, std::optional<double>(0.8567891));
}

// The form reopens custom shares as an equal split; saving a new title must not re-split the expense.
TEST_F(EditExpenseSaveWritesTest, CustomSharesStayWhenOnlyTheTitleChanges) {
    storeExpense(100, {{QStringLiteral("bob"), 30}, {QStringLiteral("carol"), 70}});
    open();
    // Ada paid but holds no share, which the form reads as a split without the payer. It would
    // give Bob and Carol 50.00 each instead of the stored 30.00 and 70.00.
    ASSERT_EQ(form->modeField()->currentText(), QStringLiteral("Equal except payer"));
    retype(form->titleField(), QStringLiteral("Concert tickets"));
    saveAndWait();

    EXPECT_TRUE(*world.result);
    EXPECT_EQ(updatedFields(), QStringList({QStringLiteral("title")}));
    EXPECT_EQ(storedShares(), QStringList({QStringLiteral("bob=30.00"), QStringLiteral("carol=70.00")}));
    EXPECT_EQ(splitIds(), splitIdsBefore);
}

// Runs the counterpart to the title-only case: once the total or the participants change, the old
// 30 to 70 proportion is dropped. 120 over two gives 60.00 each; without Carol, Bob carries the
// full 100.00.
TEST_F(EditExpenseSaveWritesTest, CustomSharesAreReplacedByTheSplitTheFormShowsOnceItChanges) {
    struct Case {
        const char* name;
        std::function<void(EditExpenseSaveWritesTest&)> change;
        QStringList shares;
    };
    const std::vector<Case> cases = {
        {"a new total",
         [](EditExpenseSaveWritesTest& t) { t.retype(t.form->amountField(), QStringLiteral("120")); },
         {QStringLiteral("bob=60.00"), QStringLiteral("carol=60.00")}},
        {"Carol left out",
         [](EditExpenseSaveWritesTest& t) {
             // The box starts ticked, so one click takes Carol out.
             QTest::mouseClick(t.screen->splitEditor()->tickBox(QStringLiteral("carol")), Qt::LeftButton);
         },
         {QStringLiteral("bob=100.00")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second pass would see the first pass's result and check the shares
        // before its own save had finished.
        world.result.reset();
        // Each pass adds another expense to the same group. The checks stay apart because
        // original, and with it storedShares(), follows the newest one.
        storeExpense(100, {{QStringLiteral("bob"), 30}, {QStringLiteral("carol"), 70}});
        open();
        c.change(*this);
        saveAndWait();
        EXPECT_TRUE(*world.result);
        // The payer, left out of this split, is stored with a zero share.
        QStringList expected = c.shares;
        expected.append(world.me + QStringLiteral("=0.00"));
        // Ada's entry was appended last, so the list is sorted again to match the order
        // storedShares() returns.
        expected.sort();
        EXPECT_EQ(storedShares(), expected);
    }
}

}  // namespace
}  // namespace quorvel
