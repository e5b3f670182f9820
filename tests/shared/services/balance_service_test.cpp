/*
 * Checks the debt arithmetic behind shared expenses with small ledgers worked out by hand. The
 * builders make expenses, splits and payments; calculateBalances turns them into one signed amount
 * per user, and simplifyDebts turns those amounts into payments between users. A positive balance
 * means the user is owed money: a payer gains the total, a split user loses the share, and a
 * payment raises its sender and lowers its receiver. Results are compared position by position, so
 * the order of the returned lists is tested as strictly as the amounts.
 */
#include "shared/services/balance_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace quorvel;

namespace {

// Leaving out the rate means no stored exchange rate, which is not the same as a rate of 1.0: the
// conversion test shows that a group rate can then step in.
Expense expense(const QString& id, double total, const QString& paidBy, const QString& currency = "GBP",
                std::optional<double> rate = std::nullopt) {
    Expense e;
    e.id = id;
    e.totalAmount = total;
    e.paidBy = paidBy;
    e.currencyCode = currency;
    e.exchangeRate = rate;
    return e;
}

// The expense is named by id alone and nothing checks that it exists, which lets tests build
// splits whose expense is absent from the list.
ExpenseSplit split(const QString& expenseId, const QString& userId, double share) {
    ExpenseSplit s;
    s.expenseItemId = expenseId;
    s.userId = userId;
    s.shareAmount = share;
    return s;
}

Payment payment(const QString& from, const QString& to, double amount) {
    Payment p;
    p.fromUserId = from;
    p.toUserId = to;
    p.amount = amount;
    return p;
}

// std::to_string prints six decimals, so two amounts that differ by less than that look alike in
// this text; the EXPECT_NEAR message shows the difference itself.
std::string describe(const std::vector<Balance>& balances) {
    std::string text;
    for (const Balance& b : balances) text += b.userId.toStdString() + "=" + std::to_string(b.amount) + " ";
    return text;
}

std::string describe(const std::vector<Settlement>& settlements) {
    std::string text;
    for (const Settlement& s : settlements) {
        text += s.fromUserId.toStdString() + "->" + s.toUserId.toStdString() + " " +
                std::to_string(s.amount) + "; ";
    }
    return text;
}

// A fatal size mismatch returns from this helper before the loop can index past the shorter list,
// but the calling test carries on. The 1e-9 tolerance absorbs the floating-point error of summing
// unrounded amounts.
void expectBalances(const std::vector<Balance>& actual, const std::vector<Balance>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].userId, expected[i].userId) << describe(actual);
        EXPECT_NEAR(actual[i].amount, expected[i].amount, 1e-9) << describe(actual);
    }
}

// The tolerance is tighter than for balances because settlement amounts are whole cents: a
// leftover fraction such as 10.004 instead of 10.00 has to fail.
void expectSettlements(const std::vector<Settlement>& actual, const std::vector<Settlement>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].fromUserId, expected[i].fromUserId) << describe(actual);
        EXPECT_EQ(actual[i].toUserId, expected[i].toUserId) << describe(actual);
        EXPECT_NEAR(actual[i].amount, expected[i].amount, 1e-12) << describe(actual);
    }
}

// One instance serves the tests in this file. Being const, it gives them access to const methods
// only.
const BalanceService service;

}  // namespace

TEST(BalanceServiceTest, NothingGivesNothing) {
    EXPECT_TRUE(service.calculateBalances({}, {}, {}).empty());
    EXPECT_TRUE(service.simplifyDebts({}).empty());
}

TEST(BalanceServiceTest, OneExpenseSplitThreeWays) {
    const std::vector<Expense> expenses{expense("e1", 30.00, "A")};
    const std::vector<ExpenseSplit> splits{split("e1", "A", 10), split("e1", "B", 10), split("e1", "C", 10)};
    const auto balances = service.calculateBalances(expenses, splits, {});
    // A paid 30 and owes a share of 10, which leaves 20; B and C paid nothing and owe 10 each. The
    // balances sum to zero, so two settlements of 10 clear them.
    expectBalances(balances, {{"A", 20}, {"B", -10}, {"C", -10}});
    expectSettlements(service.simplifyDebts(balances), {{"B", "A", 10.00}, {"C", "A", 10.00}});
}

TEST(BalanceServiceTest, UsersAreListedInTheOrderTheyAreMet) {
    // Split users by first split, then payers without splits, then payment parties.
    const std::vector<Expense> expenses{expense("e1", 30.00, "A"), expense("e2", 5.00, "P")};
    // C is met first and again in e2, yet keeps its first place and gathers both shares: -10 - 5 =
    // -15. P paid e2 but has no split, so P comes after the split users.
    const std::vector<ExpenseSplit> splits{split("e1", "C", 10), split("e1", "B", 10), split("e1", "A", 10),
                                           split("e2", "C", 5)};
    // X both pays and receives: 1 sent to B minus 2 received from Y gives -1. B, already listed
    // through a split, stays in place and drops from -10 to -11.
    const std::vector<Payment> payments{payment("X", "B", 1), payment("Y", "X", 2)};
    expectBalances(service.calculateBalances(expenses, splits, payments),
                   {{"C", -15}, {"B", -11}, {"A", 20}, {"P", 5}, {"X", -1}, {"Y", 2}});
}

TEST(BalanceServiceTest, ManyMembersKeepTheirOrderAndSums) {
    // A group larger than any household: each of 60 members pays one expense shared by the next two.
    constexpr int kMembers = 60;
    auto member = [](int i) { return QStringLiteral("member-%1").arg(i % kMembers); };
    std::vector<Expense> expenses;
    std::vector<ExpenseSplit> splits;
    for (int i = 0; i < kMembers; ++i) {
        const QString id = QStringLiteral("e%1").arg(i);
        expenses.push_back(expense(id, 10.0 * (i + 1), member(i)));
        splits.push_back(split(id, member(i + 1), 5.0 * (i + 1)));
        splits.push_back(split(id, member(i + 2), 5.0 * (i + 1)));
    }
    // The payment joins two members far apart in the list, so a mistaken index would move the 7.0
    // to the wrong row.
    const std::vector<Payment> payments{payment(member(3), member(59), 7.0)};
    const std::vector<Balance> balances = service.calculateBalances(expenses, splits, payments);
    ASSERT_EQ(balances.size(), std::size_t{kMembers});
    for (int position = 0; position < kMembers; ++position) {
        // Split users come first in the order of their first split: member 1, 2, 3, ..., 59, then 0.
        const int i = (position + 1) % kMembers;
        const int before = (i + kMembers - 1) % kMembers;  // his first split is in this member's expense
        const int twoBefore = (i + kMembers - 2) % kMembers;
        // Member 3 pays 40, owes 15 and 10 from the two expenses before, and sent 7: 40 - 15 - 10
        // + 7 = 22. For member 0 the modulo wraps to members 59 and 58: 10 - 300 - 295 = -585.
        const double expected = 10.0 * (i + 1) - 5.0 * (before + 1) - 5.0 * (twoBefore + 1) +
                                (i == 3 ? 7.0 : 0.0) - (i == 59 ? 7.0 : 0.0);
        EXPECT_EQ(balances[static_cast<std::size_t>(position)].userId, member(i));
        EXPECT_NEAR(balances[static_cast<std::size_t>(position)].amount, expected, 1e-9) << i;
    }
}

TEST(BalanceServiceTest, PaymentRaisesThePayerAndLowersTheReceiver) {
    const std::vector<Expense> expenses{expense("e1", 30.00, "A")};
    const std::vector<ExpenseSplit> splits{split("e1", "A", 10), split("e1", "B", 10), split("e1", "C", 10)};
    const auto balances = service.calculateBalances(expenses, splits, {payment("B", "A", 10.00)});
    // Paying 10 brings B from -10 to 0 and A from 20 to 10. B stays in the balance list at zero
    // but drops out of the settlements.
    expectBalances(balances, {{"A", 10}, {"B", 0}, {"C", -10}});
    expectSettlements(service.simplifyDebts(balances), {{"C", "A", 10.00}});
}

TEST(BalanceServiceTest, ConversionIntoTheDisplayCurrency) {
    // The factor is the rate expected to apply to both the expense total and its splits. The group
    // rates deliberately differ from the stored rate, so that using the wrong source changes the
    // result.
    struct Case {
        const char* name;
        Expense expense;
        std::optional<QString> display;
        QHash<QString, double> rates;
        double factor;
    } cases[] = {
        {"stored rate", expense("e1", 30, "A", "EUR", 1.2), QString("GBP"), {{"EUR", 0.5}}, 1.2},
        {"no display currency: unconverted",
         expense("e1", 30, "A", "EUR", 1.2),
         std::nullopt,
         {{"EUR", 0.5}},
         1.0},
        {"same currency: unconverted",
         expense("e1", 30, "A", "GBP", 1.2),
         QString("GBP"),
         {{"GBP", 3.0}},
         1.0},
        {"group rate when none is stored",
         expense("e1", 30, "A", "EUR"),
         QString("GBP"),
         {{"EUR", 0.5}},
         0.5},
        {"no rate at all: 1.0", expense("e1", 30, "A", "EUR"), QString("GBP"), {{"USD", 0.5}}, 1.0},
        {"stored rate for any display currency", expense("e1", 30, "A", "EUR", 1.2), QString("USD"), {}, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ExpenseSplit> splits{split("e1", "A", 10), split("e1", "B", 20)};
        // A is credited 30 and debited 10, both times the factor, then loses the 3 received. With
        // the stored rate 1.2 that is 36 - 12 - 3 = 21 for A and -21 for B.
        const auto balances =
            service.calculateBalances({c.expense}, splits, {payment("B", "A", 3)}, c.display, c.rates);
        // Payments are never converted.
        expectBalances(balances, {{"A", 20 * c.factor - 3}, {"B", -20 * c.factor + 3}});
    }
}

TEST(BalanceServiceTest, SplitWithoutItsExpenseIsDebitedAtFaceValue) {
    const std::vector<Expense> expenses{expense("e1", 10, "A", "EUR", 2.0)};
    const std::vector<ExpenseSplit> splits{split("e1", "B", 10), split("gone", "B", 4)};
    // B owes 10 * 2.0 for e1 plus 4 unconverted for the split whose expense is absent, hence -24.
    // Since nobody is credited for that 4, the balances do not sum to zero.
    expectBalances(service.calculateBalances(expenses, splits, {}, QString("GBP")), {{"B", -24}, {"A", 20}});
}

TEST(BalanceServiceTest, SplitsConvertThroughTheFirstExpenseWithTheirId) {
    const std::vector<Expense> expenses{expense("e1", 10, "A", "EUR", 2.0),
                                        expense("e1", 10, "A", "EUR", 3.0)};
    const std::vector<ExpenseSplit> splits{split("e1", "B", 10)};
    // Both expenses credit A, each at its own rate: 10 * 2.0 + 10 * 3.0 = 50. The split uses the
    // first match, so B owes 10 * 2.0 = 20, not 30.
    expectBalances(service.calculateBalances(expenses, splits, {}, QString("GBP")), {{"B", -20}, {"A", 50}});
}

TEST(BalanceServiceTest, EachSplitsExpenseIsFoundByIdFirstExpenseFirst) {
    const std::vector<Expense> expenses{expense("e2", 5, "A"), expense("e1", 10, "A"), expense("e1", 7, "B")};
    const std::vector<ExpenseSplit> splits{split("e1", "B", 1), split("e1", "C", 1), split("gone", "B", 1),
                                           split("e2", "C", 1), split("e1", "A", 1)};
    // The result runs parallel to the splits and holds indices into the expenses. Id e1 occurs at
    // 1 and 2 and yields 1; -1 marks an id with no expense, so it must be checked before indexing.
    EXPECT_EQ(BalanceService::expenseOfEachSplit(expenses, splits), (std::vector<int>{1, 1, -1, 0, 1}));
    EXPECT_TRUE(BalanceService::expenseOfEachSplit(expenses, {}).empty());
    EXPECT_EQ(BalanceService::expenseOfEachSplit({}, splits), (std::vector<int>(5, -1)));
}

// A caller that knows each split's expense by position gets what the look-up by id gives, with the positions
// it names: another expense's rate when it says so, face value for -1.
TEST(BalanceServiceTest, SplitsNamedByPositionConvertThroughThatExpense) {
    const std::vector<Expense> expenses{expense("e1", 10, "A", "EUR", 2.0),
                                        expense("e2", 10, "A", "EUR", 3.0)};
    const std::vector<ExpenseSplit> splits{split("e1", "B", 10), split("e2", "B", 4)};
    const std::vector<Payment> payments{payment("B", "A", 5)};
    const std::optional<QString> gbp = QString("GBP");
    expectBalances(service.calculateBalances(expenses, splits, {0, 1}, payments, gbp, {}),
                   service.calculateBalances(expenses, splits, payments, gbp));
    expectBalances(service.calculateBalances(expenses, splits, {0, 1}, payments, gbp, {}),
                   {{"B", -20 - 12 + 5}, {"A", 50 - 5}});
    // Here the positions contradict the ids: the e1 split takes the 3.0 rate of the expense at
    // index 1, giving -30, and the e2 split counts as 4 unconverted.
    expectBalances(service.calculateBalances(expenses, splits, {1, -1}, payments, gbp, {}),
                   {{"B", -30 - 4 + 5}, {"A", 50 - 5}});
}

TEST(BalanceServiceTest, BalancesAreNotRounded) {
    const std::vector<Expense> expenses{expense("e1", 10.00, "A", "EUR", 1.23456)};
    const std::vector<ExpenseSplit> splits{split("e1", "A", 3.34), split("e1", "B", 3.33),
                                           split("e1", "C", 3.33)};
    const auto balances = service.calculateBalances(expenses, splits, {}, QString("GBP"));
    // Index 1 is B, the second split user. The exact product is about -4.1110848; rounding to
    // cents would give -4.11 and fail this near-exact comparison.
    EXPECT_DOUBLE_EQ(balances[1].amount, -3.33 * 1.23456);
}

// A balance takes part once it lies beyond half a cent on either side of zero. Both sides are then
// matched from the largest amount down. In the "largest first" case D owes 17 and pays C 15; the
// remaining 2 goes to A before B's 3, because a partly settled user keeps its place at the head
// instead of being sorted again.
TEST(BalanceServiceTest, SettlementThresholds) {
    struct Case {
        const char* name;
        std::vector<Balance> balances;
        std::vector<Settlement> expected;
    } cases[] = {
        {"0.004 and -0.005 take no part", {{"A", 0.004}, {"B", -0.005}}, {}},
        {"0.005 exactly takes no part", {{"A", 0.005}, {"B", -0.0051}}, {}},
        {"just beyond the band: one cent", {{"A", 0.0051}, {"B", -0.0051}}, {{"B", "A", 0.01}}},
        {"halves round away from zero", {{"A", 0.125}, {"B", -0.125}}, {{"B", "A", 0.13}}},
        {"creditor 10.006, debtor 10.00: remainder stays open",
         {{"A", 10.006}, {"B", -10.00}},
         {{"B", "A", 10.00}}},
        {"debtor 10.006, creditor 10.00", {{"A", 10.00}, {"B", -10.006}}, {{"B", "A", 10.00}}},
        {"equal creditors: the first in the input goes first",
         {{"B", -20}, {"C1", 10}, {"C2", 10}},
         {{"B", "C1", 10}, {"B", "C2", 10}}},
        {"largest first, remainders stay at the head",
         {{"A", 5}, {"B", -3}, {"C", 15}, {"D", -17}},
         {{"D", "C", 15}, {"D", "A", 2}, {"B", "A", 3}}},
        {"equal debtors keep input order",
         {{"D1", -5}, {"C", 10}, {"D2", -5}},
         {{"D1", "C", 5}, {"D2", "C", 5}}},
        {"no debtors", {{"A", 5}, {"B", 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSettlements(service.simplifyDebts(c.balances), c.expected);
    }
}

// After B pays A 10.00, A still has 0.004, which would round to a payment of 0.00. Such a
// remainder must not produce an empty settlement or keep D from paying C.
TEST(BalanceServiceTest, MatchedRemaindersBelowHalfACentEndAMatch) {
    // 10.004 against 10.00: the creditor's 0.004 left over moves on to the next debtor without a settlement.
    expectSettlements(service.simplifyDebts({{"A", 10.004}, {"C", 5.0}, {"B", -10.00}, {"D", -5.004}}),
                      {{"B", "A", 10.00}, {"D", "C", 5.00}});
}

TEST(BalanceServiceTest, InfiniteBalancesDoNotHang) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Infinity minus infinity is NaN, and an ordered comparison with NaN is false, so a loop
    // waiting for a remainder to fall below a threshold would run on. One settlement between A and
    // B is expected, and none for the NaN balance.
    const auto settlements = service.simplifyDebts({{"A", infinity}, {"B", -infinity}, {"C", std::nan("")}});
    EXPECT_EQ(settlements.size(), 1u);
}
