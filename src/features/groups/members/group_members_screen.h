#pragma once

#include "features/groups/members/group_members_load_gate.h"
#include "features/groups/members/group_members_model.h"
#include "shared/platform/mailer.h"
#include "shared/services/app_services.h"
#include "shared/store/document_database.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QThreadPool;
class QToolButton;

namespace quorvel {

class AppHeader;
class GroupMembersListWidget;
class LoadStateStack;

// The membership of one group, kept current by itself: every change of the group document, its expenses or
// its payments loads the members again (one load at a time; changes during a load cost one more). Lists the
// active members with balances and badges, people from the user's other groups, and the archived members,
// all filtered by the search; each member has a menu of actions. Closes with Navigator::pop(changed).
class GroupMembersScreen : public QWidget {
    Q_OBJECT
  public:
    enum class Content { loading, error, list };

    GroupMembersScreen(AppServices services, QString groupId, QString groupName, QWidget* parent = nullptr);
    ~GroupMembersScreen() override;

    // The pool the members screens run their store work on, apart from the shared pool.
    static QThreadPool* workerPool();

    // Invitation mail goes out with these settings (the application's by default).
    void setMailerSettings(MailerSettings settings) { mailer_ = std::move(settings); }

    Content content() const;
    AppHeader* header() const { return header_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearSearchButton() const { return clearSearch_; }
    QLabel* activeHeading() const { return activeHeading_; }
    QToolButton* cleanupButton() const { return cleanup_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* addMembersFab() const { return fab_; }
    GroupMembersListWidget* list() const { return list_; }
    GroupMembersModel* model() const { return model_; }
    bool isAdmin() const;
    const QString& groupId() const { return groupId_; }

    int loadsStarted() const { return loadsStarted_; }
    bool loadRunning() const { return gate_.running(); }
    // The member menu on screen (null when none is open).
    QMenu* memberMenu() const { return menu_; }

    // Opens a member's menu at a global position and returns it.
    QMenu* openMemberMenu(const QString& userId, bool archived, const QPoint& globalPos);
    void openAddMembers();
    void close();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildLayout();
    void listen();
    void doLoad();
    void startLoad();
    void onLoaded(GroupMembersData data);
    void onLoadFailed(const QString& error);
    void refreshHeading();
    void refreshIcons();

    void runMenuAction(const QString& value, const User& user);
    void addToGroup(const QString& userId);
    void confirmArchive(const User& user);
    void confirmRestore(const User& user);
    void confirmRemove(const User& user);
    void runCleanupPhantoms();
    void showInviteDialog(const User& user);
    void showMemberRateDialog(const User& user);
    // A store write off the UI thread; errors show as prefix + error, or are dropped for an empty prefix.
    void write(std::function<void(const AppServices&)> work, const QString& errorPrefix);
    void message(const QString& text) const;

    AppServices services_;
    QString groupId_;
    QString groupName_;
    QString userId_;
    MailerSettings mailer_;
    GroupMembersLoadGate gate_;
    int loadsStarted_ = 0;
    bool delivered_ = false;
    bool changed_ = false;
    ListenerRegistration groupSubscription_;
    ListenerRegistration expensesSubscription_;
    ListenerRegistration paymentsSubscription_;

    GroupMembersModel* model_;
    AppHeader* header_ = nullptr;
    LoadStateStack* content_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clearSearch_ = nullptr;
    QLabel* activeHeading_ = nullptr;
    QToolButton* cleanup_ = nullptr;
    QPushButton* add_ = nullptr;
    GroupMembersListWidget* list_ = nullptr;
    QPushButton* fab_ = nullptr;
    QPointer<QMenu> menu_;
};

}  // namespace quorvel
