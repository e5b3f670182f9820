// Properties of balances and settlements over thousands of seeded random groups.
#include "shared/services/balance_service.h"
#include "shared/services/split_calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace quorvel;

namespace {

// Groups per property. Each test seeds its own generator with a fixed number, so a failing run
// comes up again with the same standard library.
constexpr int kGroups = 2000;

struct Group {
    std::vector<Expense> expenses;
    std::vector<ExpenseSplit> splits;
    std::vector<Payment> payments;

    // Used to scale the tolerance for rounding error, which grows with the number of amounts added
    // up.
    std::size_t records() const { return expenses.size() + splits.size() + payments.size(); }
};

class RandomGroups {
  public:
    explicit RandomGroups(std::uint64_t seed) : random_(seed) {}

    // Both ends are included, and low must not be above high.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // Draws whole cents and then divides: cents(1, 500'000) lies between 0.01 and 5000.00.
    double cents(int low, int high) { return uniform(low, high) / 100.0; }

    // Expenses in whole cents, split by the calculator (so their splits add up to their totals), in one or
    // several currencies, and payments between members.
    Group group(bool severalCurrencies) {
        Group group;
        QStringList members;
        const int memberCount = uniform(2, 12);
        for (int i = 0; i < memberCount; ++i) members.append(QStringLiteral("m%1").arg(i));

        // Zero is allowed here and for the payments, so groups without any records are covered
        // too.
        const int expenseCount = uniform(0, 40);
        for (int e = 0; e < expenseCount; ++e) {
            Expense expense;
            expense.id = QStringLiteral("e%1").arg(e);
            expense.totalAmount = cents(1, 500'000);
            expense.paidBy = members[uniform(0, memberCount - 1)];
            if (severalCurrencies) {
                static const QString currencies[] = {"GBP", "EUR", "USD", "JPY"};
                expense.currencyCode = currencies[uniform(0, 3)];
                // About half the expenses get a rate of their own, from 0.0001 to 30, whichever
                // currency was drawn. The others keep the default.
                if (uniform(0, 1)) expense.exchangeRate = uniform(1, 300'000) / 10'000.0;
            }
            group.expenses.push_back(expense);

            // Comes after the payer and the total are set, because splitOf reads both.
            const SplitResult result = splitOf(expense, members);
            for (const auto& [userId, share] : result.splits()) {
                group.splits.push_back(ExpenseSplit{QString(), expense.id, userId, share});
            }
        }
        const int paymentCount = uniform(0, 10);
        for (int p = 0; p < paymentCount; ++p) {
            Payment payment;
            payment.fromUserId = members[uniform(0, memberCount - 1)];
            // Drawn apart from the payer, so a payment from a member to the same member can occur.
            payment.toUserId = members[uniform(0, memberCount - 1)];
            payment.amount = cents(1, 100'000);
            group.payments.push_back(payment);
        }
        return group;
    }

    // Balances with none inside the half-cent band, adding up to zero.
    std::vector<Balance> balancesOutsideTheBand() {
        for (;;) {
            std::vector<Balance> balances;
            const int count = uniform(2, 20);
            double sum = 0.0;
            for (int i = 0; i + 1 < count; ++i) {
                // Starts at 0.006 to stay clear of the 0.005 below which a balance counts as
                // settled.
                double amount = std::uniform_real_distribution<double>(0.006, 1000.0)(random_);
                if (uniform(0, 1)) amount = -amount;
                balances.push_back({QStringLiteral("u%1").arg(i), amount});
                sum += amount;
            }
            // The last balance is -sum and must stay out of the band as well. With 12.400 and
            // -12.403 it would be 0.003, so the whole set is drawn again.
            if (std::abs(sum) <= 0.006) continue;
            balances.push_back({QStringLiteral("u%1").arg(count - 1), -sum});
            return balances;
        }
    }

  private:
    SplitResult splitOf(const Expense& expense, const QStringList& members) {
        QStringList participants;
        for (const QString& member : members) {
            // Keeps each member with a chance of two in three. The payer is not treated specially
            // and may be left out.
            if (uniform(0, 2) > 0) participants.append(member);
        }
        if (participants.isEmpty()) participants.append(members.front());
        // The numbers 0 to 2 stand for the enumerators, so a change to the values of
        // RoundingPolicy has to be followed here.
        const auto policy = static_cast<RoundingPolicy>(uniform(0, 2));
        switch (uniform(0, 3)) {
            case 0:
                return SplitCalculator::equal(expense.paidBy, policy, participants, expense.totalAmount);
            case 1: {
                QHash<QString, double> weights;
                for (const QString& userId : participants) weights.insert(userId, uniform(1, 300) / 100.0);
                return SplitCalculator::equalWeighted(expense.paidBy, policy, participants, weights,
                                                      expense.totalAmount);
            }
            case 2: {
                QHash<QString, double> caps;
                // Caps are drawn without regard to their sum: a lone participant may be capped at
                // 20, and another may have a cap above 100.
                for (const QString& userId : participants) caps.insert(userId, uniform(1, 150));
                return SplitCalculator::equalWithPercentageCaps(caps, expense.paidBy, policy, participants,
                                                                expense.totalAmount);
            }
            default: {
                // If the payer is the only participant, for example m0 alone, "extra" makes sure
                // that someone else is there to carry the total. The id is not among the group's
                // members, so it shows up only in splits.
                participants.append(QStringLiteral("extra"));  // never the payer
                return SplitCalculator::equalExceptPayer(expense.paidBy, participants, expense.totalAmount);
            }
        }
    }

    // All draws share this one state, so an added, removed or reordered draw changes every group
    // that follows for the same seed.
    std::mt19937_64 random_;
};

double sumOf(const std::vector<Balance>& balances) {
    double sum = 0.0;
    for (const Balance& balance : balances) sum += balance.amount;
    return sum;
}

std::string describe(const std::vector<Balance>& balances) {
    std::string text;
    for (const Balance& b : balances) text += b.userId.toStdString() + "=" + std::to_string(b.amount) + " ";
    return text;
}

// At most creditors + debtors - 1 settlements, each of whole cents and at least 0.01; applied to the
// balances they leave every balance within 0.01 per settlement of zero.
void expectSettlementsClear(const std::vector<Balance>& balances,
                            const std::vector<Settlement>& settlements) {
    std::size_t creditors = 0;
    std::size_t debtors = 0;
    QHash<QString, double> remaining;
    for (const Balance& balance : balances) {
        // The comparison adds 1 or 0. A balance within half a cent of zero counts on neither side
        // but still goes into remaining.
        creditors += balance.amount > 0.005;
        debtors += balance.amount < -0.005;
        remaining[balance.userId] += balance.amount;
    }
    // Each settlement should bring at least one party to zero, and the last one brings two. One
    // creditor of 30 with debtors of 10 and 20 gives 1 + 2 - 1 = 2. With one side empty there is
    // nobody to pay, so no settlement is allowed.
    const std::size_t limit = creditors == 0 || debtors == 0 ? 0 : creditors + debtors - 1;
    ASSERT_LE(settlements.size(), limit) << describe(balances);

    for (const Settlement& settlement : settlements) {
        EXPECT_GE(settlement.amount, 0.01);
        // Most cent amounts have no exact double, so the value in cents is compared with the
        // nearest whole number within a small tolerance.
        EXPECT_NEAR(settlement.amount * 100.0, std::round(settlement.amount * 100.0), 1e-6);
        EXPECT_NE(settlement.fromUserId, settlement.toUserId);
        // Paying raises the debtor's negative balance towards zero and lowers the creditor's: -10
        // plus a payment of 10 leaves 0. An id without a balance gets a new entry starting at 0
        // and is checked below as well.
        remaining[settlement.fromUserId] += settlement.amount;
        remaining[settlement.toUserId] -= settlement.amount;
    }
    // Three settlements allow 0.03 to remain on a balance; the 1e-6 is for floating-point error
    // alone.
    const double bound = 0.01 * static_cast<double>(settlements.size()) + 1e-6;
    for (auto it = remaining.cbegin(); it != remaining.cend(); ++it) {
        EXPECT_LE(std::abs(it.value()), bound) << it.key().toStdString() << " in " << describe(balances);
    }
}

}  // namespace

TEST(BalancePropertiesTest, BalancesOfConsistentGroupsSumToZero) {
    RandomGroups random(11);
    const BalanceService service;
    for (int run = 0; run < kGroups; ++run) {
        // Odd runs mix currencies and convert to GBP, even runs pass no target currency.
        const bool severalCurrencies = run % 2 == 1;
        const Group group = random.group(severalCurrencies);
        // JPY is left out on purpose of the table, so a yen expense without its own rate finds
        // none here; the sum must come to zero all the same.
        const QHash<QString, double> rates{{"EUR", 1.17}, {"USD", 1.27}};
        const auto balances = service.calculateBalances(
            group.expenses, group.splits, group.payments,
            severalCurrencies ? std::optional<QString>("GBP") : std::nullopt, rates);
        // Allows 1e-6 per record, and at least that much for an empty group. The largest group has
        // 40 expenses, 40 * 13 splits and 10 payments, 570 records in all, which allows 0.00057,
        // far less than one lost cent.
        EXPECT_LE(std::abs(sumOf(balances)),
                  1e-6 * static_cast<double>(std::max<std::size_t>(group.records(), 1)))
            << describe(balances);
    }
}

TEST(BalancePropertiesTest, SettlementsClearTheBalancesOfGroups) {
    RandomGroups random(12);
    const BalanceService service;
    for (int run = 0; run < kGroups; ++run) {
        // One currency only, so the balances come from amounts in whole cents.
        const Group group = random.group(false);
        const auto balances = service.calculateBalances(group.expenses, group.splits, group.payments);
        expectSettlementsClear(balances, service.simplifyDebts(balances));
    }
}

TEST(BalancePropertiesTest, SettlementsClearArbitraryBalances) {
    RandomGroups random(13);
    const BalanceService service;
    // These amounts are not whole cents, while settlements must be, so small remainders are
    // expected and the bound in expectSettlementsClear matters most here.
    for (int run = 0; run < kGroups * 2; ++run) {
        const auto balances = random.balancesOutsideTheBand();
        expectSettlementsClear(balances, service.simplifyDebts(balances));
    }
}
