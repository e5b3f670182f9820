/*
 * Tests how an ExpenseDraft, the content of the expense form, turns into what is saved: the
 * expense, its splits and the activity log entry, or an error. dinner builds the draft that the
 * tests start from; added saves it as a new expense, while opening and edited handle one that is
 * stored. An edit is given the split as it was at opening beside the changed draft, because the
 * stored shares are kept while the split is the same. Split inputs take effect through takeSplit,
 * whose result is read from draft.split.
 */
#include "features/expenses/expense_draft.h"

#include "shared/models/recurrence_dates.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

const QDateTime kMarch1(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// Ann pays 10.00 in euros, split equally among Ann, Bob and Cy, her home currency being pounds.
ExpenseDraft dinner() {
    ExpenseDraft draft;
    // The spaces around the title are there to be trimmed: the saved title has none.
    draft.title = QStringLiteral("  Dinner ");
    draft.amount = 10;
    draft.date = kMarch1;
    draft.currencyCode = QStringLiteral("EUR");
    draft.currencySymbol = QStringLiteral("€");
    draft.homeCurrency = QStringLiteral("GBP");
    draft.rate = 0.85;
    draft.rateText = QStringLiteral("0.8500");
    // Someone other than the payer, so that a log entry naming the wrong one would show.
    draft.actorId = QStringLiteral("cy");
    SplitPipelineInputs inputs;
    inputs.total = 10;
    inputs.payer = QStringLiteral("ann");
    inputs.participants = {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")};
    draft.takeSplit(inputs);
    return draft;
}

// Keyed by user so that the order of the splits does not matter; a second split for the same user
// would replace the first.
QHash<QString, double> sharesOf(const std::vector<ExpenseSplit>& splits) {
    QHash<QString, double> shares;
    for (const ExpenseSplit& split : splits) shares.insert(split.userId, split.shareAmount);
    return shares;
}

// 10.00 split three ways is 3.33 each, which makes 9.99; the missing 0.01 goes to ann, giving
// 3.34. The rate 0.85 is saved together with GBP, the currency it converts into, and the split
// setup is saved so that an edit can open with the same participants.
TEST(ExpenseDraftTest, ANewExpenseIsTheFormSplitByThePipelineWithItsLogLine) {
    const ExpenseDraft::Save save = dinner().added(QStringLiteral("g1"));
    ASSERT_FALSE(save.error.has_value());
    const Expense& expense = save.expense;
    EXPECT_EQ(expense.houseId, QStringLiteral("g1"));
    EXPECT_EQ(expense.title, QStringLiteral("Dinner"));
    EXPECT_DOUBLE_EQ(expense.totalAmount, 10);
    EXPECT_EQ(expense.paidBy, QStringLiteral("ann"));
    EXPECT_EQ(expense.expenseDate, kMarch1);
    EXPECT_EQ(expense.currencyCode, QStringLiteral("EUR"));
    EXPECT_EQ(expense.exchangeRate, std::optional<double>(0.85));
    EXPECT_EQ(expense.exchangeRateCurrency, std::optional<QString>(QStringLiteral("GBP")));
    EXPECT_EQ(expense.category, QStringLiteral("OTHER_MISC"));
    EXPECT_FALSE(expense.nextDueDate.has_value());
    ASSERT_TRUE(expense.splitSetup.has_value());
    EXPECT_EQ(expense.splitSetup->mode, SplitMode::equal);
    EXPECT_EQ(expense.splitSetup->participants,
              QStringList({QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")}));

    // The payer takes the leftover cent.
    EXPECT_EQ(sharesOf(save.splits), (QHash<QString, double>{{QStringLiteral("ann"), 3.34},
                                                             {QStringLiteral("bob"), 3.33},
                                                             {QStringLiteral("cy"), 3.33}}));

    EXPECT_EQ(save.activity.type, ActivityType::expenseAdded);
    EXPECT_EQ(save.activity.actorId, QStringLiteral("cy"));
    EXPECT_EQ(save.activity.description, QStringLiteral("\"Dinner\" · €10.00"));
    EXPECT_FALSE(save.activity.isPrivate);
}

TEST(ExpenseDraftTest, ARecurringPrivateExpenseIsDueAgainAndLoggedPrivately) {
    ExpenseDraft draft = dinner();
    draft.recurrence = RecurrenceRule::monthly;
    draft.isPrivate = true;
    draft.actorId.clear();
    const ExpenseDraft::Save save = draft.added(QStringLiteral("g1"));
    ASSERT_FALSE(save.error.has_value());
    EXPECT_EQ(save.expense.nextDueDate, recurrenceNextDate(RecurrenceRule::monthly, kMarch1));
    EXPECT_TRUE(save.expense.isPrivate);
    EXPECT_TRUE(save.activity.isPrivate);
    // Nobody signed in: the payer is named.
    EXPECT_EQ(save.activity.actorId, QStringLiteral("ann"));
}

TEST(ExpenseDraftTest, ASplitThatDoesNotAddUpIsRefusedWithThePipelinesReason) {
    ExpenseDraft draft = dinner();
    SplitPipelineInputs inputs = draft.splitInputs;
    inputs.mode = SplitMode::customAmount;
    // 5 + 1 + 1 = 7, three short of the total of 10.
    inputs.typedAmounts = {{QStringLiteral("ann"), 5}, {QStringLiteral("bob"), 1}, {QStringLiteral("cy"), 1}};
    draft.takeSplit(inputs);
    ASSERT_FALSE(draft.split.isValid());
    const ExpenseDraft::Save added = draft.added(QStringLiteral("g1"));
    ASSERT_TRUE(added.error.has_value());
    EXPECT_EQ(added.error, draft.split.error());
    EXPECT_TRUE(added.splits.empty());
    // A refused save leaves its expense and splits empty, so error must be looked at before either
    // is used.
    EXPECT_TRUE(added.expense.title.isEmpty());
}

class ExpenseDraftEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts from what added makes, then changes fields so that a kept value and a newly made
        // one can be told apart: the rate has digits that 0.8512 loses, it leads to USD rather
        // than the editor's GBP, and shares of 4, 3 and 3 still add up to 10 but are not the 3.34,
        // 3.33 and 3.33 of a fresh split.
        stored = dinner().added(QStringLiteral("g1")).expense;
        stored.id = QStringLiteral("e1");
        stored.exchangeRate = 0.8512345;  // more digits than the field shows
        stored.exchangeRateCurrency = QStringLiteral("USD");
        storedSplits = dinner().added(QStringLiteral("g1")).splits;
        for (ExpenseSplit& split : storedSplits) split.expenseItemId = stored.id;
        // Stored shares the form would not make again (an older split).
        storedSplits[0].shareAmount = 4;
        storedSplits[1].shareAmount = 3;
        storedSplits[2].shareAmount = 3;
    }

    // The edit form as it opens on the stored expense, with its split as the form shows it.
    ExpenseDraft opened() const {
        ExpenseDraft draft = ExpenseDraft::opening(stored, QStringLiteral("GBP"));
        SplitPipelineInputs inputs = draft.splitInputs;
        // splitSetup must hold a value here, which added sees to. The participants have to be in
        // place before takeSplit works out the split.
        inputs.participants = stored.splitSetup->participants;
        draft.takeSplit(inputs);
        draft.actorId = QStringLiteral("bob");
        return draft;
    }

    Expense stored;
    std::vector<ExpenseSplit> storedSplits;
};

TEST_F(ExpenseDraftEditTest, OpeningShowsTheStoredFieldsAndRateAsTheFieldDoes) {
    const ExpenseDraft draft = opened();
    EXPECT_EQ(draft.title, QStringLiteral("Dinner"));
    EXPECT_DOUBLE_EQ(draft.amount, 10);
    EXPECT_EQ(draft.currencySymbol, QStringLiteral("€"));
    // The text is rounded to four decimals, so reading it back would lose the stored 0.8512345.
    EXPECT_EQ(draft.rateText, QStringLiteral("0.8512"));
    EXPECT_EQ(draft.splitInputs.payer, QStringLiteral("ann"));
}

TEST_F(ExpenseDraftEditTest, ANewTitleKeepsTheStoredSharesAndTheStoredRate) {
    const ExpenseDraft atOpen = opened();
    ExpenseDraft draft = atOpen;
    draft.title = QStringLiteral("Dinner at Mo's");
    // Neither the split nor the rate text differs from atOpen, so the stored shares 4, 3 and 3 and
    // the full rate with its USD are saved. Making them again would change what members owe
    // through a mere change of title.
    const ExpenseDraft::Save save = draft.edited(QStringLiteral("g1"), stored, storedSplits, atOpen.split);
    ASSERT_FALSE(save.error.has_value());
    EXPECT_EQ(save.expense.id, QStringLiteral("e1"));
    EXPECT_EQ(save.expense.title, QStringLiteral("Dinner at Mo's"));
    EXPECT_EQ(save.expense.exchangeRate, std::optional<double>(0.8512345));
    EXPECT_EQ(save.expense.exchangeRateCurrency, std::optional<QString>(QStringLiteral("USD")));
    EXPECT_EQ(save.splits, storedSplits);
    EXPECT_EQ(save.activity.type, ActivityType::expenseEdited);
    EXPECT_EQ(save.activity.actorId, QStringLiteral("bob"));
    EXPECT_EQ(save.activity.description, QStringLiteral("Edited \"Dinner at Mo's\""));
    EXPECT_EQ(save.activity.expenseId, std::optional<QString>(QStringLiteral("e1")));
}

TEST_F(ExpenseDraftEditTest, ANewTotalReSplitsAndATypedRateConvertsIntoTheEditorsCurrency) {
    const ExpenseDraft atOpen = opened();
    ExpenseDraft draft = atOpen;
    draft.amount = 20;
    draft.rate = 0.9;
    draft.rateText = QStringLiteral("0.9");
    SplitPipelineInputs inputs = draft.splitInputs;
    // The total is held twice, in amount and in the split inputs; both are changed so that the
    // shares match the new amount.
    inputs.total = 20;
    draft.takeSplit(inputs);
    const ExpenseDraft::Save save = draft.edited(QStringLiteral("g1"), stored, storedSplits, atOpen.split);
    ASSERT_FALSE(save.error.has_value());
    EXPECT_DOUBLE_EQ(save.expense.totalAmount, 20);
    // The rate text was typed anew, so the stored USD gives way to the editor's own GBP.
    EXPECT_EQ(save.expense.exchangeRate, std::optional<double>(0.9));
    EXPECT_EQ(save.expense.exchangeRateCurrency, std::optional<QString>(QStringLiteral("GBP")));
    // 20.00 split three ways gives 6.66 each, 19.98 together; both leftover cents go to the payer,
    // who gets 6.68.
    EXPECT_EQ(sharesOf(save.splits), (QHash<QString, double>{{QStringLiteral("ann"), 6.68},
                                                             {QStringLiteral("bob"), 6.66},
                                                             {QStringLiteral("cy"), 6.66}}));
    for (const ExpenseSplit& split : save.splits) EXPECT_EQ(split.expenseItemId, QStringLiteral("e1"));
}

struct RecurrenceCase {
    const char* name;
    RecurrenceRule stored;
    std::optional<QDateTime> storedDue;
    RecurrenceRule edited;
    std::optional<QDateTime> due;
};

void PrintTo(const RecurrenceCase& c, std::ostream* out) { *out << c.name; }

class ExpenseDraftRecurrenceTest : public ExpenseDraftEditTest,
                                   public ::testing::WithParamInterface<RecurrenceCase> {};

TEST_P(ExpenseDraftRecurrenceTest, TheNextDueDateFollowsTheRepeat) {
    const RecurrenceCase& c = GetParam();
    // Changed before opened is called, since that reads the stored expense; the draft then begins
    // with this repeat.
    stored.recurrence = c.stored;
    stored.nextDueDate = c.storedDue;
    const ExpenseDraft atOpen = opened();
    ExpenseDraft draft = atOpen;
    draft.recurrence = c.edited;
    const ExpenseDraft::Save save = draft.edited(QStringLiteral("g1"), stored, storedSplits, atOpen.split);
    EXPECT_EQ(save.expense.nextDueDate, c.due);
}

const QDateTime kApril1(QDate(2025, 4, 1), QTime(12, 0), Qt::UTC);

// Stopping the repeat clears the date. Leaving it monthly keeps the stored 1 April. Going from
// monthly to weekly drops 1 April and counts anew from 1 March, the expense date.
INSTANTIATE_TEST_SUITE_P(Repeats, ExpenseDraftRecurrenceTest,
                         ::testing::Values(RecurrenceCase{"stopped", RecurrenceRule::monthly, kApril1,
                                                          RecurrenceRule::none, std::nullopt},
                                           RecurrenceCase{"unchanged keeps its date", RecurrenceRule::monthly,
                                                          kApril1, RecurrenceRule::monthly, kApril1},
                                           RecurrenceCase{
                                               "changed counts from the expense date",
                                               RecurrenceRule::monthly, kApril1, RecurrenceRule::weekly,
                                               recurrenceNextDate(RecurrenceRule::weekly, kMarch1)}));

TEST_F(ExpenseDraftEditTest, AnEditWithNobodyTickedIsRefused) {
    const ExpenseDraft atOpen = opened();
    ExpenseDraft draft = atOpen;
    SplitPipelineInputs inputs = draft.splitInputs;
    inputs.participants.clear();
    draft.takeSplit(inputs);
    // The stored splits are passed in, yet they do not serve as a fallback: the save comes back
    // with the reason and no splits.
    const ExpenseDraft::Save save = draft.edited(QStringLiteral("g1"), stored, storedSplits, atOpen.split);
    EXPECT_EQ(save.error, std::optional<QString>(QStringLiteral("At least one member must be included")));
    EXPECT_TRUE(save.splits.empty());
}

}  // namespace
}  // namespace quorvel
