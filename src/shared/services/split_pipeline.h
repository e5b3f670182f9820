#pragma once

#include "shared/models/typed_number.h"

#include "shared/models/expense_split.h"
#include "shared/models/member_rate.h"
#include "shared/models/rounding_policy.h"
#include "shared/models/split_mode.h"
#include "shared/services/share_map.h"
#include "shared/services/split_result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// What an expense form knows when it needs its current split.
struct SplitPipelineInputs {
    double total = 0.0;
    SplitMode mode = SplitMode::equal;
    QStringList participants;  // the ticked members, in the form's selection order
    QString payer;
    RoundingPolicy roundingPolicy = RoundingPolicy::payer;
    // Under policy specificUser, who takes the leftover cents; without one the payer does.
    std::optional<QString> roundingUserId;
    QHash<QString, double> typedAmounts;      // custom amounts; a member without one counts 0
    QHash<QString, double> typedPercentages;  // percentages; a member without one counts 0
    MemberRateMap memberRates;                // the group's rates by member
    QHash<QString, double> budgetUsed;        // what each budget-capped member has already been charged
};

// The split both expense forms show and save: the calculator operation chosen by the split mode and the
// member rates, followed by the budget caps for equal splits. Stateless; computed afresh on every call.
class SplitPipeline {
  public:
    static SplitResult currentSplit(const SplitPipelineInputs& inputs);

    // Lowers every budget-capped participant's share to what is left of his budget and hands the overflow to
    // his named overflow member, or in equal parts to the participants without a budget cap. Participants are
    // visited in order and each sees the changes made for those before him. Shares are not rounded again.
    static ShareMap applyBudgetCaps(const ShareMap& shares, const QStringList& participants,
                                    const MemberRateMap& memberRates,
                                    const QHash<QString, double>& budgetUsed);

    // What each member with a budget cap has already been charged: the sum of his shares over the group's
    // splits, unconverted. The edit form leaves out the splits of the expense being edited.
    static QHash<QString, double> budgetUsed(const MemberRateMap& memberRates,
                                             const std::vector<ExpenseSplit>& groupSplits,
                                             const std::optional<QString>& editedExpenseId = std::nullopt);

    // A typed amount or percentage: the text as a number, 0 when empty or refused (see TypedNumber).
    static double parseTypedNumber(const QString& text, NumberKind kind = NumberKind::amount);

  private:
    // Whom the calculator hands the leftover cents as "payer" (equalExceptPayer always uses the payer).
    static QString roundingTarget(const SplitPipelineInputs& inputs);
    static SplitResult splitEqualWithRates(const SplitPipelineInputs& inputs);
    static ShareMap typedValues(const QStringList& participants, const QHash<QString, double>& typed);
};

}  // namespace quorvel
