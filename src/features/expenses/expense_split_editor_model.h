#pragma once

#include "features/expenses/expense_split_draft.h"
#include "shared/models/member_rate.h"
#include "shared/models/rounding_policy.h"
#include "shared/models/split_mode.h"
#include "shared/models/typed_number.h"
#include "shared/models/user.h"
#include "shared/services/split_result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The state behind the member section of the expense forms: who takes part, what was typed per member, and
// every figure shown beside a member, all derived from the split pipeline on each read. The add form keeps
// its selection in member order; the edit form in the order members were ticked (and may tick users who have
// no row). No widgets here, so the rules can be read and checked on their own.
class ExpenseSplitEditorModel {
  public:
    enum class Kind { add, edit };

    // Shown beside a member: his share in the expense currency.
    struct ShareLabel {
        QString text;
        bool overflow = false;  // not ticked: the share reached him as budget overflow (italics)
        bool orange = false;
        bool bold = false;
    };

    // How much of the total (or of 100 %) is still unallocated.
    struct Allocation {
        enum class State { full, over, left } state = State::full;
        QString text;
    };

    explicit ExpenseSplitEditorModel(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }

    // A member is labelled with his display name, or his e-mail address when he has none.
    static QString memberLabel(const User& user);
    // The label of a listed member as the form shows it: his name, told apart from namesakes among the
    // members (User::distinctNames).
    QString label(const QString& userId) const { return labels_.value(userId); }
    static QString money(const QString& symbol, double amount);

    // Members and their typed fields. Texts typed for members who stay are kept.
    void setMembers(std::vector<User> members);
    const std::vector<User>& members() const { return members_; }
    const User* member(const QString& userId) const;

    bool isTicked(const QString& userId) const { return selection_.contains(userId); }
    // Add form: the selection follows member order. Edit form: ticking appends, unticking removes.
    void setTicked(const QString& userId, bool ticked);
    // Ticks exactly these ids, in this order (users without a row may be among them).
    void setSelection(const QStringList& userIds);
    void setAllTicked(bool ticked);
    // Every listed member is ticked (false without members).
    bool allTicked() const;
    // The participants of the split, in selection order.
    QStringList involvedUserIds() const { return selection_; }

    QString amountText(const QString& userId) const { return amountTexts_.value(userId); }
    QString percentText(const QString& userId) const { return percentTexts_.value(userId); }
    void setAmountText(const QString& userId, const QString& text) { amountTexts_[userId] = text; }
    void setPercentText(const QString& userId, const QString& text) { percentTexts_[userId] = text; }
    // Empties every custom-amount and percentage field; ticks, mode and payer stay.
    void clearTypedFields();

    void setTotalText(const QString& text) { totalText_ = text; }
    QString totalText() const { return totalText_; }
    // The typed expense amount, 0 when empty or not a number.
    double total() const;
    void setMode(SplitMode mode) { mode_ = mode; }
    SplitMode mode() const { return mode_; }
    void setPayer(const QString& payer) { payer_ = payer; }
    const QString& payer() const { return payer_; }
    void setRoundingPolicy(RoundingPolicy policy) { rounding_ = policy; }
    RoundingPolicy roundingPolicy() const { return rounding_; }
    void setRoundingUserId(std::optional<QString> userId) { roundingUserId_ = std::move(userId); }
    void setMemberRates(MemberRateMap rates) { rates_ = std::move(rates); }
    const MemberRateMap& memberRates() const { return rates_; }
    void setBudgetUsed(QHash<QString, double> used) { budgetUsed_ = std::move(used); }
    const QHash<QString, double>& budgetUsed() const { return budgetUsed_; }
    // The expense currency's symbol (shares) and the home currency's symbol (budgets).
    void setSymbols(const QString& shareSymbol, const QString& budgetSymbol);
    const QString& shareSymbol() const { return shareSymbol_; }

    // Takes over a reopened split: mode, rates, typed fields, rounding member and the ticks, in its order.
    void applyReopened(const ExpenseSplitDraft::Reopened& reopened);

    // What the split pipeline gets from the form's state now.
    SplitPipelineInputs pipelineInputs() const;
    // The split as it would be saved now, computed afresh.
    SplitResult currentSplitResult() const;

    // Members the split gives a share to who are not ticked: they receive a budget overflow.
    std::optional<ShareLabel> shareLabel(const QString& userId, const SplitResult& split) const;
    // The rate's badge beside the label in mode equal, for a rate that is not a budget cap.
    std::optional<QString> badge(const QString& userId) const;
    // The caption of a budget-capped member in mode equal.
    std::optional<QString> budgetCaption(const QString& userId, const SplitResult& split) const;
    // The line under the section; only in the custom-amount and percentage modes.
    std::optional<Allocation> allocation() const;
    // What is left of the member's budget, never below 0; none without a budget cap.
    std::optional<double> remainingBudget(const QString& userId) const;

    // With exactly one ticked member's field empty, fills it with what is left (when not negative). True
    // when a field was written. Each does nothing outside its own mode.
    bool autoDistributeIfOneLeft();
    bool autoDistributeIfOneLeftPct();

  private:
    bool fillLastEmpty(QHash<QString, QString>& texts, double whole, NumberKind kind);
    double typedSum(const QHash<QString, QString>& texts, NumberKind kind) const;
    // Why the first ticked member's field of the current mode is refused, as the error line says it.
    std::optional<QString> refusedField() const;

    Kind kind_;
    std::vector<User> members_;
    QHash<QString, QString> labels_;
    QStringList selection_;
    QHash<QString, QString> amountTexts_;
    QHash<QString, QString> percentTexts_;
    QString totalText_;
    SplitMode mode_ = SplitMode::equal;
    QString payer_;
    RoundingPolicy rounding_ = RoundingPolicy::payer;
    std::optional<QString> roundingUserId_;
    MemberRateMap rates_;
    QHash<QString, double> budgetUsed_;
    QString shareSymbol_ = QStringLiteral("£");
    QString budgetSymbol_ = QStringLiteral("£");
};

}  // namespace quorvel
