#pragma once

#include "features/groups/detail/group_detail_loader.h"
#include "features/groups/detail/group_expense_search.h"
#include "shared/models/group_type.h"
#include "shared/services/app_services.h"
#include "shared/store/document_database.h"

#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QThreadPool;
class QVBoxLayout;

namespace quorvel {

class AppHeader;
class GroupDetailExpenseList;
class GroupExpenseSearchBar;
class GroupDetailMenuWidget;
class LoadStateStack;
class PaymentList;

// One group's page: its expenses with three totals and the total paid by each member, every member's balance,
// the suggested settlements with "Pay", the payments and the recent activity, all from one load made off the
// UI thread. Private expenses follow the group's visibility rules. Closes with Navigator::pop(changed).
class GroupDetailScreen : public QWidget {
    Q_OBJECT
  public:
    enum class Content { loading, error, noData, page };

    GroupDetailScreen(AppServices services, QString groupId, QString groupName, GroupType type, bool archived,
                      QWidget* parent = nullptr);
    ~GroupDetailScreen() override;

    // The pool the page's reads and writes run on, apart from Qt's shared pool.
    static QThreadPool* workerPool();

    // Loading until every section of a finished load is built; the top of the page shows before that.
    Content content() const;
    // The last finished load as the page shows it; none before the first load ends or after a failure.
    const GroupDetailView* view() const { return view_.get(); }
    AppHeader* header() const { return header_; }
    // The header's menu: members, PDF export, archive / unarchive / delete.
    GroupDetailMenuWidget* menu() const { return menu_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QFrame* archivedBand() const { return archivedBand_; }
    QScrollArea* pageArea() const { return pageArea_; }
    QPushButton* allChip() const { return allChip_; }
    QPushButton* myExpensesChip() const { return myExpensesChip_; }
    QPushButton* mineChip() const { return mineChip_; }
    QPushButton* allSettlementsChip() const { return allSettlementsChip_; }
    QPushButton* addButton() const { return addButton_; }
    GroupDetailExpenseList* expenseList() const { return expenseList_; }
    GroupExpenseSearchBar* searchBar() const { return searchBar_; }
    PaymentList* paymentList() const { return paymentList_; }
    bool myExpensesOnly() const { return myExpensesOnly_; }
    bool mySettlementsOnly() const { return mySettlementsOnly_; }
    // Whether stored data changed while the page was open (handed to the opener on close).
    bool changed() const { return changed_; }

    // The "Pay" action of a settlement tile: asks, records the payment, reloads and logs the activity.
    void recordPayment(const Settlement& settlement);
    // The payment list's delete action.
    void deletePayment(const Payment& payment);
    // Closes the page, handing back whether data changed.
    void close();

    // `_loadData` and `_loadDataFresh`: the page shows its progress indicator until the new load ends.
    void loadData(Source paymentSource = Source::ServerWithCacheFallback);
    void loadDataFresh() { loadData(Source::ServerOnly); }

  signals:
    // A load finished (successfully or not) and the page shows its result.
    void loaded();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Entry points to the expense screens. Each does nothing, and its control is not offered, until the flag
    // that follows it is set where the screen is wired in.
    void openAddExpense();
    bool addExpenseWired_ = true;
    void openExpenseDetail(const Expense& expense);
    bool expenseDetailWired_ = true;
    void openEditExpense(const Expense& expense);
    bool editExpenseWired_ = true;

    void buildLayout();
    QWidget* buildPage();
    void buildPageRest();
    void ensurePageTop();
    void ensurePage();
    void keepAddButtonLast();
    void showFailure(const QString& text);
    void refreshExpenses();
    void refreshSettlements();
    void rebuildSections();
    void refreshTotals();
    void applySearch();
    void refreshPaidBy();
    void refreshBalances();
    void refreshPayments();
    void refreshActivities(size_t from, size_t count);
    void buildInSteps(quint64 generation);
    void runNextStep(quint64 generation);
    void refreshThemeColours();
    void setMyExpensesOnly(bool on);
    void setMySettlementsOnly(bool on);
    void ensureExpenseVisible(int row);
    void showSnack(const QString& text);

    AppServices services_;
    QString groupId_;
    QString groupName_;
    GroupType type_;
    bool archived_;
    GroupDetailMenuWidget* menu_ = nullptr;
    QString userId_;
    ListenerRegistration userSubscription_;  // the user's document, for his default currency
    bool changed_ = false;
    bool focusPaymentsOnLoad_ = false;
    quint64 loadGeneration_ = 0;
    bool building_ = false;  // a finished load's sections are still being built, one per event-loop turn
    std::deque<std::function<void()>> pendingSteps_;
    bool myExpensesOnly_ = false;
    bool mySettlementsOnly_ = true;
    std::shared_ptr<const GroupDetailView> view_;
    // The view indexed for searching, built with it; the matches follow every change of what is asked for.
    std::shared_ptr<const GroupExpenseSearch> search_;
    std::optional<GroupExpenseMatches> matches_;  // none while nothing is asked for

    AppHeader* header_ = nullptr;
    LoadStateStack* body_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QWidget* pagePage_ = nullptr;
    QFrame* archivedBand_ = nullptr;
    QLabel* archivedIcon_ = nullptr;
    QLabel* archivedText_ = nullptr;
    QScrollArea* pageArea_ = nullptr;
    QPushButton* allChip_ = nullptr;
    QPushButton* myExpensesChip_ = nullptr;
    QLabel* tripTotalValue_ = nullptr;
    QLabel* myTotalValue_ = nullptr;
    QLabel* myLiabilityValue_ = nullptr;
    QLabel* noExpensesLabel_ = nullptr;
    GroupDetailExpenseList* expenseList_ = nullptr;
    GroupExpenseSearchBar* searchBar_ = nullptr;
    QWidget* pageContent_ = nullptr;
    QVBoxLayout* pageColumn_ = nullptr;
    QWidget* paidByBox_ = nullptr;
    QVBoxLayout* paidByRows_ = nullptr;
    QVBoxLayout* balanceRows_ = nullptr;
    QWidget* settlementChips_ = nullptr;
    QPushButton* mineChip_ = nullptr;
    QPushButton* allSettlementsChip_ = nullptr;
    QWidget* settlementBox_ = nullptr;
    QVBoxLayout* settlementRows_ = nullptr;
    PaymentList* paymentList_ = nullptr;
    QVBoxLayout* activityRows_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

}  // namespace quorvel
