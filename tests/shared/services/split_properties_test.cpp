// Properties of every valid split over thousands of seeded random inputs.
#include "shared/services/split_calculator.h"
#include "shared/services/split_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace quorvel;

namespace {

constexpr int kRuns = 5000;

// Source of the random inputs. Each test creates its own with a fixed seed, so a failure comes
// back on the next run and does not depend on which other tests ran before.
class RandomSplits {
  public:
    explicit RandomSplits(std::uint64_t seed) : random_(seed) {}

    // A total of whole cents up to 10,000.00.
    double total() { return static_cast<double>(uniform(1, 1'000'000)) / 100.0; }

    // The ids are distinct and shuffled, so the first participant, who is the target under
    // firstUser, is not always u0.
    QStringList participants() {
        const int count = uniform(1, 12);
        QStringList ids;
        for (int i = 0; i < count; ++i) ids.append(QStringLiteral("u%1").arg(i));
        std::shuffle(ids.begin(), ids.end(), random_);
        return ids;
    }

    // A participant, or somebody who does not take part.
    QString payer(const QStringList& participants) {
        // One draw in four gives a payer who takes no part, the case in which he may be added to
        // the shares.
        return uniform(0, 3) == 0 ? QStringLiteral("outsider")
                                  : participants[uniform(0, participants.size() - 1)];
    }

    // The cast relies on the policies having the values 0 to 2; a policy outside that range would
    // not be drawn.
    RoundingPolicy policy() { return static_cast<RoundingPolicy>(uniform(0, 2)); }

    // Percentages in hundredths that add up to exactly 100.00.
    ShareMap percentages(const QStringList& participants) {
        // Each member draws from what is left and the last takes the remainder, for example 6000,
        // 3000 and then 1000 for 60, 30 and 10 percent. Counting in whole hundredths keeps the sum
        // exact until the final division; a percentage of 0 can occur.
        ShareMap result;
        int left = 10'000;
        for (int i = 0; i < participants.size(); ++i) {
            const bool last = i == participants.size() - 1;
            const int hundredths = last ? left : uniform(0, left);
            left -= hundredths;
            result.set(participants[i], hundredths / 100.0);
        }
        return result;
    }

    // Both ends are included and low must not exceed high, so picking an index needs size() - 1
    // and a list that is not empty.
    int uniform(qsizetype low, qsizetype high) {
        return static_cast<int>(std::uniform_int_distribution<qsizetype>(low, high)(random_));
    }
    double real(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }

    std::mt19937_64& engine() { return random_; }

  private:
    std::mt19937_64 random_;
};

std::string describe(const ShareMap& shares, double total) {
    std::string text = "total " + std::to_string(total) + ":";
    for (const auto& [userId, amount] : shares)
        text += " " + userId.toStdString() + "=" + std::to_string(amount);
    return text;
}

// Valid, adds up to the total within half a cent, and every share is whole cents.
void expectCentExactSplit(const SplitResult& result, double total) {
    // A failed assertion leaves only this helper, and the caller's loop goes on with the next run.
    // It comes first because an invalid result has no shares to check.
    ASSERT_TRUE(result.isValid()) << result.error().value_or("").toStdString();
    EXPECT_NEAR(result.splits().sum(), total, 0.005) << describe(result.splits(), total);
    for (const auto& [userId, amount] : result.splits()) {
        // Stops at the first share with a fraction of a cent, as the message already lists the
        // whole split.
        ASSERT_NEAR(amount * 100.0, std::round(amount * 100.0), 1e-6) << describe(result.splits(), total);
    }
}

}  // namespace

TEST(SplitPropertiesTest, EqualSplitsAddUpToTheTotal) {
    RandomSplits random(1);
    for (int run = 0; run < kRuns; ++run) {
        const QStringList participants = random.participants();
        const double total = random.total();
        const QString payer = random.payer(participants);
        const SplitResult result = SplitCalculator::equal(payer, random.policy(), participants, total);
        expectCentExactSplit(result, total);
        // Nobody but the target is off an equal share by a cent or more.
        for (const auto& [userId, amount] : result.splits()) {
            // The policy drawn above is not kept, so both possible targets are skipped. A target
            // can be far off: 0.11 among 12 members is cut to 0.00 each and leaves him all 0.11.
            if (userId == payer || userId == participants.front()) continue;
            EXPECT_NEAR(amount, total / participants.size(), 0.01) << describe(result.splits(), total);
        }
    }
}

TEST(SplitPropertiesTest, EqualExceptPayerSplitsAddUpToTheTotal) {
    RandomSplits random(2);
    for (int run = 0; run < kRuns; ++run) {
        QStringList participants = random.participants();
        const double total = random.total();
        const QString payer = random.payer(participants);
        // The payer alone would be refused as having nobody to split with, so a second member is
        // added.
        if (participants == QStringList{payer}) participants.append(QStringLiteral("other"));
        const SplitResult result = SplitCalculator::equalExceptPayer(payer, participants, total);
        expectCentExactSplit(result, total);
        EXPECT_EQ(result.splits().userIds().back(), payer);
    }
}

TEST(SplitPropertiesTest, WeightedSplitsAddUpToTheTotal) {
    RandomSplits random(3);
    for (int run = 0; run < kRuns; ++run) {
        const QStringList participants = random.participants();
        const double total = random.total();
        QHash<QString, double> weights;
        for (const QString& userId : participants) {
            // About a third of the members get no weight and count as 1; the others get 0.01 to
            // 3.00.
            if (random.uniform(0, 2) > 0) weights.insert(userId, random.uniform(1, 300) / 100.0);
        }
        // C++ leaves open which argument is evaluated first, so the draws for payer and policy may
        // swap between builds. The checks hold for either order.
        const SplitResult result = SplitCalculator::equalWeighted(random.payer(participants), random.policy(),
                                                                  participants, weights, total);
        expectCentExactSplit(result, total);
    }
}

TEST(SplitPropertiesTest, PercentageCappedSplitsAddUpToTheTotal) {
    RandomSplits random(4);
    for (int run = 0; run < kRuns; ++run) {
        const QStringList participants = random.participants();
        const double total = random.total();
        QHash<QString, double> caps;
        for (const QString& userId : participants) {
            // Caps from 100 up have no effect, so the range mixes real caps, idle ones and members
            // without any.
            if (random.uniform(0, 2) > 0) caps.insert(userId, random.real(1.0, 150.0));
        }
        const SplitResult result = SplitCalculator::equalWithPercentageCaps(
            caps, random.payer(participants), random.policy(), participants, total);
        expectCentExactSplit(result, total);
    }
}

TEST(SplitPropertiesTest, PercentageSplitsAddUpToTheTotal) {
    RandomSplits random(5);
    for (int run = 0; run < kRuns; ++run) {
        const QStringList participants = random.participants();
        const double total = random.total();
        const SplitResult result = SplitCalculator::percentages(
            random.payer(participants), random.percentages(participants), random.policy(), total);
        expectCentExactSplit(result, total);
    }
}

// Covers rates in any mix: kind 0 has none, 1 is weighted, 2 a share cap, 3 a budget with equal
// overflow and 4 a budget with a named receiver. Unlike the other tests this one checks the sum
// and the sign of the shares, but not whole cents.
TEST(SplitPropertiesTest, BudgetCappedSplitsKeepTheTotal) {
    RandomSplits random(6);
    for (int run = 0; run < kRuns; ++run) {
        SplitPipelineInputs inputs;
        inputs.participants = random.participants();
        inputs.total = random.total();
        inputs.payer = random.payer(inputs.participants);
        inputs.roundingPolicy = random.policy();
        for (const QString& userId : inputs.participants) {
            const int kind = random.uniform(0, 4);
            if (kind == 0) continue;
            MemberRate rate{userId, MemberRateType::budgetCap, static_cast<double>(random.uniform(0, 2000)),
                            kOverflowModeEqual, std::nullopt};
            if (kind == 1) rate.type = MemberRateType::weightedParticipant;
            if (kind == 2) rate.type = MemberRateType::percentageOfShare;
            if (kind == 4) {
                rate.overflowMode = kOverflowModeSpecific;
                // The first participant can draw this for himself, so a member may be named as
                // receiver of his own excess.
                rate.overflowUid =
                    random.uniform(0, 1) ? QStringLiteral("outsider") : inputs.participants.front();
            }
            // Replaces the budget amount drawn above, since the other two kinds take a percentage
            // and 0 is kept out.
            if (rate.type != MemberRateType::budgetCap) rate.value = random.uniform(1, 200);
            inputs.memberRates.insert(userId, rate);
            // Often more than the budget itself; a budget of 100 with 2000 used must count as 0
            // left and not as -1900.
            inputs.budgetUsed.insert(userId, random.uniform(0, 2000));
        }
        const SplitResult result = SplitPipeline::currentSplit(inputs);
        ASSERT_TRUE(result.isValid());
        EXPECT_NEAR(result.splits().sum(), inputs.total, 0.005) << describe(result.splits(), inputs.total);
        for (const auto& [userId, amount] : result.splits()) {
            // The small margin admits binary error around zero, not a share that is really
            // negative.
            ASSERT_GE(amount, -1e-9) << describe(result.splits(), inputs.total);
        }
    }
}
