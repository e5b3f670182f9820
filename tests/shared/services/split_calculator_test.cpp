/*
 * Checks how a total is divided among members by equal, weighted, capped, percentage and typed
 * splits. Apart from typed amounts, which are kept as entered, shares are cut down to whole cents
 * and one target member receives the difference, so that the result adds up to the total. Input
 * that cannot be split gives an error message and no shares. The cases compare against literal
 * shares, while expectInvalid covers the refused input.
 */
#include "shared/services/split_calculator.h"

#include "support/split_expectations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// An invalid result has to carry its message and an empty share map, so that no partial split can
// be taken for a real one. The message is compared word for word.
void expectInvalid(const SplitResult& result, const QString& message) {
    EXPECT_FALSE(result.isValid());
    EXPECT_TRUE(result.splits().empty());
    EXPECT_EQ(result.error().value_or("").toStdString(), message.toStdString());
}

const QStringList kABC{"a", "b", "c"};

}  // namespace

// 10.00 / 3 gives 3.33 three times with 0.01 over. Under payer and specificUser the target is the
// id passed as payer, under firstUser it is the first participant. A payer who is not ticked is
// appended last, even with 0.00 when nothing is over; under firstUser he does not appear at all.
TEST(SplitCalculatorTest, EqualGivesTheLeftoverToTheRoundingTarget) {
    struct Case {
        const char* name;
        QString payer;
        RoundingPolicy policy;
        double total;
        std::vector<Share> expected;
    } cases[] = {
        {"payer ticked", "a", RoundingPolicy::payer, 10.00, {{"a", 3.34}, {"b", 3.33}, {"c", 3.33}}},
        {"payer not ticked",
         "p",
         RoundingPolicy::payer,
         10.00,
         {{"a", 3.33}, {"b", 3.33}, {"c", 3.33}, {"p", 0.01}}},
        {"exact, payer not ticked",
         "p",
         RoundingPolicy::payer,
         9.00,
         {{"a", 3.0}, {"b", 3.0}, {"c", 3.0}, {"p", 0.0}}},
        {"payer last", "c", RoundingPolicy::payer, 100.00, {{"a", 33.33}, {"b", 33.33}, {"c", 33.34}}},
        {"first user, not the payer",
         "c",
         RoundingPolicy::firstUser,
         10.00,
         {{"a", 3.34}, {"b", 3.33}, {"c", 3.33}}},
        {"first user, payer not ticked",
         "p",
         RoundingPolicy::firstUser,
         10.00,
         {{"a", 3.34}, {"b", 3.33}, {"c", 3.33}}},
        {"specific user acts as payer",
         "b",
         RoundingPolicy::specificUser,
         10.00,
         {{"a", 3.33}, {"b", 3.34}, {"c", 3.33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectShares(SplitCalculator::equal(c.payer, c.policy, kABC, c.total), c.expected);
    }
}

// Plain flooring of 1.65 / 3 would give b and c 0.54 and pile 0.57 on a, so the cut to cents has
// to tolerate binary error.
TEST(SplitCalculatorTest, ShareThatIsAWholeCentIsNotRoundedBelowIt) {
    // 1.65 / 3 is 0.54999... in binary and 0.58 / 2 gives 0.29, whose hundredfold is 28.999...
    expectShares(SplitCalculator::equal("a", RoundingPolicy::payer, kABC, 1.65),
                 {{"a", 0.55}, {"b", 0.55}, {"c", 0.55}});
    expectShares(SplitCalculator::equal("a", RoundingPolicy::payer, {"a", "b"}, 0.58),
                 {{"a", 0.29}, {"b", 0.29}});
    expectShares(SplitCalculator::percentages("a", {{"a", 71}, {"b", 29}}, RoundingPolicy::payer, 1.00),
                 {{"a", 0.71}, {"b", 0.29}});
}

// Only the participant list decides who takes part: a weight or a cap for "a" does not bring him
// in.
TEST(SplitCalculatorTest, NoParticipants) {
    expectInvalid(SplitCalculator::equal("a", RoundingPolicy::payer, {}, 10), "No users selected");
    expectInvalid(SplitCalculator::equalWeighted("a", RoundingPolicy::payer, {}, {{"a", 2.0}}, 10),
                  "No users selected");
    expectInvalid(SplitCalculator::equalWithPercentageCaps({{"a", 50.0}}, "a", RoundingPolicy::payer, {}, 10),
                  "No users selected");
}

TEST(SplitCalculatorTest, EqualExceptPayer) {
    expectShares(SplitCalculator::equalExceptPayer("p", {"p", "a", "b", "c"}, 10.00),
                 {{"a", 3.33}, {"b", 3.33}, {"c", 3.33}, {"p", 0.01}});
    expectShares(SplitCalculator::equalExceptPayer("p", {"a", "p", "b"}, 9.00),
                 {{"a", 4.5}, {"b", 4.5}, {"p", 0.0}});
    // The payer need not be ticked; he still carries the leftover.
    expectShares(SplitCalculator::equalExceptPayer("p", {"a", "b", "c"}, 100.00),
                 {{"a", 33.33}, {"b", 33.33}, {"c", 33.33}, {"p", 0.01}});
}

// An empty list gets this message as well, not the "No users selected" of the other equal splits.
TEST(SplitCalculatorTest, EqualExceptPayerWithOnlyThePayer) {
    const SplitResult result = SplitCalculator::equalExceptPayer("p", {"p"}, 10.00);
    expectInvalid(result, QStringLiteral(u"No non\u2011payer users"));
    EXPECT_EQ(result.error()->at(6), QChar(0x2011));  // a non-breaking hyphen, not "-"
    expectInvalid(SplitCalculator::equalExceptPayer("p", {}, 10.00),
                  QStringLiteral(u"No non\u2011payer users"));
}

// A share is the total times the weight over the sum of the weights: 100.00 with 1 and 0.5 is cut
// to 66.66 and 33.33, and the target gets the missing 0.01.
TEST(SplitCalculatorTest, EqualWeighted) {
    const QHash<QString, double> weights{{"a", 1.0}, {"b", 0.5}};
    expectShares(SplitCalculator::equalWeighted("a", RoundingPolicy::payer, {"a", "b"}, weights, 100.00),
                 {{"a", 66.67}, {"b", 33.33}});
    expectShares(SplitCalculator::equalWeighted("b", RoundingPolicy::payer, {"a", "b"}, weights, 100.00),
                 {{"a", 66.66}, {"b", 33.34}});
    expectShares(SplitCalculator::equalWeighted("p", RoundingPolicy::payer, {"a", "b"}, weights, 100.00),
                 {{"a", 66.66}, {"b", 33.33}, {"p", 0.01}});
    // Participants without a weight count as 1; weights of others are ignored.
    expectShares(SplitCalculator::equalWeighted("a", RoundingPolicy::firstUser, {"a", "b", "c"},
                                                {{"c", 2.0}, {"z", 5.0}}, 100.00),
                 {{"a", 25.0}, {"b", 25.0}, {"c", 50.0}});
}

// The weights add up to 0, which cannot serve as a divisor, so the split falls back to equal
// parts.
TEST(SplitCalculatorTest, EqualWeightedWithWeightsThatCancelOutSplitsEqually) {
    const SplitResult result = SplitCalculator::equalWeighted("a", RoundingPolicy::payer, {"a", "b"},
                                                              {{"a", 0.0}, {"b", 0.0}}, 10.00);
    expectShares(result, {{"a", 5.0}, {"b", 5.0}});
}

// A cap is a percentage of the equal share, and what it frees goes to the uncapped members: of
// 90.00 each would pay 30.00, b at 50 pays 15.00, and his other 15.00 raises a and c by 7.50. In
// the last case the floored shares make 9.98, so a gets 0.02 on top of 1.66.
TEST(SplitCalculatorTest, EqualWithPercentageCaps) {
    expectShares(
        SplitCalculator::equalWithPercentageCaps({{"b", 50.0}}, "a", RoundingPolicy::payer, kABC, 90.00),
        {{"a", 37.5}, {"b", 15.0}, {"c", 37.5}});
    // A cap of 100 or more leaves the member uncapped.
    expectShares(
        SplitCalculator::equalWithPercentageCaps({{"b", 150.0}}, "a", RoundingPolicy::payer, kABC, 90.00),
        {{"a", 30.0}, {"b", 30.0}, {"c", 30.0}});
    // Everybody capped: the excess returns to everybody in equal parts.
    expectShares(SplitCalculator::equalWithPercentageCaps({{"a", 50.0}, {"b", 20.0}, {"c", 80.0}}, "a",
                                                          RoundingPolicy::payer, kABC, 90.00),
                 {{"a", 15.0 + 15.0}, {"b", 6.0 + 15.0}, {"c", 24.0 + 15.0}});
    // 10.00 with one capped at 50: 1.666.. and 4.1666.. twice, floored, leftover to the first user.
    expectShares(
        SplitCalculator::equalWithPercentageCaps({{"a", 50.0}}, "c", RoundingPolicy::firstUser, kABC, 10.00),
        {{"a", 1.68}, {"b", 4.16}, {"c", 4.16}});
}

// The sum may miss 100 by about a hundredth. Two cases sit right on that edge at 99.99, where
// binary rounding decides: 60 + 39.99 passes and three times 33.33 does not. NaN has to be refused
// explicitly or by the form of the comparison, since comparing it with a limit is false either
// way.
TEST(SplitCalculatorTest, PercentagesSumCheck) {
    const QString message = "Percentages must equal 100%";
    struct Case {
        const char* name;
        ShareMap percentages;
        bool valid;
    } cases[] = {
        {"50 + 49.995", {{"a", 50}, {"b", 49.995}}, true},
        {"60 + 39.99", {{"a", 60}, {"b", 39.99}}, true},
        {"33.33 x 3 lies 0.010000000000005 below", {{"a", 33.33}, {"b", 33.33}, {"c", 33.33}}, false},
        {"33.33 + 33.33 + 33.34", {{"a", 33.33}, {"b", 33.33}, {"c", 33.34}}, true},
        {"50 + 50.02", {{"a", 50}, {"b", 50.02}}, false},
        {"nothing", {}, false},
        {"not a number", {{"a", 100}, {"b", std::nan("")}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SplitResult result =
            SplitCalculator::percentages("a", c.percentages, RoundingPolicy::payer, 100.00);
        if (c.valid) {
            EXPECT_TRUE(result.isValid());
            // The tolerance does not reach the money: for 50 and 49.995 the cut shares are 50.00
            // and 49.99, and the leftover cent completes 100.00.
            EXPECT_NEAR(result.splits().sum(), 100.00, 1e-9);
        } else {
            expectInvalid(result, message);
        }
    }
}

TEST(SplitCalculatorTest, PercentagesShares) {
    expectShares(SplitCalculator::percentages("c", {{"a", 33.33}, {"b", 33.33}, {"c", 33.34}},
                                              RoundingPolicy::payer, 10.00),
                 {{"a", 3.33}, {"b", 3.33}, {"c", 3.34}});
    // First user is the first key of the percentages.
    expectShares(SplitCalculator::percentages("c", {{"b", 50}, {"a", 50}}, RoundingPolicy::firstUser, 0.05),
                 {{"b", 0.03}, {"a", 0.02}});
    // Above 100 the leftover is negative and lowers the target's share.
    expectShares(
        SplitCalculator::percentages("a", {{"a", 60}, {"b", 40.009}}, RoundingPolicy::payer, 1000.00),
        {{"a", 599.91}, {"b", 400.09}});
}

// The sum may differ from the total by one cent, so 9.99 passes for 10.00 and 9.98 does not.
// Fractions of a cent stay as typed, and no amounts at all are valid only for a total of zero.
TEST(SplitCalculatorTest, CustomAmounts) {
    const SplitResult thirds = SplitCalculator::customAmounts({{"a", 3.33}, {"b", 3.33}, {"c", 3.33}}, 10.00);
    // Kept as typed: nobody receives the missing cent.
    expectShares(thirds, {{"a", 3.33}, {"b", 3.33}, {"c", 3.33}});
    EXPECT_NEAR(thirds.splits().sum(), 9.99, 1e-9);

    expectShares(SplitCalculator::customAmounts({{"b", 3.333}, {"a", 6.667}}, 10.00),
                 {{"b", 3.333}, {"a", 6.667}});
    expectInvalid(SplitCalculator::customAmounts({{"a", 3.33}, {"b", 3.33}, {"c", 3.32}}, 10.00),
                  "Amounts do not sum to total");
    expectInvalid(SplitCalculator::customAmounts({}, 10.00), "Amounts do not sum to total");
    expectInvalid(SplitCalculator::customAmounts({{"a", std::nan("")}}, 10.00),
                  "Amounts do not sum to total");
    expectShares(SplitCalculator::customAmounts({}, 0.0), {});
}
