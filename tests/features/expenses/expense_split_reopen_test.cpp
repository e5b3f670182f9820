/*
 * Saves an expense through the add form's model, reopens it in the edit form's model, gives it a
 * new total and checks that the stored shares follow the split mode it was made with. The typed
 * values of a ReopenCase go through saveNew into the store, back through reopen into a fresh
 * model, and through saveTotal into the store again. What the fresh model knows about the split
 * comes from the stored expense and its splitSetup. Other tests take a recurring copy and expenses
 * stored without that record down the same path. Earlier expenses must be stored before saveNew,
 * which reads the group's splits to find how much of a budget is used.
 */
#include "features/expenses/expense_split_draft.h"
#include "features/expenses/expense_split_editor_model.h"
#include "features/expenses/expense_writer.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/expenses/recurring_expense_service.h"
#include "shared/services/group_repository.h"
#include "support/record_store_fixture.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Shares = std::map<QString, double>;

// Lists the shares in the map's key order, so two failure messages can be compared by eye.
std::string describe(const Shares& shares) {
    std::string text;
    for (const auto& [user, amount] : shares) text += user.toStdString() + "=" + std::to_string(amount) + " ";
    return text;
}

// Adds up rows of the same user instead of keeping the last one, so a user stored twice shows up
// as a share that is too large.
Shares sharesOf(const std::vector<ExpenseSplit>& splits) {
    Shares shares;
    for (const ExpenseSplit& split : splits) shares[split.userId] += split.shareAmount;
    return shares;
}

// Equal sizes plus the presence of each expected user prove that both maps hold the same users. A
// member who owes nothing must therefore still be there with 0, as bob is in {ada 4, carol 4, dave
// 4, bob 0}. A failed ASSERT leaves this helper but not the test that called it.
void expectShares(const Shares& actual, const Shares& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
    for (const auto& [user, amount] : expected) {
        ASSERT_TRUE(actual.count(user)) << user.toStdString() << " missing in " << describe(actual);
        // The tolerance is far below a cent, so a share that is one cent off fails, and so does
        // 18.33 where 15 + 10/3 is expected.
        EXPECT_NEAR(actual.at(user), amount, 1e-9) << user.toStdString() << " in " << describe(actual);
    }
}

std::vector<User> people(const QStringList& ids) {
    std::vector<User> users;
    for (const QString& id : ids) {
        User user;
        user.id = id;
        user.displayName = id;
        users.push_back(user);
    }
    return users;
}

// The order matters: the forms get their members in this order, and the participants they report
// are compared as ordered lists.
const QStringList kMembers{QStringLiteral("ada"), QStringLiteral("bob"), QStringLiteral("carol"),
                           QStringLiteral("dave")};

// One expense saved from the add form, reopened in the edit form, given a new total and saved again.
struct ReopenCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    SplitMode mode;
    // Compared as a list with what the model reports, so the cases give them in the order of
    // kMembers. A member who only receives a leftover or an overflow is not listed here.
    QStringList participants;
    QString payer;
    // Decides who takes the cents that whole-cent shares leave over. 13 over three gives 4.33
    // each, 12.99 together, and the payer takes the last 0.01 and owes 4.34.
    RoundingPolicy policy = RoundingPolicy::payer;
    // May name someone outside the participants: 20 over three gives 6.66 each, and the remaining
    // 0.02 becomes dave's whole share.
    std::optional<QString> roundingUserId;
    QHash<QString, QString> amounts;      // typed custom amounts
    // Applied to the new total as well. 25 and 75 percent of 13.33 give 3.33 and 9.99 when cut to
    // cents, and the missing 0.01 goes to ada as payer, making 3.34.
    QHash<QString, QString> percentages;  // typed percentages
    // Keyed by user id. A weight of 50 counts bob as half a person, so 25 is divided by 2.5 into
    // 10, 5 and 10. A share percentage of 50 halves carol's 10 to 5, and the other 5 is spread
    // over ada and bob as 2.5 each.
    ValueMap memberRates;                 // the group's rates when the expense is added
    // Uses up part of a budget before the tested expense exists. With a cap of 20 and 15 already
    // spent, dave can take 5 of his 15, and the other 10 has to go elsewhere.
    Shares earlier;                       // shares of an earlier expense of the group (budgets)
    // Some cases start with a total that divides evenly. 9 over three leaves no cents, so the
    // first shares do not reveal who takes a leftover, and the reopened form can know it only from
    // the recorded setup.
    double total = 0;
    double newTotal = 0;
    Shares expected;                     // the shares stored after the edit
    // When set, the test stops after comparing this error and never reads expected.
    std::optional<QString> refusedWith;  // the edit cannot be saved; the first shares stay
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

ValueMap rate(const char* type, double value) { return ValueMap{{"type", type}, {"value", value}}; }
// The overflow user is written only together with the "specific" mode. Without one, the amount
// above the cap is shared equally by the others.
ValueMap budget(double value, std::optional<QString> overflowTo = std::nullopt) {
    ValueMap map = rate("budgetCap", value);
    map.insert(QStringLiteral("overflowMode"), overflowTo ? "specific" : "equal");
    if (overflowTo) map.insert(QStringLiteral("overflowUid"), *overflowTo);
    return map;
}

// A group of four on a real store, and the add and edit forms' models driven as the screens drive them.
class ExpenseSplitStoreTest : public RecordStoreFixture {
  protected:
    // The base goes first because the group document is written through its db_ right after.
    void SetUp() override {
        RecordStoreFixture::SetUp();
        db_->doc(QStringLiteral("groups/g")).set({{"members", Value(kMembers)}});
    }

    // Writes the members again along with the rates, so one call states the whole group document.
    // An empty map leaves the group without rates.
    void setGroupRates(const ValueMap& rates) const {
        db_->doc(QStringLiteral("groups/g")).set({{"members", Value(kMembers)}, {"memberRates", rates}});
    }
    // Parses the rates from the stored document, so the models get them as they come back from the
    // store and not as the test built them.
    MemberRateMap groupRates() const {
        return Group::memberRatesOf(db_->doc(QStringLiteral("groups/g")).get().data());
    }

    // Stores an expense whose total is the sum of the given shares, with no splitSetup. It has to
    // run before saveNew, which reads the group's splits once to work out the used budgets.
    void addEarlier(const Shares& shares) const {
        Expense earlier;
        earlier.title = QStringLiteral("Earlier");
        earlier.totalAmount = 0;
        earlier.paidBy = QStringLiteral("ada");
        earlier.expenseDate = clock_->nowDateTime();
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, amount] : shares) {
            splits.push_back(ExpenseSplit{});
            splits.back().userId = user;
            splits.back().shareAmount = amount;
            earlier.totalAmount += amount;
        }
        writer().addExpense(QStringLiteral("g"), earlier, splits, GroupActivity{});
    }

    // Builds a new writer for each call; whatever lasts between calls lies in db_ and clock_.
    ExpenseWriter writer() const { return ExpenseWriter(db_, clock_); }

    // Carries over user and amount only and leaves the ids of the rows empty. The tests also use
    // it to compare a model's split with stored shares in one form.
    static std::vector<ExpenseSplit> splitsOf(const SplitResult& split) {
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, share] : split.splits()) {
            splits.push_back(ExpenseSplit{});
            splits.back().userId = user;
            splits.back().shareAmount = share;
        }
        return splits;
    }

    // The add form's save: the split the model shows, stored with how it was made.
    QString saveNew(const ReopenCase& c) const {
        ExpenseSplitEditorModel model(ExpenseSplitEditorModel::Kind::add);
        model.setMembers(people(kMembers));
        model.setMemberRates(groupRates());
        // Sums what the stored splits have already taken from each budget. The new expense is not
        // stored yet, so unlike in reopen there is nothing of its own to leave out.
        model.setBudgetUsed(SplitPipeline::budgetUsed(
            groupRates(), FirestoreExpenseSplitRepository(db_).getSplitsForGroup(QStringLiteral("g"))));
        model.setMode(c.mode);
        model.setPayer(c.payer);
        model.setRoundingPolicy(c.policy);
        model.setRoundingUserId(c.roundingUserId);
        model.setSelection(c.participants);
        for (auto it = c.amounts.cbegin(); it != c.amounts.cend(); ++it) model.setAmountText(it.key(), *it);
        for (auto it = c.percentages.cbegin(); it != c.percentages.cend(); ++it)
            model.setPercentText(it.key(), *it);
        model.setTotalText(QString::number(c.total, 'f', 2));
        const SplitResult split = model.currentSplitResult();
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // this method has to return an id.
        EXPECT_TRUE(split.isValid()) << split.error().value_or(QString()).toStdString();

        Expense expense;
        expense.title = QStringLiteral("Saved");
        expense.totalAmount = c.total;
        expense.paidBy = c.payer;
        expense.roundingPolicy = c.policy;
        expense.expenseDate = clock_->nowDateTime();
        // Records the inputs behind the split next to the resulting shares. Shares alone cannot
        // say whether 10, 5 and 10 were weights, percentages or typed amounts.
        expense.splitSetup = ExpenseSplitDraft::setupOf(model.pipelineInputs());
        return writer().addExpense(QStringLiteral("g"), expense, splitsOf(split), GroupActivity{});
    }

    // The edit form as it opens on the stored expense.
    struct Opened {
        // The expense and its splits as loaded. saveTotal hands both to the writer as the state
        // being replaced, so they are not to be changed while editing.
        Expense expense;
        std::vector<ExpenseSplit> splits;
        std::unique_ptr<ExpenseSplitEditorModel> model;
    };
    // Loads the expense and builds a fresh edit model from it, sharing nothing with the model that
    // saved it. The id must exist, since the result of getExpense is dereferenced unchecked.
    Opened reopen(const QString& expenseId) const {
        Opened opened;
        opened.expense = *FirestoreExpenseRepository(db_, clock_).getExpense(QStringLiteral("g"), expenseId);
        opened.splits =
            FirestoreExpenseSplitRepository(db_).getSplitsForExpense(QStringLiteral("g"), expenseId);
        // Receives the group's current rates too, for expenses that recorded none. Where a setup
        // was recorded, the rates in it win, which the tests show by clearing the group's rates
        // first.
        const ExpenseSplitDraft::Reopened reopened =
            ExpenseSplitDraft::reopen(opened.expense, opened.splits, groupRates(), kMembers);
        opened.model = std::make_unique<ExpenseSplitEditorModel>(ExpenseSplitEditorModel::Kind::edit);
        opened.model->setMembers(people(kMembers));
        opened.model->setPayer(opened.expense.paidBy);
        opened.model->setRoundingPolicy(opened.expense.roundingPolicy);
        // Uses the rates the draft came back with, since the group's may have changed, and leaves
        // out this expense's own shares. If dave's own 5 were counted with the earlier 15, his cap
        // of 20 would look used up and his share would drop to 0.
        opened.model->setBudgetUsed(SplitPipeline::budgetUsed(
            reopened.memberRates, FirestoreExpenseSplitRepository(db_).getSplitsForGroup(QStringLiteral("g")),
            expenseId));
        // Brings back mode, participants, typed texts and rates. The rounding member comes back
        // here as well, since nothing above sets it.
        opened.model->applyReopened(reopened);
        opened.model->setTotalText(QString::number(opened.expense.totalAmount, 'f', 2));
        return opened;
    }

    // The edit form's save of a new total.
    void saveTotal(Opened& opened, double total) const {
        opened.model->setTotalText(QString::number(total, 'f', 2));
        const SplitResult split = opened.model->currentSplitResult();
        ASSERT_TRUE(split.isValid()) << split.error().value_or(QString()).toStdString();
        Expense edited = opened.expense;
        edited.totalAmount = total;
        // The false says that the shares are not being kept, so a setup is recorded even for an
        // expense that had none.
        edited.splitSetup =
            ExpenseSplitDraft::setupForEdit(opened.expense, false, opened.model->pipelineInputs());
        writer().updateExpense(QStringLiteral("g"), opened.expense, opened.splits, edited, splitsOf(split),
                               GroupActivity{});
    }

    // Reads from the store and not from a model, so it sees what was really written.
    Shares storedShares(const QString& expenseId) const {
        return sharesOf(
            FirestoreExpenseSplitRepository(db_).getSplitsForExpense(QStringLiteral("g"), expenseId));
    }
};

class ExpenseSplitReopenTest : public ExpenseSplitStoreTest,
                               public ::testing::WithParamInterface<ReopenCase> {};

// Runs the whole round trip for one case: save, change the group, reopen, compare, save a new
// total, and reopen once more. The second reopening catches an edit that stores the right shares
// but loses how they were made.
TEST_P(ExpenseSplitReopenTest, ANewTotalResplitsByTheSavedMode) {
    const ReopenCase& c = GetParam();
    // Has to come before saveNew, or the budget cases would start with an unused cap.
    if (!c.earlier.empty()) addEarlier(c.earlier);
    setGroupRates(c.memberRates);
    const QString id = saveNew(c);
    // Kept as the yardstick for the reopened form and not checked against fixed numbers itself.
    const Shares first = storedShares(id);
    // The group's rates change afterwards; the expense keeps those it was split with.
    setGroupRates({});

    Opened opened = reopen(id);
    EXPECT_EQ(opened.model->mode(), c.mode);
    EXPECT_EQ(opened.model->involvedUserIds(), c.participants);
    // Compared as numbers, so "2.50" and "2.5" count as the same typed amount.
    for (auto it = c.amounts.cbegin(); it != c.amounts.cend(); ++it)
        EXPECT_EQ(opened.model->amountText(it.key()).toDouble(), it->toDouble()) << it.key().toStdString();
    for (auto it = c.percentages.cbegin(); it != c.percentages.cend(); ++it)
        EXPECT_EQ(opened.model->percentText(it.key()).toDouble(), it->toDouble()) << it.key().toStdString();
    // Reopened unchanged, the form shows the stored split.
    expectShares(sharesOf(splitsOf(opened.model->currentSplitResult())), first);

    // 2.50 and 7.50 made up 10 but not 12, so the model must report an error instead of stretching
    // the amounts. Returning here means nothing is written after the first save.
    if (c.refusedWith) {
        opened.model->setTotalText(QString::number(c.newTotal, 'f', 2));
        EXPECT_EQ(opened.model->currentSplitResult().error(), c.refusedWith);
        return;
    }
    saveTotal(opened, c.newTotal);
    expectShares(storedShares(id), c.expected);

    // Saved again, it still reopens as it was made.
    Opened again = reopen(id);
    EXPECT_EQ(again.model->mode(), c.mode);
    EXPECT_EQ(again.model->involvedUserIds(), c.participants);
    expectShares(sharesOf(splitsOf(again.model->currentSplitResult())), c.expected);
}

const QString ada = QStringLiteral("ada");
const QString bob = QStringLiteral("bob");
const QString carol = QStringLiteral("carol");
const QString dave = QStringLiteral("dave");

// The budget cases use totals that leave a visible overflow. At 60 for four, dave's 15 is cut to 5
// and the other 10 adds 10/3 to each of the three others. At 45 for three, the same 10 goes whole
// to carol, who took no part in the expense. These shares are not cut to cents, so the expected
// values are written as sums.
INSTANTIATE_TEST_SUITE_P(
    SplitModes, ExpenseSplitReopenTest,
    ::testing::Values(
        ReopenCase{.name = "EqualLeftoverToPayer",
                   .mode = SplitMode::equal,
                   .participants = {ada, bob, carol},
                   .payer = ada,
                   .total = 10,
                   .newTotal = 13,
                   .expected = {{ada, 4.34}, {bob, 4.33}, {carol, 4.33}}},
        ReopenCase{.name = "EqualExceptPayerTaxiPayerOwesNothing",
                   .mode = SplitMode::equalExceptPayer,
                   .participants = {ada, bob, carol, dave},
                   .payer = bob,
                   .total = 10,
                   .newTotal = 12,
                   .expected = {{ada, 4}, {carol, 4}, {dave, 4}, {bob, 0}}},
        ReopenCase{.name = "EqualFirstParticipantTakesLeftover",
                   .mode = SplitMode::equal,
                   .participants = {ada, bob, carol},
                   .payer = carol,
                   .policy = RoundingPolicy::firstUser,
                   .total = 9,
                   .newTotal = 20,
                   .expected = {{ada, 6.68}, {bob, 6.66}, {carol, 6.66}}},
        ReopenCase{.name = "SpecificRoundingMemberTakesLeftover",
                   .mode = SplitMode::equal,
                   .participants = {ada, bob, carol},
                   .payer = ada,
                   .policy = RoundingPolicy::specificUser,
                   .roundingUserId = dave,
                   .total = 9,
                   .newTotal = 20,
                   .expected = {{ada, 6.66}, {bob, 6.66}, {carol, 6.66}, {dave, 0.02}}},
        ReopenCase{.name = "PercentagesKeepTheirShareOfTheNewTotal",
                   .mode = SplitMode::percentage,
                   .participants = {ada, bob},
                   .payer = ada,
                   .percentages = {{ada, QStringLiteral("25")}, {bob, QStringLiteral("75")}},
                   .total = 10,
                   .newTotal = 13.33,
                   .expected = {{ada, 3.34}, {bob, 9.99}}},
        ReopenCase{.name = "CustomAmountsNoLongerAddUp",
                   .mode = SplitMode::customAmount,
                   .participants = {ada, bob},
                   .payer = ada,
                   .amounts = {{ada, QStringLiteral("2.50")}, {bob, QStringLiteral("7.50")}},
                   .total = 10,
                   .newTotal = 12,
                   .refusedWith = QStringLiteral("Amounts do not sum to total")},
        ReopenCase{.name = "WeightsOfTheSavedRates",
                   .mode = SplitMode::equal,
                   .participants = {ada, bob, carol},
                   .payer = ada,
                   .memberRates = {{bob, rate("weightedParticipant", 50)}},
                   .total = 10,
                   .newTotal = 25,
                   .expected = {{ada, 10}, {bob, 5}, {carol, 10}}},
        ReopenCase{.name = "ShareCapsOfTheSavedRates",
                   .mode = SplitMode::equal,
                   .participants = {ada, bob, carol},
                   .payer = ada,
                   .memberRates = {{carol, rate("percentageOfShare", 50)}},
                   .total = 90,
                   .newTotal = 30,
                   .expected = {{ada, 12.5}, {bob, 12.5}, {carol, 5}}},
        ReopenCase{
            .name = "BudgetCapOverflowSharedByTheOthers",
            .mode = SplitMode::equal,
            .participants = {ada, bob, carol, dave},
            .payer = ada,
            .memberRates = {{dave, budget(20)}},
            .earlier = {{dave, 15}},
            .total = 40,
            .newTotal = 60,
            .expected = {{ada, 15 + 10.0 / 3}, {bob, 15 + 10.0 / 3}, {carol, 15 + 10.0 / 3}, {dave, 5}}},
        ReopenCase{.name = "BudgetCapOverflowToTheNamedMember",
                   .mode = SplitMode::equal,
                   .participants = {ada, bob, dave},
                   .payer = ada,
                   .memberRates = {{dave, budget(20, carol)}},
                   .earlier = {{dave, 15}},
                   .total = 30,
                   .newTotal = 45,
                   .expected = {{ada, 15}, {bob, 15}, {dave, 5}, {carol, 10}}}),
    [](const ::testing::TestParamInfo<ReopenCase>& info) { return std::string(info.param.name); });

// Expenses stored before splits were recorded: the edit form guesses as it always did.
class ExpenseSplitInferenceTest : public ExpenseSplitStoreTest {
  protected:
    // Leaves splitSetup unset, so reopen has nothing but the payer, the shares and the group's
    // rates to go by.
    QString storeOld(const QString& payer, const Shares& shares) const {
        Expense expense;
        expense.title = QStringLiteral("Old");
        expense.paidBy = payer;
        expense.expenseDate = clock_->nowDateTime();
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, amount] : shares) {
            splits.push_back(ExpenseSplit{});
            splits.back().userId = user;
            splits.back().shareAmount = amount;
            expense.totalAmount += amount;
        }
        return writer().addExpense(QStringLiteral("g"), expense, splits, GroupActivity{});
    }
};

// A copy made by the recurring service must carry the template's split record, or its edit form
// would have to guess. Of the new total of 12, ada and carol owe 6 each and the payer bob owes 0.
TEST_F(ExpenseSplitStoreTest, ARecurringCopyReopensAsTheSplitOfItsTemplate) {
    ReopenCase taxi{.name = "Taxi",
                    .mode = SplitMode::equalExceptPayer,
                    .participants = {ada, bob, carol},
                    .payer = bob,
                    .total = 10};
    const QString templateId = saveNew(taxi);
    // Recurrence is written straight into the document because saveNew does not set it. Due now,
    // the template is overdue once the clock moves on an hour.
    db_->doc(QStringLiteral("groups/g/expenses/") + templateId)
        .update({{"recurrence", "weekly"}, {"nextDueDate", Timestamp::fromDateTime(clock_->nowDateTime())}});
    clock_->advanceSeconds(3600);
    const FirestoreExpenseRepository expenses(db_, clock_);
    const FirestoreExpenseSplitRepository splits(db_);
    ASSERT_EQ(RecurringExpenseService::processDue(expenses, expenses.getExpenses(QStringLiteral("g")),
                                                  QStringLiteral("g"), splits,
                                                  splits.getSplitsForGroup(QStringLiteral("g")), *clock_),
              1);
    // Exactly one copy was made, so the one expense with another id is that copy.
    QString copyId;
    for (const Expense& expense : expenses.getExpenses(QStringLiteral("g")))
        if (expense.id != templateId) copyId = expense.id;
    ASSERT_FALSE(copyId.isEmpty());

    Opened copy = reopen(copyId);
    EXPECT_EQ(copy.model->mode(), SplitMode::equalExceptPayer);
    saveTotal(copy, 12);
    expectShares(storedShares(copyId), {{ada, 6}, {carol, 6}, {bob, 0}});
}

// Bob's weight of 50 explains the stored 4, 2 and 4. At 20 the same weights give 20 / 2.5 = 8 for
// a full person and 4 for bob.
TEST_F(ExpenseSplitInferenceTest, AnOldExpenseWhosePayerPaysReopensAsEqualWithTheGroupsRates) {
    setGroupRates({{bob, rate("weightedParticipant", 50)}});
    const QString id = storeOld(ada, {{ada, 4}, {bob, 2}, {carol, 4}});
    // Makes sure the guess is what gets tested: with a recorded setup the rest could pass without
    // it.
    ASSERT_FALSE(FirestoreExpenseRepository(db_, clock_).getExpense(QStringLiteral("g"), id)->splitSetup);

    Opened opened = reopen(id);
    EXPECT_EQ(opened.model->mode(), SplitMode::equal);
    EXPECT_EQ(opened.model->involvedUserIds(), (QStringList{ada, bob, carol}));
    // The amount texts are filled from the stored shares even though the mode is equal.
    EXPECT_EQ(opened.model->amountText(bob), QStringLiteral("2.00"));
    saveTotal(opened, 20);
    // The group's weights as they are now, since the expense never recorded any.
    expectShares(storedShares(id), {{ada, 8}, {bob, 4}, {carol, 8}});
    EXPECT_EQ(reopen(id).model->mode(), SplitMode::equal);
}

// A payer stored with a share of 0 is what sets this guess apart from the equal one, so storeOld
// has to keep bob's zero row.
TEST_F(ExpenseSplitInferenceTest, AnOldExpenseWhosePayerPaysNothingReopensAsEqualExceptPayer) {
    const QString id = storeOld(bob, {{ada, 5}, {carol, 5}, {bob, 0}});
    Opened opened = reopen(id);
    EXPECT_EQ(opened.model->mode(), SplitMode::equalExceptPayer);
    saveTotal(opened, 12);
    expectShares(storedShares(id), {{ada, 6}, {carol, 6}, {bob, 0}});
}

// Both calls get the same inputs and differ only in the flag. Keeping the shares must not record
// the guessed equal mode, because 7 and 3 would then pass for an equal split later. Nothing is
// saved in this test.
TEST_F(ExpenseSplitInferenceTest, AnOldExpenseKeepingItsSharesStaysWithoutARecordedSplit) {
    // Custom shares the form cannot tell from an equal split.
    const QString id = storeOld(ada, {{ada, 7}, {bob, 3}});
    Opened opened = reopen(id);
    const SplitPipelineInputs inputs = opened.model->pipelineInputs();
    EXPECT_EQ(ExpenseSplitDraft::setupForEdit(opened.expense, true, inputs), std::nullopt);
    ASSERT_TRUE(ExpenseSplitDraft::setupForEdit(opened.expense, false, inputs).has_value());
}

}  // namespace
}  // namespace quorvel
