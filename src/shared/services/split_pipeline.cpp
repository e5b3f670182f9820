/*
 * Chooses how an expense is split and returns the result that can be saved or an error.
 * currentSplit sends three of the modes straight to SplitCalculator, while the equal mode first
 * goes through the member rates and then through the budget caps. Budget caps work on shares
 * already rounded to the cent, and they need the amounts from budgetUsed, which the caller
 * computes beforehand and passes in with the inputs.
 */
#include "shared/services/split_pipeline.h"

#include "shared/services/split_calculator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

SplitResult SplitPipeline::currentSplit(const SplitPipelineInputs& inputs) {
    switch (inputs.mode) {
        case SplitMode::equalExceptPayer:
            return SplitCalculator::equalExceptPayer(inputs.payer, inputs.participants, inputs.total);
        case SplitMode::customAmount:
            return SplitCalculator::customAmounts(typedValues(inputs.participants, inputs.typedAmounts),
                                                  inputs.total);
        case SplitMode::percentage:
            return SplitCalculator::percentages(roundingTarget(inputs),
                                                typedValues(inputs.participants, inputs.typedPercentages),
                                                inputs.roundingPolicy, inputs.total);
        case SplitMode::equal:
            // Equal mode leaves the switch because it alone has a second stage after the
            // calculator.
            break;
    }
    const SplitResult result = splitEqualWithRates(inputs);
    // An invalid result holds no shares, so it must be returned before the caps are applied, or
    // the error would be lost in a valid result.
    if (!result.isValid()) return result;
    return SplitResult::valid(
        applyBudgetCaps(result.splits(), inputs.participants, inputs.memberRates, inputs.budgetUsed));
}

QString SplitPipeline::roundingTarget(const SplitPipelineInputs& inputs) {
    // specificUser without a chosen user falls through to the payer. Under firstUser the value
    // returned here is ignored, since the calculator then takes the first participant.
    if (inputs.roundingPolicy == RoundingPolicy::specificUser && inputs.roundingUserId)
        return *inputs.roundingUserId;
    return inputs.payer;
}

SplitResult SplitPipeline::splitEqualWithRates(const SplitPipelineInputs& inputs) {
    const QString target = roundingTarget(inputs);
    QHash<QString, double> weights;
    QHash<QString, double> caps;
    for (const QString& userId : inputs.participants) {
        const auto rate = inputs.memberRates.constFind(userId);
        if (rate == inputs.memberRates.cend()) continue;
        // A weight of 100 is a normal share, 50 half a share.
        if (rate->type == MemberRateType::weightedParticipant) weights.insert(userId, rate->value / 100.0);
        if (rate->type == MemberRateType::percentageOfShare) caps.insert(userId, rate->value);
    }
    // Weights take precedence: as soon as one participant has a weight, percentage caps of the
    // others are ignored and those members count with weight 1. Members with a budget cap enter
    // neither map and get a normal share here.
    if (!weights.isEmpty()) {
        return SplitCalculator::equalWeighted(target, inputs.roundingPolicy, inputs.participants, weights,
                                              inputs.total);
    }
    if (!caps.isEmpty()) {
        return SplitCalculator::equalWithPercentageCaps(caps, target, inputs.roundingPolicy,
                                                        inputs.participants, inputs.total);
    }
    return SplitCalculator::equal(target, inputs.roundingPolicy, inputs.participants, inputs.total);
}

ShareMap SplitPipeline::applyBudgetCaps(const ShareMap& shares, const QStringList& participants,
                                        const MemberRateMap& memberRates,
                                        const QHash<QString, double>& budgetUsed) {
    const auto isBudgetCapped = [&](const QString& userId) {
        const auto rate = memberRates.constFind(userId);
        return rate != memberRates.cend() && rate->type == MemberRateType::budgetCap;
    };

    ShareMap capped = shares;
    for (const QString& userId : participants) {
        if (!isBudgetCapped(userId)) continue;
        const MemberRate& rate = memberRates[userId];
        // A member who has already overspent has 0 left, not a negative amount: a cap of 50 with
        // 60 used gives 0, so his whole share becomes overflow.
        const double remaining = std::clamp(rate.value - budgetUsed.value(userId, 0.0), 0.0,
                                            std::numeric_limits<double>::infinity());
        const double current = capped.value(userId, 0.0);
        if (current <= remaining) continue;

        const double overflow = current - remaining;
        if (rate.overflowMode == kOverflowModeSpecific && rate.overflowUid) {
            capped.set(userId, remaining);
            // The named member is appended when he has no share yet. If he has a budget cap and
            // comes later in the order, his own check includes this overflow.
            capped.add(*rate.overflowUid, overflow);
            continue;
        }
        QStringList absorbers;
        for (const QString& other : participants) {
            if (other != userId && !isBudgetCapped(other)) absorbers.append(other);
        }
        // Nobody can take the overflow: the cap is not applied.
        if (absorbers.isEmpty()) continue;
        // With a share of 30, a cap of 50 and 40 already used, 10 remains and 20 overflows; two
        // absorbers take 10 each.
        capped.set(userId, remaining);
        const double part = overflow / static_cast<double>(absorbers.size());
        for (const QString& absorber : absorbers) capped.add(absorber, part);
    }
    return capped;
}

QHash<QString, double> SplitPipeline::budgetUsed(const MemberRateMap& memberRates,
                                                 const std::vector<ExpenseSplit>& groupSplits,
                                                 const std::optional<QString>& editedExpenseId) {
    QHash<QString, double> used;
    for (auto rate = memberRates.cbegin(); rate != memberRates.cend(); ++rate) {
        // Starting each capped member at 0 also makes the keys a filter: splits of users without a
        // budget cap find no entry below and are skipped.
        if (rate->type == MemberRateType::budgetCap) used.insert(rate.key(), 0.0);
    }
    for (const ExpenseSplit& split : groupSplits) {
        // The form computes a new share for this expense, so counting its stored one as well would
        // charge the budget twice.
        if (editedExpenseId && split.expenseItemId == *editedExpenseId) continue;
        const auto entry = used.find(split.userId);
        if (entry != used.end()) *entry += split.shareAmount;
    }
    return used;
}

double SplitPipeline::parseTypedNumber(const QString& text, NumberKind kind) {
    return TypedNumber::parse(text, kind).value;
}

ShareMap SplitPipeline::typedValues(const QStringList& participants, const QHash<QString, double>& typed) {
    ShareMap values;
    // Each participant gets an entry, even without typed text, and values typed for people who are
    // no longer participants are dropped. The map follows participant order, which decides who is
    // first for the firstUser policy.
    for (const QString& userId : participants) values.set(userId, typed.value(userId, 0.0));
    return values;
}

}  // namespace quorvel
