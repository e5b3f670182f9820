#pragma once

#include "features/groups/members/add_members_creation.h"
#include "shared/models/user.h"
#include "shared/services/app_services.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class AddMembersCreateDialog;
class AppHeader;

// Adds people to one group: registered (and pending) users found by the start of their e-mail address and
// ticked, or new pending members created on the spot. Searches run off the UI thread 400 ms after the last
// key; ticks survive new searches. Closes with Navigator::pop(true) once people were added.
class AddMembersScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSearchDelayMs = 400;

    AddMembersScreen(AppServices services, QString groupId, QString groupName, QStringList existingMemberIds,
                     QWidget* parent = nullptr);
    ~AddMembersScreen() override;

    AppHeader* header() const { return header_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearButton() const { return clear_; }
    QPushButton* createRow() const { return createRow_; }
    QPushButton* addSelectedButton() const { return addSelected_; }
    QLabel* messageLabel() const { return message_; }
    QTimer* searchTimer() const { return timer_; }
    AddMembersCreateDialog* createDialog() const { return createDialog_; }

    const std::vector<User>& results() const { return results_; }
    const QSet<QString>& selectedIds() const { return selected_; }
    bool isSearching() const { return searching_; }
    bool isBusy() const { return busy_; }
    int searchesStarted() const { return searchesStarted_; }
    // The tick box of a result row, null when the user is not among the results.
    QCheckBox* resultCheckBox(const QString& userId) const;

    void setSearchDelayMs(int ms);
    void openCreateDialog();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void onSearchChanged(const QString& text);
    void runSearch();
    void refreshResults();
    void refreshAddButton();
    QWidget* resultRow(const User& user, QWidget* parent);
    void addSelected();
    void createNewMembers(const std::vector<GuestEntry>& entries);
    void setBusy(bool busy);
    void close(bool changed);
    void message(const QString& text) const;

    AppServices services_;
    QString groupId_;
    QString groupName_;
    QSet<QString> existing_;

    QString query_;
    std::vector<User> results_;
    bool searching_ = false;
    QSet<QString> selected_;
    bool busy_ = false;
    bool changed_ = false;
    int searchesStarted_ = 0;

    AppHeader* header_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QPushButton* createRow_ = nullptr;
    QStackedWidget* resultArea_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* resultsHost_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;
    QPushButton* addSelected_ = nullptr;
    QTimer* timer_ = nullptr;
    AddMembersCreateDialog* createDialog_ = nullptr;
};

}  // namespace quorvel
