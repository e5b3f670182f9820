/*
 * Runs whole splits through SplitPipeline, from the form's inputs to the final shares. In equal
 * mode the rates of the participants choose between an equal, a weighted and a share-capped split;
 * budget caps are then applied to its result and move the excess to other members. The other modes
 * ignore rates and work from the payer or the typed values. The tests also cover the two feeders
 * of those inputs: parsing typed numbers and summing the budget already used.
 */
#include "shared/services/split_pipeline.h"

#include "support/split_expectations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// The value is a percentage for both kinds used with it: 50 means weight 0.5 for a weighted
// participant, or half of an equal share for a share cap.
MemberRate rate(const QString& userId, MemberRateType type, double value) {
    return MemberRate{userId, type, value, kOverflowModeEqual, std::nullopt};
}

// Naming a receiver sets both the mode and the uid; without one the excess is spread equally. A
// specific mode without a uid has to be built by hand, as one test below does.
MemberRate budget(const QString& userId, double value, std::optional<QString> overflowTo = std::nullopt) {
    MemberRate cap{userId, MemberRateType::budgetCap, value, kOverflowModeEqual, std::nullopt};
    if (overflowTo) {
        cap.overflowMode = kOverflowModeSpecific;
        cap.overflowUid = overflowTo;
    }
    return cap;
}

// Leaves the rounding policy at its default, under which the payer takes the leftover, and sets no
// rates, budgets or typed values.
SplitPipelineInputs equalSplitOf(double total, QStringList participants, QString payer = "a") {
    SplitPipelineInputs inputs;
    inputs.total = total;
    inputs.mode = SplitMode::equal;
    inputs.participants = std::move(participants);
    inputs.payer = std::move(payer);
    return inputs;
}

}  // namespace

TEST(SplitPipelineTest, EqualModeWithoutRatesIsAnEqualSplit) {
    expectShares(SplitPipeline::currentSplit(equalSplitOf(10.00, {"a", "b", "c"})),
                 {{"a", 3.34}, {"b", 3.33}, {"c", 3.33}});
    // Under firstUser the payer "p", who is not ticked, is not added to the result.
    SplitPipelineInputs firstUser = equalSplitOf(10.00, {"b", "c"}, "p");
    firstUser.roundingPolicy = RoundingPolicy::firstUser;
    expectShares(SplitPipeline::currentSplit(firstUser), {{"b", 5.0}, {"c", 5.0}});
}

TEST(SplitPipelineTest, WeightedRatesMakeAWeightedSplit) {
    SplitPipelineInputs inputs = equalSplitOf(100.00, {"a", "b"});
    inputs.memberRates = {{"b", rate("b", MemberRateType::weightedParticipant, 50)}};
    expectShares(SplitPipeline::currentSplit(inputs), {{"a", 66.67}, {"b", 33.33}});

    // Weighted wins over share caps; the capped member then counts as one full weight.
    inputs = equalSplitOf(100.00, {"a", "b", "c"});
    // Weights 2, 1 and 1 make four parts of 25.00; b's cap of 10 percent has no effect here.
    inputs.memberRates = {{"a", rate("a", MemberRateType::weightedParticipant, 200)},
                          {"b", rate("b", MemberRateType::percentageOfShare, 10)}};
    expectShares(SplitPipeline::currentSplit(inputs), {{"a", 50.0}, {"b", 25.0}, {"c", 25.0}});
}

TEST(SplitPipelineTest, ShareRatesCapAtAPercentageOfAnEqualShare) {
    SplitPipelineInputs inputs = equalSplitOf(90.00, {"a", "b", "c"});
    // If z's rate counted, the split would turn weighted and b's cap would be lost, so rates of
    // people outside the participants must be skipped first.
    inputs.memberRates = {{"b", rate("b", MemberRateType::percentageOfShare, 50)},
                          {"z", rate("z", MemberRateType::weightedParticipant, 50)}};  // not taking part
    expectShares(SplitPipeline::currentSplit(inputs), {{"a", 37.5}, {"b", 15.0}, {"c", 37.5}});
}

// Each member would pay 30.00. What is left of a budget is its value minus the amount used, never
// below 0, and the share above it moves on: with 80 of 100 used, a keeps 20.00 and b and c take
// 5.00 each. Members are handled in order: a's 30.00 lifts b to 60.00, then b's budget of 40
// passes 20.00 to c, the only one without a cap.
TEST(SplitPipelineTest, BudgetCaps) {
    struct Case {
        const char* name;
        MemberRateMap rates;
        QHash<QString, double> used;
        std::vector<Share> expected;
    } cases[] = {
        {"budget used up: others without a cap absorb in equal parts",
         {{"a", budget("a", 100)}},
         {{"a", 100}},
         {{"a", 0.0}, {"b", 45.0}, {"c", 45.0}}},
        {"part of the budget left",
         {{"a", budget("a", 100)}},
         {{"a", 80}},
         {{"a", 20.0}, {"b", 35.0}, {"c", 35.0}}},
        {"over-used budget counts as none left",
         {{"a", budget("a", 100)}},
         {{"a", 250}},
         {{"a", 0.0}, {"b", 45.0}, {"c", 45.0}}},
        {"share within the budget is untouched",
         {{"a", budget("a", 100)}},
         {{"a", 70}},
         {{"a", 30.0}, {"b", 30.0}, {"c", 30.0}}},
        {"capped absorbers are skipped",
         {{"a", budget("a", 100)}, {"b", budget("b", 1000)}},
         {{"a", 100}},
         {{"a", 0.0}, {"b", 30.0}, {"c", 60.0}}},
        {"no absorbers: the cap is not applied",
         {{"a", budget("a", 10)}, {"b", budget("b", 10)}, {"c", budget("c", 10)}},
         {},
         {{"a", 30.0}, {"b", 30.0}, {"c", 30.0}}},
        {"specific overflow to somebody not taking part",
         {{"a", budget("a", 100, QString("d"))}},
         {{"a", 100}},
         {{"a", 0.0}, {"b", 30.0}, {"c", 30.0}, {"d", 30.0}}},
        {"specific overflow to a participant",
         {{"a", budget("a", 10, QString("c"))}},
         {},
         {{"a", 10.0}, {"b", 30.0}, {"c", 50.0}}},
        {"later members see earlier changes",
         {{"a", budget("a", 0, QString("b"))}, {"b", budget("b", 40)}},
         {},
         {{"a", 0.0}, {"b", 40.0}, {"c", 50.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitPipelineInputs inputs = equalSplitOf(90.00, {"a", "b", "c"});
        inputs.memberRates = c.rates;
        inputs.budgetUsed = c.used;
        expectShares(SplitPipeline::currentSplit(inputs), c.expected);
    }
}

// With no receiver named, a's 30.00 must not vanish, so it is divided between b and c as in equal
// mode.
TEST(SplitPipelineTest, SpecificModeWithoutAMemberSpreadsEqually) {
    SplitPipelineInputs inputs = equalSplitOf(90.00, {"a", "b", "c"});
    MemberRate cap = budget("a", 0);
    cap.overflowMode = kOverflowModeSpecific;
    inputs.memberRates = {{"a", cap}};
    expectShares(SplitPipeline::currentSplit(inputs), {{"a", 0.0}, {"b", 45.0}, {"c", 45.0}});
}

TEST(SplitPipelineTest, BudgetCapsFollowWeightedShares) {
    // Weighted 100.00 between a (weight 1) and b (0.5), then a's budget of 50 sends 16.66 to b.
    SplitPipelineInputs inputs = equalSplitOf(100.00, {"a", "b"}, "b");
    // Rounding comes before the caps: b, as payer, first gets the leftover cent and stands at
    // 33.34, and a's excess of 16.66 brings him to exactly 50.00.
    inputs.memberRates = {{"b", rate("b", MemberRateType::weightedParticipant, 50)}, {"a", budget("a", 50)}};
    const SplitResult result = SplitPipeline::currentSplit(inputs);
    expectShares(result, {{"a", 50.0}, {"b", 50.0}});
}

// The same rates would change an equal split: a's budget of 0 would leave him nothing and b would
// count half.
TEST(SplitPipelineTest, OtherModesIgnoreRates) {
    const MemberRateMap rates{{"a", budget("a", 0)},
                              {"b", rate("b", MemberRateType::weightedParticipant, 50)}};

    SplitPipelineInputs exceptPayer = equalSplitOf(10.00, {"a", "b", "c"}, "c");
    exceptPayer.mode = SplitMode::equalExceptPayer;
    exceptPayer.memberRates = rates;
    exceptPayer.roundingPolicy = RoundingPolicy::firstUser;  // not used: the payer takes the leftover
    expectShares(SplitPipeline::currentSplit(exceptPayer), {{"a", 5.0}, {"b", 5.0}, {"c", 0.0}});

    SplitPipelineInputs custom = equalSplitOf(10.00, {"a", "b"});
    custom.mode = SplitMode::customAmount;
    custom.memberRates = rates;
    // The 100 typed for z is left out because he does not take part; counted in, it would break
    // the sum check.
    custom.typedAmounts = {{"a", 7.5}, {"b", 2.5}, {"z", 100}};
    expectShares(SplitPipeline::currentSplit(custom), {{"a", 7.5}, {"b", 2.5}});

    SplitPipelineInputs percent = equalSplitOf(10.00, {"a", "b"}, "b");
    percent.mode = SplitMode::percentage;
    percent.memberRates = rates;
    percent.typedPercentages = {{"a", 33.333}, {"b", 66.667}};
    expectShares(SplitPipeline::currentSplit(percent), {{"a", 3.33}, {"b", 6.67}});
}

// A participant without a typed value still appears, with 0.00. With only b's 5.00 the sum misses
// 10.00, and 50 percent with nothing for b misses 100, so both are refused.
TEST(SplitPipelineTest, MissingTypedValuesCountAsZero) {
    SplitPipelineInputs custom = equalSplitOf(10.00, {"a", "b"});
    custom.mode = SplitMode::customAmount;
    custom.typedAmounts = {{"a", 10.0}};
    expectShares(SplitPipeline::currentSplit(custom), {{"a", 10.0}, {"b", 0.0}});

    custom.typedAmounts = {{"b", 5.0}};
    EXPECT_EQ(SplitPipeline::currentSplit(custom).error(),
              std::optional<QString>("Amounts do not sum to total"));

    SplitPipelineInputs percent = custom;
    percent.mode = SplitMode::percentage;
    percent.typedPercentages = {{"a", 50.0}};
    EXPECT_EQ(SplitPipeline::currentSplit(percent).error(),
              std::optional<QString>("Percentages must equal 100%"));
}

// The budget step must leave a failed split as it is: the error of the first step reaches the
// caller, and the cap for "a" adds no share.
TEST(SplitPipelineTest, InvalidResultsPassThrough) {
    SplitPipelineInputs nobody = equalSplitOf(10.00, {});
    nobody.memberRates = {{"a", budget("a", 0)}};
    EXPECT_EQ(SplitPipeline::currentSplit(nobody).error(), std::optional<QString>("No users selected"));
    EXPECT_TRUE(SplitPipeline::currentSplit(nobody).splits().empty());

    SplitPipelineInputs onlyPayer = equalSplitOf(10.00, {"a"});
    onlyPayer.mode = SplitMode::equalExceptPayer;
    EXPECT_EQ(SplitPipeline::currentSplit(onlyPayer).error(),
              std::optional<QString>(QStringLiteral(u"No non\u2011payer users")));
}

// Spaces around the number and a decimal comma are accepted. An exponent, a sign or a third
// decimal refuses the whole text, so "1e2" gives 0 and not 100, and "1.239" is not rounded to
// 1.24.
TEST(SplitPipelineTest, ParseTypedNumber) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {// Refused texts count as 0: the field says why, nothing becomes another figure.
                 {"", 0.0},      {"abc", 0.0}, {" 12.5 ", 12.5}, {"1e2", 0.0}, {"-3", 0.0},
                 {"12,5", 12.5}, {"nan", 0.0}, {"inf", 0.0},     {"0.1", 0.1}, {"1.239", 0.0}};
    for (const Case& c : cases) EXPECT_EQ(SplitPipeline::parseTypedNumber(c.text), c.expected) << c.text;
}

// Only members with a budget cap get an entry, c even with 0.0 although he has no splits. For a,
// 10.0 from e1 and 2.5 from e2 make 12.5; leaving e2 out while it is edited keeps its old share
// from counting against the budget twice.
TEST(SplitPipelineTest, BudgetUsedSumsTheSharesOfCappedMembers) {
    const MemberRateMap rates{{"a", budget("a", 100)},
                              {"b", rate("b", MemberRateType::weightedParticipant, 50)},
                              {"c", budget("c", 20)}};
    const std::vector<ExpenseSplit> splits{
        {"", "e1", "a", 10.0}, {"", "e1", "b", 10.0}, {"", "e2", "a", 2.5}, {"", "e2", "b", 7.5}};
    const auto added = SplitPipeline::budgetUsed(rates, splits);
    EXPECT_EQ(added, (QHash<QString, double>{{"a", 12.5}, {"c", 0.0}}));
    // Editing e2 leaves its splits out.
    const auto edited = SplitPipeline::budgetUsed(rates, splits, QString("e2"));
    EXPECT_EQ(edited, (QHash<QString, double>{{"a", 10.0}, {"c", 0.0}}));

    // Weighted 36, 18 and 36; c's budget of 20 sends 16 to b, the only member without a cap.
    SplitPipelineInputs inputs = equalSplitOf(90.00, {"a", "b", "c"});
    inputs.memberRates = rates;
    inputs.budgetUsed = edited;
    expectShares(SplitPipeline::currentSplit(inputs), {{"a", 36.0}, {"b", 34.0}, {"c", 20.0}});
}
