/*
 * Holds what an expense form contains and turns it into a finished write: the expense, its splits
 * and the activity line. For a stored expense, opening fills the draft; takeSplit then sets the
 * split inputs and the split computed from them, and must run again whenever they change. At the
 * end, added or edited builds a Save. Neither writes anything; a split that cannot be saved comes
 * back as an error text in the Save, which callers must check before using the rest.
 */
#include "features/expenses/expense_draft.h"

#include "features/expenses/expense_form_fields.h"
#include "features/expenses/expense_split_draft.h"
#include "shared/models/currency.h"
#include "shared/models/money.h"
#include "shared/models/recurrence_dates.h"

#include <utility>

namespace quorvel {

namespace {

// Makes one entry per member of the computed split, all under the same expense id.
std::vector<ExpenseSplit> splitsOf(const SplitResult& split, const QString& expenseId) {
    std::vector<ExpenseSplit> splits;
    for (const auto& [userId, share] : split.splits()) {
        ExpenseSplit entry;
        entry.expenseItemId = expenseId;
        entry.userId = userId;
        entry.shareAmount = share;
        splits.push_back(entry);
    }
    return splits;
}

}  // namespace

void ExpenseDraft::takeSplit(const ExpenseSplitEditorModel& model) {
    splitInputs = model.pipelineInputs();
    split = model.currentSplitResult();
}

void ExpenseDraft::takeSplit(SplitPipelineInputs inputs) {
    // The inputs are stored first and the split is computed from the stored copy, because the
    // parameter is empty after the move. Both fields have to change together: a save takes payer
    // and participants from one and shares from the other.
    splitInputs = std::move(inputs);
    split = SplitPipeline::currentSplit(splitInputs);
}

ExpenseDraft ExpenseDraft::opening(const Expense& stored, const QString& homeCurrency) {
    ExpenseDraft draft;
    draft.title = stored.title;
    draft.amount = stored.totalAmount;
    draft.date = stored.expenseDate;
    draft.currencyCode = stored.currencyCode;
    draft.currencySymbol = currencyFromCodeOrDefault(stored.currencyCode).symbol;
    draft.homeCurrency = homeCurrency;
    // A rate counts only for a foreign expense; in the home currency the field stays empty even if
    // a rate is stored.
    draft.rate = stored.currencyCode != homeCurrency ? stored.exchangeRate : std::nullopt;
    if (stored.exchangeRate) draft.rateText = ExpenseFormFields::formatRate(*stored.exchangeRate);
    draft.recurrence = stored.recurrence;
    draft.isPrivate = stored.isPrivate;
    draft.category = stored.category;
    // Only total, payer and rounding policy are known here. Participants and the split itself come
    // with takeSplit, which has to run before edited can accept the draft.
    draft.splitInputs.total = stored.totalAmount;
    draft.splitInputs.payer = stored.paidBy;
    draft.splitInputs.roundingPolicy = stored.roundingPolicy;
    return draft;
}

ExpenseDraft::Save ExpenseDraft::added(const QString& groupId) const {
    Save save;
    if (!split.isValid()) {
        save.error = split.error().value_or(QStringLiteral("Invalid split"));
        return save;
    }
    Expense& expense = save.expense;
    expense.houseId = groupId;
    expense.title = title.trimmed();
    expense.totalAmount = amount;
    expense.paidBy = splitInputs.payer;
    expense.expenseDate = date;
    expense.roundingPolicy = splitInputs.roundingPolicy;
    expense.currencyCode = currencyCode;
    expense.exchangeRate = rate;
    // Named so that other members convert on from this user's home currency.
    expense.exchangeRateCurrency = homeCurrency;
    expense.category = category.isEmpty() ? QStringLiteral("OTHER_MISC") : category;
    expense.recurrence = recurrence;
    expense.nextDueDate = recurrenceNextDate(recurrence, date);
    expense.isPrivate = isPrivate;
    expense.splitSetup = ExpenseSplitDraft::setupOf(splitInputs);
    // A new expense has no id at this point, so its splits carry an empty one. The detail page
    // finds whole-expense splits by the expense's id, so they need the real id once it is known.
    save.splits = splitsOf(split, QString());

    GroupActivity& activity = save.activity;
    activity.type = ActivityType::expenseAdded;
    // Stored plain: other programs read the line; the log isolates amounts when it shows them.
    activity.actorId = actorOr(expense.paidBy);
    activity.description = QLatin1Char('"') + expense.title + QStringLiteral("\" · ") +
                           Money::storedText(currencySymbol, amount);
    activity.isPrivate = expense.isPrivate;
    return save;
}

ExpenseDraft::Save ExpenseDraft::edited(const QString& groupId, const Expense& loaded,
                                        const std::vector<ExpenseSplit>& loadedSplits,
                                        const std::optional<SplitResult>& openedSplit) const {
    Save save;
    if (splitInputs.participants.isEmpty()) {
        save.error = QStringLiteral("At least one member must be included");
        return save;
    }
    if (!split.isValid()) {
        save.error = split.error().value_or(QStringLiteral("Split error"));
        return save;
    }
    Expense& changed = save.expense;
    // Starting from the loaded expense keeps what this function does not set, such as the id, the
    // currency and the rounding policy.
    changed = loaded;
    changed.houseId = groupId;
    changed.title = title;
    changed.totalAmount = amount;
    changed.paidBy = splitInputs.payer;
    changed.expenseDate = date;
    changed.exchangeRate = rate;
    // The field shows the rate rounded: left as shown, the stored rate is kept to its last digit.
    if (loaded.exchangeRate && currencyCode != homeCurrency &&
        rateText.trimmed() == ExpenseFormFields::formatRate(*loaded.exchangeRate)) {
        changed.exchangeRate = loaded.exchangeRate;
    }
    // A rate left as it was keeps the currency it converts into; a new one converts into this user's.
    if (changed.exchangeRate != loaded.exchangeRate) changed.exchangeRateCurrency = homeCurrency;
    changed.recurrence = recurrence;
    // Ending the recurrence clears the due date and a new rule counts again from the expense date.
    // An unchanged rule keeps the stored due date, so a plain edit does not move the schedule.
    if (changed.recurrence == RecurrenceRule::none) {
        changed.nextDueDate.reset();
    } else if (changed.recurrence != loaded.recurrence) {
        changed.nextDueDate = recurrenceNextDate(changed.recurrence, changed.expenseDate);
    }
    changed.isPrivate = isPrivate;
    // An empty category keeps the loaded one, whereas a new expense falls back to "OTHER_MISC".
    if (!category.isEmpty()) changed.category = category;

    // Without an opened split there is nothing to compare with, so the shares count as changed and
    // are written from the draft.
    const bool keepsStoredShares = openedSplit && split == *openedSplit;
    changed.splitSetup = ExpenseSplitDraft::setupForEdit(loaded, keepsStoredShares, splitInputs);
    // Nothing that shapes the split changed: the stored shares stay, also those the form reopens as an equal
    // split (custom amounts, percentages).
    save.splits = keepsStoredShares ? loadedSplits : splitsOf(split, loaded.id);

    GroupActivity& activity = save.activity;
    activity.type = ActivityType::expenseEdited;
    activity.actorId = actorOr(loaded.paidBy);
    activity.description = QStringLiteral("Edited \"") + changed.title + QLatin1Char('"');
    activity.expenseId = loaded.id;
    activity.isPrivate = loaded.isPrivate;
    return save;
}

}  // namespace quorvel
