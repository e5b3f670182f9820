#pragma once

#include "features/groups/list/group_list_housekeeping.h"

#include <QFrame>

#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The warning panel above the group list naming the soft-deleted groups still inside their retention period.
// Collapsible, expanded at first; its one action opens the Recently Deleted list, where admins restore them.
class PendingDeletionBanner : public QFrame {
    Q_OBJECT
  public:
    explicit PendingDeletionBanner(QWidget* parent = nullptr);

    void setEntries(const std::vector<PendingDeletion>& entries);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    QLabel* titleLabel() const { return title_; }
    QToolButton* toggleButton() const { return toggle_; }
    QPushButton* openButton() const { return open_; }
    // The texts of the entry lines, in order.
    QStringList lines() const;

  signals:
    void recentlyDeletedRequested();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refreshToggleIcon();

    bool expanded_ = true;
    QLabel* title_;
    QToolButton* toggle_;
    QPushButton* open_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
};

}  // namespace quorvel
