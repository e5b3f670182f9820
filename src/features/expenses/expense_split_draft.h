#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/expense_split_setup.h"
#include "shared/models/member_rate.h"
#include "shared/services/split_pipeline.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The split of an expense as the forms hold it: what is stored with the expense when it is saved, and what
// the edit form starts from when it is opened again. An expense that records its split reopens exactly as
// saved (mode, participants, typed amounts or percentages, the rates that shaped it, the rounding member),
// so changing only its total re-splits it by the saved mode. One saved before splits were recorded is
// reopened by inference from its shares. Shared by the window and the headless member program.
class ExpenseSplitDraft {
  public:
    // What the edit form shows when it opens.
    struct Reopened {
        SplitMode mode = SplitMode::equal;
        QStringList participants;
        // Texts for the custom-amount and percentage fields, by member.
        QHash<QString, QString> amountTexts;
        QHash<QString, QString> percentTexts;
        std::optional<QString> roundingUserId;
        // The rates the split uses: the saved ones, or the group's for an expense without a saved split.
        MemberRateMap memberRates;
        // Whether the expense recorded its split (false: inferred).
        bool saved = false;
    };

    // The split the edit form opens with. Without a saved setup: every member with a split is ticked in
    // split order, members with a row (memberIds) get their share in the custom-amount field, and the mode
    // is "Equal" when the payer's share is at least 0.005, else "Equal except payer".
    static Reopened reopen(const Expense& expense, const std::vector<ExpenseSplit>& splits,
                           const MemberRateMap& groupRates, const QStringList& memberIds);

    // The setup stored with a split made from these inputs: the participants in order, the typed amounts in
    // mode customAmount, the percentages in mode percentage, the participants' rates in mode equal, and the
    // rounding member under policy specificUser.
    static ExpenseSplitSetup setupOf(const SplitPipelineInputs& inputs);

    // The setup an edit stores. An expense that recorded no split and keeps its stored shares stays without
    // one: the inferred split need not be the one those shares came from.
    static std::optional<ExpenseSplitSetup> setupForEdit(const Expense& loaded, bool keepsStoredShares,
                                                         const SplitPipelineInputs& inputs);

    // A stored amount or percentage as the field shows it: two decimals when it has no more.
    static QString fieldText(double number);
};

}  // namespace quorvel
