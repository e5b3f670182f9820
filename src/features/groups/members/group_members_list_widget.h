#pragma once

#include "features/groups/members/group_members_model.h"

#include <QHash>
#include <QListView>

namespace quorvel {

class UserAvatar;

// The members list: only the rows in view are painted, so a group of several hundred members scrolls as
// smoothly as a small one. Each member row carries its balance, an eye button in tap-to-reveal mode and a
// menu button; a person from another group carries an "Add to group" button. Right click, the Menu key and
// Shift+F10 open a member's menu too; Enter opens it (or adds the person), Space flips a hidden balance.
class GroupMembersListWidget : public QListView {
    Q_OBJECT
  public:
    explicit GroupMembersListWidget(GroupMembersModel* model, QWidget* parent = nullptr);

    GroupMembersModel* membersModel() const { return model_; }

    // Where a row's buttons are, in viewport coordinates; empty when the row has none.
    QRect menuButtonRect(int row) const;
    QRect eyeButtonRect(int row) const;
    QRect addButtonRect(int row) const;
    QRect balanceRect(int row) const;

    // What a click on a row's button does, for the mouse, the keyboard and a screen reader alike; nothing
    // when the row has no such button.
    void pressMenuButton(int row);
    void pressEyeButton(int row);
    void pressAddButton(int row);

    // The hidden avatar that loads a person's photo (null when there is no photo address).
    UserAvatar* photoLoader(const QString& userId, const std::optional<QString>& photoUrl);

  signals:
    // underButton: the menu belongs right-aligned under the point (the member's menu button); otherwise it
    // opens at the point (a right click).
    void memberMenuRequested(const QString& userId, bool archived, const QPoint& globalPos, bool underButton);
    void revealToggled(const QString& userId);
    void addToGroupRequested(const QString& userId);

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

  private:
    bool isPersonRow(int row) const;

    GroupMembersModel* model_;
    QHash<QString, UserAvatar*> photoLoaders_;
};

}  // namespace quorvel
