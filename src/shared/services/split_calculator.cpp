/*
 * Computes how one expense total is divided among users. The operations first check their input
 * and return one of the shared invalid results when it cannot be split. The others then build
 * unrounded shares in a ShareMap, pick a rounding target and pass both through applyRounding,
 * which makes the shares whole cents that add up to the total. Custom amounts skip that last stage
 * and are returned as typed. No state is kept between calls apart from the constant error results.
 */
#include "shared/services/split_calculator.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Sums pass within 0.01; written so that a NaN sum fails rather than passing into the shares.
bool withinOneCent(double sum, double expected) { return std::abs(sum - expected) <= 0.01; }

// Rounds down to the cent. A share that is a whole number of cents in decimal can land a hair below it in
// binary (0.55 is 0.54999...; 1.65 among three would otherwise give 0.54, 0.54 and 0.57), so a value within
// a relative 1e-9 of a whole cent counts as that cent.
double floorToCent(double amount) {
    const double cents = amount * 100.0;
    const double nearest = std::round(cents);
    // The max keeps the margin at 1e-9 of a cent or more, so it does not shrink to nothing for
    // amounts near zero. A share of 0.549 is 54.9 cents, a tenth away from 55, so it misses the
    // margin and is floored to 0.54.
    if (std::abs(cents - nearest) <= 1e-9 * std::max(1.0, std::abs(cents))) return nearest / 100.0;
    return std::floor(cents) / 100.0;
}

}  // namespace

// Built on the first call and shared by later ones; the operations return a copy of it.
const SplitResult& SplitCalculator::noUsersSelected() {
    static const SplitResult result = SplitResult::invalid(QStringLiteral("No users selected"));
    return result;
}

const SplitResult& SplitCalculator::noNonPayerUsers() {
    // U+2011 keeps "non-payer" on one line.
    static const SplitResult result = SplitResult::invalid(QStringLiteral(u"No non\u2011payer users"));
    return result;
}

const SplitResult& SplitCalculator::percentagesMustEqual100() {
    static const SplitResult result = SplitResult::invalid(QStringLiteral("Percentages must equal 100%"));
    return result;
}

const SplitResult& SplitCalculator::amountsDoNotSumToTotal() {
    static const SplitResult result = SplitResult::invalid(QStringLiteral("Amounts do not sum to total"));
    return result;
}

SplitResult SplitCalculator::equal(const QString& payer, RoundingPolicy policy,
                                   const QStringList& participants, double total) {
    if (participants.isEmpty()) return noUsersSelected();
    // Participants must be distinct, because the map keeps one entry per user while the divisor
    // counts list items. For 10.00 among three, each share is 3.333..., floored to 3.33, and the
    // target ends with 3.34.
    const double share = total / static_cast<double>(participants.size());
    ShareMap shares;
    for (const QString& userId : participants) shares.set(userId, share);
    return SplitResult::valid(
        applyRounding(shares, roundingTarget(policy, participants.front(), payer), total));
}

SplitResult SplitCalculator::equalExceptPayer(const QString& payer, const QStringList& participants,
                                              double total) {
    QStringList others;
    for (const QString& userId : participants) {
        if (userId != payer) others.append(userId);
    }
    // Covers both an empty participant list and a list holding the payer alone, and keeps the
    // division below from dividing by zero.
    if (others.isEmpty()) return noNonPayerUsers();
    const double share = total / static_cast<double>(others.size());
    ShareMap shares;
    for (const QString& userId : others) shares.set(userId, share);
    // The payer has no share yet, so applyRounding appends him. With 10.00 and three others, they
    // owe 3.33 each and the payer gets 0.01; when the total divides evenly his entry is 0.
    return SplitResult::valid(applyRounding(shares, payer, total));
}

SplitResult SplitCalculator::equalWeighted(const QString& payer, RoundingPolicy policy,
                                           const QStringList& participants,
                                           const QHash<QString, double>& weights, double total) {
    if (participants.isEmpty()) return noUsersSelected();
    double totalWeight = 0.0;
    for (const QString& userId : participants) totalWeight += weights.value(userId, 1.0);
    // Weights that cancel out (all zero) would divide by zero and store NaN shares: split equally instead.
    const bool equalWeights = totalWeight == 0.0;
    if (equalWeights) totalWeight = static_cast<double>(participants.size());

    ShareMap shares;
    for (const QString& userId : participants) {
        const double weight = equalWeights ? 1.0 : weights.value(userId, 1.0);
        // With a total of 90 and weights 1, 1 and 0.5, the total weight is 2.5 and the shares are
        // 36, 36 and 18.
        shares.set(userId, weight * total / totalWeight);
    }
    return SplitResult::valid(
        applyRounding(shares, roundingTarget(policy, participants.front(), payer), total));
}

SplitResult SplitCalculator::equalWithPercentageCaps(const QHash<QString, double>& caps, const QString& payer,
                                                     RoundingPolicy policy, const QStringList& participants,
                                                     double total) {
    if (participants.isEmpty()) return noUsersSelected();
    const double count = static_cast<double>(participants.size());
    const double base = total / count;
    double excess = 0.0;
    ShareMap shares;
    QStringList uncapped;
    for (const QString& userId : participants) {
        // A participant without a cap counts as 100 percent and so is uncapped. For 90 among three
        // with one capped at 50, the base is 30, the capped share is 15 and the excess 15, which
        // leaves the other two with 37.50 each.
        const double fraction = caps.value(userId, 100.0) / 100.0;
        if (fraction >= 1.0) {
            shares.set(userId, base);
            uncapped.append(userId);
        } else {
            shares.set(userId, base * fraction);
            excess += (1.0 - fraction) * base;
        }
    }
    // The shortfall of the capped members goes to the uncapped ones, or back to everybody when all are
    // capped.
    const QStringList& receivers = uncapped.isEmpty() ? participants : uncapped;
    const double extra = excess / static_cast<double>(receivers.size());
    for (const QString& userId : receivers) shares.add(userId, extra);
    return SplitResult::valid(
        applyRounding(shares, roundingTarget(policy, participants.front(), payer), total));
}

SplitResult SplitCalculator::percentages(const QString& payer, const ShareMap& percentages,
                                         RoundingPolicy policy, double total) {
    // This check also rejects an empty map, whose sum is 0, so front() below has an entry to read.
    // A sum of 99.995 is accepted, and the gap to 100 then goes to the rounding target with the
    // leftover cents.
    if (!withinOneCent(percentages.sum(), 100.0)) return percentagesMustEqual100();
    ShareMap shares;
    for (const auto& [userId, percent] : percentages) shares.set(userId, total * percent / 100.0);
    return SplitResult::valid(
        applyRounding(shares, roundingTarget(policy, percentages.front().first, payer), total));
}

SplitResult SplitCalculator::customAmounts(const ShareMap& amounts, double total) {
    if (!withinOneCent(amounts.sum(), total)) return amountsDoNotSumToTotal();
    return SplitResult::valid(amounts);
}

QString SplitCalculator::roundingTarget(RoundingPolicy policy, const QString& firstUser,
                                        const QString& payer) {
    // Under specificUser the caller has to pass the chosen user as payer, as SplitPipeline does.
    return policy == RoundingPolicy::firstUser ? firstUser : payer;
}

ShareMap SplitCalculator::applyRounding(const ShareMap& shares, const QString& target, double total) {
    ShareMap rounded;
    double sum = 0.0;
    for (const auto& [userId, share] : shares) {
        const double floored = floorToCent(share);
        rounded.set(userId, floored);
        sum += floored;
    }
    // Rounded to the cent because total minus sum carries binary noise: 10.00 - 9.99 is not
    // exactly 0.01.
    const double leftover = std::round((total - sum) * 100.0) / 100.0;
    rounded.add(target, leftover);
    return rounded;
}

}  // namespace quorvel
