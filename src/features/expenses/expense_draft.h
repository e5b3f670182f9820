#pragma once

#include "features/expenses/expense_split_editor_model.h"
#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/group_activity.h"
#include "shared/models/recurrence_rule.h"
#include "shared/services/split_pipeline.h"
#include "shared/services/split_result.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// What the add and edit forms hold, as plain values, and what saving it stores: the expense, its splits (the
// split pipeline applied) and the activity line that reports it. The forms fill one in from their fields; the
// headless member program fills one in from its commands; both save through it, so they save alike.
struct ExpenseDraft {
    QString title;
    double amount = 0.0;
    QDateTime date;
    QString currencyCode;
    QString currencySymbol;
    QString homeCurrency;        // the user's: a new rate converts into it
    std::optional<double> rate;  // the rate the form would store (none for the home currency)
    QString rateText;            // the rate field as shown
    RecurrenceRule recurrence = RecurrenceRule::none;
    bool isPrivate = false;
    // The chosen category id; none chosen saves a new expense as "OTHER_MISC" and keeps an edited one's.
    QString category;
    QString actorId;  // who the log names; "" when nobody is signed in (the payer is named)

    // The split as the form shows it: what the pipeline is given (participants, mode, payer, rounding,
    // typed figures, rates) and what it makes of it now.
    SplitPipelineInputs splitInputs;
    SplitResult split = SplitResult::valid({});

    // The split the form's member section shows.
    void takeSplit(const ExpenseSplitEditorModel& model);
    // The split pipeline's split of these inputs, for a caller without a member section.
    void takeSplit(SplitPipelineInputs inputs);

    // The edit form as it opens on a stored expense: its fields (category included), its currency (rate
    // included) and nothing of
    // its split yet.
    static ExpenseDraft opening(const Expense& stored, const QString& homeCurrency);

    // What a save stores, or why it cannot: a split the form cannot store leaves error set and the rest
    // empty.
    struct Save {
        std::optional<QString> error;
        Expense expense;
        std::vector<ExpenseSplit> splits;
        GroupActivity activity;
    };
    // A new expense of the group: the title trimmed, the chosen category, the next due date of a recurring
    // one from its date, the split's setup stored with it; logged as '"Title" · £12.50'.
    Save added(const QString& groupId) const;
    // The stored expense as edited. The stored shares stay when the split the form shows is the one it opened
    // with (openedSplit), so that a new title does not re-split an expense; a rate field left as it opened
    // keeps the stored rate to its last digit; logged as 'Edited "Title"'.
    Save edited(const QString& groupId, const Expense& loaded, const std::vector<ExpenseSplit>& loadedSplits,
                const std::optional<SplitResult>& openedSplit) const;

  private:
    QString actorOr(const QString& payer) const { return actorId.isEmpty() ? payer : actorId; }
};

}  // namespace quorvel
