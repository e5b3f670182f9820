/*
 * Keeps ticks and typed texts, turns them into inputs for the split pipeline, and turns the
 * resulting split into the labels, captions and allocation line of a form. Typed figures stay as
 * text and are parsed again on each read, so no figure derived from them is stored. The selection
 * decides who counts: a text typed for an unticked member is kept but left out of sums, auto-fill
 * and pipeline inputs. Nothing here announces a change; the caller fetches currentSplitResult and
 * passes that one result to shareLabel and budgetCaption for each member.
 */
#include "features/expenses/expense_split_editor_model.h"

#include "shared/models/money.h"
#include "shared/services/split_pipeline.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kCapBinds = 0.02;  // a budget cap binds within this

}  // namespace

QString ExpenseSplitEditorModel::memberLabel(const User& user) {
    if (user.displayName && !user.displayName->isEmpty()) return *user.displayName;
    return user.email;
}

QString ExpenseSplitEditorModel::money(const QString& symbol, double amount) {
    return Money::text(symbol, amount);
}

// Labels are computed from members_ because the parameter has been moved from by then. The
// selection is left alone, so ids that are no longer listed stay ticked until the selection itself
// is changed.
void ExpenseSplitEditorModel::setMembers(std::vector<User> members) {
    members_ = std::move(members);
    labels_ = User::distinctNames(members_);
    for (const User& user : members_) {
        if (!amountTexts_.contains(user.id)) amountTexts_.insert(user.id, QString());
        if (!percentTexts_.contains(user.id)) percentTexts_.insert(user.id, QString());
    }
}

// Null is an ordinary answer, since a ticked user need not be listed. The pointer leads into
// members_ and holds only until the next setMembers.
const User* ExpenseSplitEditorModel::member(const QString& userId) const {
    for (const User& user : members_) {
        if (user.id == userId) return &user;
    }
    return nullptr;
}

void ExpenseSplitEditorModel::setTicked(const QString& userId, bool ticked) {
    // Also keeps an id from being appended twice in the edit form; budgetCaption divides by the
    // length of the selection, so a duplicate would skew its figures.
    if (ticked == isTicked(userId)) return;
    if (!ticked) {
        selection_.removeAll(userId);
        return;
    }
    if (kind_ == Kind::edit) {
        selection_.append(userId);
        return;
    }
    // Member order: rebuild the list from the members, keeping ticked users without a row at the end.
    QStringList ordered;
    // With members 1, 2, 3 and a selection of 3, 9, ticking 1 gives 1, 3, 9: this loop places 1
    // and 3, the next one brings back 9.
    for (const User& user : members_) {
        if (user.id == userId || selection_.contains(user.id)) ordered.append(user.id);
    }
    for (const QString& id : selection_) {
        if (!ordered.contains(id)) ordered.append(id);
    }
    if (!ordered.contains(userId)) ordered.append(userId);
    selection_ = ordered;
}

void ExpenseSplitEditorModel::setSelection(const QStringList& userIds) {
    selection_.clear();
    for (const QString& id : userIds) {
        if (!selection_.contains(id)) selection_.append(id);
    }
}

void ExpenseSplitEditorModel::setAllTicked(bool ticked) {
    if (!ticked) {
        selection_.clear();
        return;
    }
    for (const User& user : members_) setTicked(user.id, true);
}

bool ExpenseSplitEditorModel::allTicked() const {
    if (members_.empty()) return false;
    return std::all_of(members_.begin(), members_.end(),
                       [this](const User& user) { return isTicked(user.id); });
}

void ExpenseSplitEditorModel::clearTypedFields() {
    for (auto it = amountTexts_.begin(); it != amountTexts_.end(); ++it) it->clear();
    for (auto it = percentTexts_.begin(); it != percentTexts_.end(); ++it) it->clear();
}

double ExpenseSplitEditorModel::total() const { return SplitPipeline::parseTypedNumber(totalText_); }

void ExpenseSplitEditorModel::setSymbols(const QString& shareSymbol, const QString& budgetSymbol) {
    shareSymbol_ = shareSymbol;
    budgetSymbol_ = budgetSymbol;
}

// Reopened texts are laid over the present ones, so a text for an id the draft does not mention
// stays. Payer, total, rounding policy and budget use are not touched and have to be set
// separately.
void ExpenseSplitEditorModel::applyReopened(const ExpenseSplitDraft::Reopened& reopened) {
    mode_ = reopened.mode;
    rates_ = reopened.memberRates;
    roundingUserId_ = reopened.roundingUserId;
    for (auto it = reopened.amountTexts.cbegin(); it != reopened.amountTexts.cend(); ++it)
        amountTexts_[it.key()] = it.value();
    for (auto it = reopened.percentTexts.cbegin(); it != reopened.percentTexts.cend(); ++it)
        percentTexts_[it.key()] = it.value();
    setSelection(reopened.participants);
}

SplitResult ExpenseSplitEditorModel::currentSplitResult() const {
    // Refused texts are looked for first because pipelineInputs reduces each text to a bare
    // double, and the message explaining the refusal would be lost.
    if (const std::optional<QString> refused = refusedField()) return SplitResult::invalid(*refused);
    return SplitPipeline::currentSplit(pipelineInputs());
}

// Only fields of the current mode can block the split: a bad percentage does not matter while
// amounts are in use. Walking the members instead of the selection makes the first message follow
// row order, even when the edit form was ticked in another order.
std::optional<QString> ExpenseSplitEditorModel::refusedField() const {
    const bool amounts = mode_ == SplitMode::customAmount;
    if (!amounts && mode_ != SplitMode::percentage) return std::nullopt;
    const QHash<QString, QString>& texts = amounts ? amountTexts_ : percentTexts_;
    const NumberKind kind = amounts ? NumberKind::amount : NumberKind::percentage;
    for (const User& member : members_) {
        if (!selection_.contains(member.id)) continue;
        const TypedNumber typed = TypedNumber::parse(texts.value(member.id), kind);
        if (typed.isInvalid()) return label(member.id) + QStringLiteral(": ") + typed.message;
    }
    return std::nullopt;
}

SplitPipelineInputs ExpenseSplitEditorModel::pipelineInputs() const {
    SplitPipelineInputs inputs;
    inputs.total = total();
    inputs.mode = mode_;
    inputs.participants = selection_;
    inputs.payer = payer_;
    inputs.roundingPolicy = rounding_;
    inputs.roundingUserId = roundingUserId_;
    for (const QString& id : selection_) {
        inputs.typedAmounts.insert(id, SplitPipeline::parseTypedNumber(amountTexts_.value(id)));
        inputs.typedPercentages.insert(
            id, SplitPipeline::parseTypedNumber(percentTexts_.value(id), NumberKind::percentage));
    }
    inputs.memberRates = rates_;
    inputs.budgetUsed = budgetUsed_;
    return inputs;
}

// A cap of 50 with 62 already used gives 0, not -12. No value means there is no cap, which callers
// must keep apart from a cap with nothing left.
std::optional<double> ExpenseSplitEditorModel::remainingBudget(const QString& userId) const {
    const auto rate = rates_.constFind(userId);
    if (rate == rates_.cend() || rate->type != MemberRateType::budgetCap) return std::nullopt;
    return std::max(0.0, rate->value - budgetUsed_.value(userId, 0.0));
}

std::optional<ExpenseSplitEditorModel::ShareLabel> ExpenseSplitEditorModel::shareLabel(
    const QString& userId, const SplitResult& split) const {
    // The negated test turns away a total that is not a number along with zero and negative ones.
    if (!split.isValid() || !(total() > 0)) return std::nullopt;
    const double share = split.splits().value(userId, 0.0);
    const bool ticked = isTicked(userId);
    if (!ticked && !(share > Money::kZero)) return std::nullopt;

    ShareLabel label;
    label.text = money(shareSymbol_, share);
    if (!ticked) {
        label.text += QStringLiteral(" overflow");
        label.overflow = true;
        label.orange = true;
        return label;
    }
    // With 20.00 remaining, a share of 20.01 still counts as sitting on the cap, so a cent of
    // rounding does not hide the highlight.
    if (const std::optional<double> remaining = remainingBudget(userId);
        remaining && std::abs(share - *remaining) < kCapBinds) {
        label.orange = true;
        label.bold = true;
    }
    return label;
}

std::optional<QString> ExpenseSplitEditorModel::badge(const QString& userId) const {
    if (mode_ != SplitMode::equal) return std::nullopt;
    const auto rate = rates_.constFind(userId);
    if (rate == rates_.cend() || rate->type == MemberRateType::budgetCap) return std::nullopt;
    return rate->badge();
}

std::optional<QString> ExpenseSplitEditorModel::budgetCaption(const QString& userId,
                                                              const SplitResult& split) const {
    if (mode_ != SplitMode::equal) return std::nullopt;
    const std::optional<double> remaining = remainingBudget(userId);
    if (!remaining) return std::nullopt;

    const bool ticked = isTicked(userId);
    const double amount = total();
    const double share = ticked && split.isValid() && amount > 0 ? split.splits().value(userId, 0.0) : 0.0;
    // The even share without any rates, against which the cap is measured. 90 among three gives
    // 30; with 20 remaining and a share of 20, the caption reports 10 redistributed. Had the share
    // come out as 30, the cap was not applied and the later branch says so. An empty selection
    // must not reach the division.
    const double plain = selection_.isEmpty() ? 0.0 : amount / static_cast<double>(selection_.size());
    const QString head =
        QStringLiteral("Budget cap · ") + money(budgetSymbol_, *remaining) + QStringLiteral(" remaining");
    if (std::abs(share - *remaining) < kCapBinds) {
        return head + QStringLiteral(" · ") + money(budgetSymbol_, plain - *remaining) +
               QStringLiteral(" redistributed");
    }
    if (*remaining < plain && ticked && amount > 0) {
        return head + QStringLiteral(" · exceeds cap (no other members to absorb)");
    }
    return head;
}

double ExpenseSplitEditorModel::typedSum(const QHash<QString, QString>& texts, NumberKind kind) const {
    double sum = 0.0;
    for (const QString& id : selection_) sum += SplitPipeline::parseTypedNumber(texts.value(id), kind);
    return sum;
}

std::optional<ExpenseSplitEditorModel::Allocation> ExpenseSplitEditorModel::allocation() const {
    const bool amounts = mode_ == SplitMode::customAmount;
    if (!amounts && mode_ != SplitMode::percentage) return std::nullopt;
    // A total of 100 with 30 and 45.5 typed leaves 24.5; percentages of 60 and 45 leave -5, shown
    // as 5.00% over-allocated.
    const double left = amounts ? total() - typedSum(amountTexts_, NumberKind::amount)
                                : 100.0 - typedSum(percentTexts_, NumberKind::percentage);

    Allocation status;
    // Near-zero is tested before the sign, so that a trace of floating-point error in the sum does
    // not read as a remainder.
    if (Money::isZero(left)) {
        status.state = Allocation::State::full;
        status.text = QStringLiteral("Fully allocated");
    } else if (left < -Money::kZero) {
        status.state = Allocation::State::over;
        status.text = amounts ? money(shareSymbol_, std::abs(left)) + QStringLiteral(" over-allocated")
                              : QString::number(std::abs(left), 'f', 2) + QStringLiteral("% over-allocated");
    } else {
        status.state = Allocation::State::left;
        status.text = amounts ? money(shareSymbol_, left) + QStringLiteral(" left to allocate")
                              : QString::number(left, 'f', 2) + QStringLiteral("% left to allocate");
    }
    return status;
}

// A whole of 100 with 30, 45.5 and one blank field writes 24.50 into the blank one. Once written,
// that field is no longer empty, so a repeated call returns false; callers can therefore run this
// on each focus change without reporting the same change again.
bool ExpenseSplitEditorModel::fillLastEmpty(QHash<QString, QString>& texts, double whole, NumberKind kind) {
    QString empty;
    int emptyCount = 0;
    double others = 0.0;
    for (const QString& id : selection_) {
        const QString text = texts.value(id);
        if (text.trimmed().isEmpty()) {
            ++emptyCount;
            empty = id;
        } else {
            const TypedNumber typed = TypedNumber::parse(text, kind);
            if (typed.isInvalid())
                return false;  // a refused figure is the user's to mend, not ours to fill around
            others += typed.value;
        }
    }
    if (emptyCount != 1) return false;
    const double left = whole - others;
    // A remainder of zero is accepted and written as 0.00. The negated test stops a value that is
    // not a number as well as a negative one.
    if (!(left >= 0)) return false;
    texts[empty] = QString::number(left, 'f', 2);
    return true;
}

bool ExpenseSplitEditorModel::autoDistributeIfOneLeft() {
    if (mode_ != SplitMode::customAmount) return false;
    return fillLastEmpty(amountTexts_, total(), NumberKind::amount);
}

bool ExpenseSplitEditorModel::autoDistributeIfOneLeftPct() {
    if (mode_ != SplitMode::percentage) return false;
    return fillLastEmpty(percentTexts_, 100.0, NumberKind::percentage);
}

}  // namespace quorvel
