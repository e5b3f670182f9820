#pragma once

#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/list/group_summary_cache.h"
#include "features/groups/settings/group_dialogs.h"
#include "shared/services/app_services.h"
#include "shared/store/document_database.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QThreadPool;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class AppHeader;
class EmailVerificationBanner;
class EmptyStateGuide;
class GroupTile;
class LoadStateStack;
class PendingDeletionBanner;

// The home screen: every group the signed-in user belongs to, live, in the user's own order, with a money
// summary per group and the group actions. Starts the housekeeping of the list (welcome flag, e-mail
// verification, purge of expired soft-deleted groups, pending-account linking) when it is created.
class GroupListScreen : public QWidget {
    Q_OBJECT
  public:
    enum class Content { loading, error, empty, list };

    // What a screen opened from a group row is given.
    struct GroupEntry {
        QString id;
        QString name;
        GroupType type = GroupType::other;
        QStringList currencies;
        QMap<QString, double> exchangeRates;
        QString displayCurrency;  // the screen's default currency
    };
    // Builds the screen an entry of a group row opens; the list pushes it.
    using ScreenFactory = std::function<QWidget*(const GroupEntry& group)>;

    explicit GroupListScreen(AppServices services, QWidget* parent = nullptr);
    ~GroupListScreen() override;

    Content content() const;
    AppHeader* header() const { return header_; }
    // "Recently Deleted" in the header's menu.
    QAction* recentlyDeletedAction() const { return recentlyDeletedAction_; }
    QPushButton* filterChip() const { return filterChip_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* filterCaption() const { return filterCaption_; }
    QPushButton* createButton() const { return createButton_; }
    // The header's "Total balance" action.
    QToolButton* totalBalanceButton() const { return totalBalanceButton_; }
    QLabel* errorLabel() const { return errorLabel_; }
    EmptyStateGuide* emptyStateGuide() const { return emptyGuide_; }
    PendingDeletionBanner* pendingDeletionBanner() const { return pendingBanner_; }
    // Null once the address is verified.
    EmailVerificationBanner* verificationBanner() const { return verificationBanner_; }
    QScrollArea* listArea() const { return listArea_; }

    // The display order of the groups, filtered or not.
    const QStringList& sortedGroupIds() const { return sortedIds_; }
    // The rows shown, in order.
    QStringList visibleGroupIds() const;
    GroupTile* tile(const QString& groupId) const { return tiles_.value(groupId); }
    const std::vector<PendingDeletion>& pendingDeletions() const { return pendingDeletions_; }
    bool isEmailVerified() const { return emailVerified_; }
    bool welcomeSeen() const { return welcomeSeen_; }
    const GroupListCurrencyState& currencyState() const { return currencyState_; }
    GroupDialogs* dialogs() const { return dialogs_; }

    // The pool the list's store reads run on (summaries and filter probes), apart from the shared pool.
    static QThreadPool* workerPool();
    // One thread, so the orders of quick moves are written in the order they were made: the last one stays.
    static QThreadPool* orderWriterPool();

    // Moves the row at `from` to `to` (positions in the unfiltered order) and stores the new order.
    void moveGroup(int from, int to);
    // Forgets a group's summary, so that its row computes it again.
    void dropSummary(const QString& groupId);

    // The add-expense screen of "Add Expense" / "Add Expenses"; the group's summary is dropped when it
    // returns true. Until set, those entries are not shown.
    void setAddExpenseScreen(ScreenFactory factory);
    // The members screen of "Manage members"; the group's summary is dropped when it returns. Until set, the
    // entry is not shown.
    void setMembersScreen(ScreenFactory factory);
    // "View Expenses": pushes the group's page; the summary is dropped when the page closes.
    void openGroupDetail(const QString& groupId);
    // Pushes the balance over all groups.
    void openTotalBalance();
    void openRecentlyDeleted();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildLayout();
    QWidget* buildFilterBar();
    void startHousekeeping();
    void loadCurrencies();
    // A new default currency shows at once: every summary is worked out again in it.
    void applyDefaultCurrency(const QString& code);
    void listenToGroups();

    void onGroups(const QuerySnapshot& snapshot);
    void onGroupsError();
    void runWelcomeStep();
    void updateSortedDocs(const std::vector<DocumentSnapshot>& documents);
    void loadFilterDataIfNeeded(const QString& groupId);
    bool passesFilter(const QString& groupId) const;
    // Rows are filtered (by the chip or the search): they cannot be reordered then.
    bool filtering() const { return filterExpenses_ || !searchText_.isEmpty(); }
    void recheckGroupsWithoutExpenses();

    void syncRows();
    void orderTabs();
    GroupTile* makeTile(const QString& groupId);
    void showSummary(GroupTile* tile);
    void pumpSummaries();
    QStringList idsOnScreen() const;

    void onDragMoved(GroupTile* tile, const QPoint& globalPos);
    void onDragFinished(GroupTile* tile, const QPoint& globalPos);
    int dropIndexAt(const QPoint& globalPos) const;

    void unarchive(const QString& groupId);
    GroupEntry entryOf(const QString& groupId) const;
    void pushFromRow(const QString& groupId, const ScreenFactory& factory, bool dropOnlyWhenChanged);
    void setPendingDeletions(std::vector<PendingDeletion> entries);
    void setEmailVerified(bool verified);
    void refreshThemeColours();

    AppServices services_;
    QString userId_;
    GroupListCurrencyState currencyState_;
    GroupDialogs* dialogs_;
    ListenerRegistration groupsSubscription_;
    ListenerRegistration userSubscription_;  // the user's document, for his default currency
    bool currencyKnown_ = false;             // no summary is worked out in a currency that may be wrong

    bool delivered_ = false;
    bool queryFailed_ = false;
    QHash<QString, DocumentSnapshot> latest_;  // the last delivery, without soft-deleted groups
    QStringList sortedIds_;
    GroupSummaryCache summaries_;
    QHash<QString, std::optional<bool>> groupHasExpenses_;  // none while the probe runs
    bool filterExpenses_ = false;
    QString searchText_;
    QLineEdit* search_ = nullptr;

    bool welcomeSeen_ = true;
    bool emailVerified_ = true;
    std::vector<PendingDeletion> pendingDeletions_;

    AppHeader* header_ = nullptr;
    PendingDeletionBanner* pendingBanner_ = nullptr;
    EmailVerificationBanner* verificationBanner_ = nullptr;
    QVBoxLayout* bannerSlot_ = nullptr;
    QLabel* filterCaption_ = nullptr;
    QPushButton* filterChip_ = nullptr;
    LoadStateStack* content_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    EmptyStateGuide* emptyGuide_ = nullptr;
    QScrollArea* listArea_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QFrame* dropIndicator_ = nullptr;
    QPushButton* createButton_ = nullptr;
    QToolButton* totalBalanceButton_ = nullptr;
    QAction* recentlyDeletedAction_ = nullptr;
    QHash<QString, GroupTile*> tiles_;
    ScreenFactory addExpenseScreen_;
    ScreenFactory membersScreen_;
};

}  // namespace quorvel
