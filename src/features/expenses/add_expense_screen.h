#pragma once

#include "shared/models/group_type.h"
#include "shared/services/app_services.h"
#include "shared/services/split_result.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QStackedWidget;

namespace quorvel {

class AppHeader;
class ExpenseFormWidget;
class ExpenseSplitEditorWidget;
class LoadStateStack;

// The form on which a member records a new expense of a group. Loads the group's members (with their split
// exclusions, rates and used budgets) off the UI thread, looks up the exchange rate of a foreign currency,
// and saves the expense, its splits and the activity entry in one batch; then closes with the result true.
class AddExpenseScreen : public QWidget {
    Q_OBJECT
  public:
    // currencies: the group's offered currencies, the first preselected; groupRates: the group's fixed rates
    // into homeCurrency, the signed-in user's default currency.
    AddExpenseScreen(AppServices services, QString groupId, GroupType groupType, QString groupName,
                     QStringList currencies, QMap<QString, double> groupRates, QString homeCurrency,
                     QWidget* parent = nullptr);
    ~AddExpenseScreen() override;

    AppHeader* header() const { return header_; }
    ExpenseFormWidget* form() const { return form_; }
    ExpenseSplitEditorWidget* splitEditor() const;
    bool isLoading() const;

    // The split "Save" would store now.
    SplitResult currentSplitResult() const;
    QStringList involvedUserIds() const;

    // forceLiveRate: ask the rate service even when the group has a rate for the currency.
    void fetchBoERate(bool forceLiveRate = false);
    // What "Save" does; nothing is written for an empty title or an amount that is not above 0.
    void saveExpense();

    // How long a rate look-up may take before the form stops waiting (tests shorten it).
    void setRateTimeout(int milliseconds) { rateTimeoutMs_ = milliseconds; }

  signals:
    // The members arrived and the form shows.
    void membersLoaded();
    // A rate look-up ended (with or without a rate).
    void rateFetchFinished();
    // A save failed; the form stays open with everything typed.
    void saveFailed(const QString& error);

  private:
    void loadGroupMembers();
    void showSnack(const QString& text);

    AppServices services_;
    QString groupId_;
    GroupType groupType_;
    QMap<QString, double> groupRates_;
    QString homeCurrency_;
    int rateTimeoutMs_;

    AppHeader* header_;
    LoadStateStack* body_;
    ExpenseFormWidget* form_;
    QWidget* formPage_ = nullptr;
};

}  // namespace quorvel
