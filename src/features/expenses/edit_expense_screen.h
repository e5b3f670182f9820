#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/user.h"
#include "shared/services/app_services.h"
#include "shared/services/split_result.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QToolButton;

namespace quorvel {

class AppHeader;
class ExpenseFormWidget;
class ExpenseSplitEditorWidget;

// Changes or deletes a stored expense. Its splits load off the UI thread and preselect the split mode; saving
// writes the fields the user changed, replaces the splits when they changed and logs the edit in one batch,
// and deleting removes items, splits and the expense and logs it in one batch. Both close the form with the
// result true; a save that changed nothing writes nothing, not even the log line. The currency cannot be
// changed here, and the stored rounding policy is kept.
class EditExpenseScreen : public QWidget {
    Q_OBJECT
  public:
    // members: the group's members, in the opener's order; homeCurrency: the signed-in user's default
    // currency.
    EditExpenseScreen(AppServices services, QString groupId, Expense expense, std::vector<User> members,
                      QString homeCurrency, QWidget* parent = nullptr);
    ~EditExpenseScreen() override;

    AppHeader* header() const { return header_; }
    QToolButton* deleteButton() const { return delete_; }
    ExpenseFormWidget* form() const { return form_; }
    ExpenseSplitEditorWidget* splitEditor() const;
    bool isLoading() const { return loading_; }
    const Expense& expense() const { return expense_; }

    SplitResult currentSplitResult() const;
    QStringList involvedUserIds() const;

    // The refresh button and a date change run it; it never runs on its own when the form opens.
    void fetchBoERate();
    // What "Save changes" does.
    void save();
    // Asks first; a yes removes the expense with its splits and items.
    void deleteExpense();
    // Removes the expense without asking (the confirmed part of deleteExpense).
    void deleteExpenseConfirmed();

    void setRateTimeout(int milliseconds) { rateTimeoutMs_ = milliseconds; }

  signals:
    void splitsLoaded();
    void rateFetchFinished();
    // A save or a delete failed; the stored expense is as it was and the form stays open.
    void writeFailed(const QString& error);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void loadSplits();
    void finish();
    void showSnack(const QString& text);
    void refreshIcons();

    AppServices services_;
    QString groupId_;
    Expense expense_;
    // The splits as loaded: a save compares the new ones with them.
    std::vector<ExpenseSplit> loadedSplits_;
    // The split the form computed when it opened, before any change.
    std::optional<SplitResult> openedSplit_;
    QString homeCurrency_;
    bool loading_ = true;
    int rateTimeoutMs_;

    AppHeader* header_ = nullptr;
    QToolButton* delete_;
    ExpenseFormWidget* form_;
};

}  // namespace quorvel
