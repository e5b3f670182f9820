#pragma once

#include "features/groups/list/group_summary.h"
#include "shared/store/value.h"

#include <QFrame>

#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class ProgressSpinner;

// One row of the group list: an expandable tile with the group's type icon, name, a line of facts, the money
// summary and, while reordering is offered, up and down arrows and a drag handle. Expanded, it offers the
// group's actions. It only shows and reports; the list does the work.
class GroupTile : public QFrame {
    Q_OBJECT
  public:
    explicit GroupTile(const QString& groupId, QWidget* parent = nullptr);

    const QString& groupId() const { return groupId_; }
    const ValueMap& data() const { return data_; }
    // Shows the group's latest document data; nothing happens when it has not changed.
    void setData(const ValueMap& data);
    // pending: still computing. Otherwise the summary, or none when the user sees no expense.
    void setSummary(bool pending, const std::optional<GroupSummary>& summary);
    void setReorderControls(bool shown, bool canMoveUp, bool canMoveDown);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    // Entries whose screens exist: without them "Add Expense(s)" and "Manage members" are not shown.
    void setEntriesOffered(bool addExpense, bool manageMembers);
    // The signed-in user: only the group's admins are offered to archive, unarchive or delete it; anyone else
    // is offered to leave it.
    void setViewer(const QString& uid);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* summaryLabel() const { return summary_; }
    ProgressSpinner* summarySpinner() const { return spinner_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    QLabel* dragHandle() const { return handle_; }
    QToolButton* expandButton() const { return expand_; }
    // An action of the expanded tile by its text; null when not offered.
    QPushButton* action(const QString& text) const;
    // The thin bar the expenses entry shows while the summary is computed; null when not shown.
    QProgressBar* expensesProgress() const;

  signals:
    void moveUpRequested();
    void moveDownRequested();
    // A drag from the handle, in global coordinates.
    void dragMoved(const QPoint& globalPos);
    void dragFinished(const QPoint& globalPos);
    void editRequested();
    void archiveRequested();
    void unarchiveRequested();
    void deleteRequested();
    void leaveRequested();
    void viewExpensesRequested();
    void addExpenseRequested();
    void manageMembersRequested();

  public:
    // The row's controls in the order they are shown, for the list's tab order.
    std::vector<QWidget*> tabOrder() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildActions();
    void rebuildActions();
    void refreshExpensesEntry();
    void orderTabs();
    QPushButton* actionButton(const QString& text, int icon, const QColor& iconColor, bool danger,
                              QWidget* parent = nullptr);
    void refreshTexts();
    void refreshIcons();

    QString groupId_;
    ValueMap data_;
    bool hasData_ = false;
    bool expanded_ = false;
    bool dragging_ = false;
    bool owes_ = false;
    bool summaryPending_ = true;
    bool hasSummary_ = false;
    bool offerAddExpense_ = false;
    bool offerMembers_ = false;
    QString viewer_;

    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* summaryRow_;
    ProgressSpinner* spinner_;
    QLabel* summary_;
    QWidget* reorderRow_;
    QToolButton* up_;
    QToolButton* down_;
    QLabel* handle_;
    QToolButton* expand_;
    QWidget* actions_ = nullptr;
    QWidget* expensesEntry_ = nullptr;
    QVBoxLayout* column_;
};

}  // namespace quorvel
