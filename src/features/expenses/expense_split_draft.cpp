/*
 * Converts both ways between a stored expense and the split state of a form. Reopening copies a
 * recorded setup and renders its numbers as field text, or, when none was recorded, infers the
 * state from the shares. Saving keeps only the figures that the chosen mode uses, so those typed
 * for another mode are dropped. Nothing is kept between calls.
 */
#include "features/expenses/expense_split_draft.h"

#include "shared/models/money.h"
#include "shared/services/group_repository.h"

#include <cmath>

namespace quorvel {

namespace {

ExpenseSplitDraft::Reopened inferred(const Expense& expense, const std::vector<ExpenseSplit>& splits,
                                     const MemberRateMap& groupRates, const QStringList& memberIds) {
    ExpenseSplitDraft::Reopened reopened;
    reopened.memberRates = groupRates;
    bool payerPays = false;
    for (const ExpenseSplit& split : splits) {
        if (memberIds.contains(split.userId))
            reopened.amountTexts.insert(split.userId, Money::number(split.shareAmount));
        // One qualifying row settles it: a payer share of 12.50 gives equal, while 0.00 or no
        // payer row gives equalExceptPayer.
        if (split.userId == expense.paidBy && split.shareAmount >= Money::kZero) payerPays = true;
        // Members outside memberIds still take part, though they get no amount text. With repeated
        // rows the first sets the position and the last sets the text.
        if (!reopened.participants.contains(split.userId)) reopened.participants.append(split.userId);
    }
    reopened.mode = payerPays ? SplitMode::equal : SplitMode::equalExceptPayer;
    return reopened;
}

}  // namespace

ExpenseSplitDraft::Reopened ExpenseSplitDraft::reopen(const Expense& expense,
                                                      const std::vector<ExpenseSplit>& splits,
                                                      const MemberRateMap& groupRates,
                                                      const QStringList& memberIds) {
    if (!expense.splitSetup) return inferred(expense, splits, groupRates, memberIds);
    const ExpenseSplitSetup& setup = *expense.splitSetup;
    Reopened reopened;
    reopened.saved = true;
    reopened.mode = setup.mode;
    reopened.participants = setup.participants;
    for (auto it = setup.amounts.cbegin(); it != setup.amounts.cend(); ++it)
        reopened.amountTexts.insert(it.key(), fieldText(it.value()));
    for (auto it = setup.percentages.cbegin(); it != setup.percentages.cend(); ++it)
        reopened.percentTexts.insert(it.key(), fieldText(it.value()));
    reopened.roundingUserId = setup.roundingUserId;
    // memberRatesOf looks the rates up under kMemberRates, so the bare saved map is wrapped first.
    // groupRates plays no part on this path.
    reopened.memberRates = Group::memberRatesOf(ValueMap{{Group::kMemberRates, setup.memberRates}});
    return reopened;
}

ExpenseSplitSetup ExpenseSplitDraft::setupOf(const SplitPipelineInputs& inputs) {
    ExpenseSplitSetup setup;
    setup.mode = inputs.mode;
    setup.participants = inputs.participants;
    for (const QString& id : inputs.participants) {
        // A participant without a typed figure is stored with the default value, not left out; a
        // missing rate below gets no entry.
        if (inputs.mode == SplitMode::customAmount) setup.amounts.insert(id, inputs.typedAmounts.value(id));
        if (inputs.mode == SplitMode::percentage)
            setup.percentages.insert(id, inputs.typedPercentages.value(id));
        // Only equal splits apply rates; a budget cap's overflow member is named inside the rate.
        if (inputs.mode == SplitMode::equal) {
            const auto rate = inputs.memberRates.constFind(id);
            if (rate != inputs.memberRates.cend()) setup.memberRates.insert(id, rate->toMap());
        }
    }
    if (inputs.roundingPolicy == RoundingPolicy::specificUser) setup.roundingUserId = inputs.roundingUserId;
    return setup;
}

std::optional<ExpenseSplitSetup> ExpenseSplitDraft::setupForEdit(const Expense& loaded,
                                                                 bool keepsStoredShares,
                                                                 const SplitPipelineInputs& inputs) {
    if (!loaded.splitSetup && keepsStoredShares) return std::nullopt;
    return setupOf(inputs);
}

QString ExpenseSplitDraft::fieldText(double number) {
    const double cents = number * 100.0;
    // The tolerance absorbs binary rounding: 0.29 * 100 falls just short of 29 yet still gives
    // "0.29". 33.333 is 0.3 cents off, so it keeps its digits.
    if (std::abs(cents - std::round(cents)) < 1e-6) return QString::number(number, 'f', 2);
    return QString::number(number, 'g', 15);
}

}  // namespace quorvel
