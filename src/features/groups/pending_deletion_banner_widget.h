#pragma once

#include "features/groups/group_list_housekeeping.h"

#include <QFrame>

#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The warning panel above the group list naming the soft-deleted groups still inside their retention period.
// Collapsible, expanded at first; it offers no action.
class PendingDeletionBanner : public QFrame {
    Q_OBJECT
  public:
    explicit PendingDeletionBanner(QWidget* parent = nullptr);

    void setEntries(const std::vector<PendingDeletion>& entries);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    QLabel* titleLabel() const { return title_; }
    QToolButton* toggleButton() const { return toggle_; }
    // The texts of the entry lines, in order.
    QStringList lines() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refreshToggleIcon();

    bool expanded_ = true;
    QLabel* title_;
    QToolButton* toggle_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
};

}  // namespace quorvel
