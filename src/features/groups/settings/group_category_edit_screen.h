#pragma once

#include "features/groups/settings/group_category_selection.h"
#include "shared/models/group_type.h"

#include <QWidget>

class QPushButton;

namespace quorvel {

class AppHeader;

// Which spending categories a group offers: one chip per category of any type's defaults, "Reset" to the
// type's defaults, and "Done (n selected)" handing the chosen ids back. Leaving by the back action hands back
// nothing. The screen itself stores nothing.
class GroupCategoryEditScreen : public QWidget {
    Q_OBJECT
  public:
    // starting: the group's own categories, or its type's defaults when it has none.
    GroupCategoryEditScreen(GroupType type, QStringList starting, QWidget* parent = nullptr);

    const QStringList& selected() const { return selection_.ids(); }
    AppHeader* header() const { return header_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* doneButton() const { return done_; }
    QList<QPushButton*> chips() const { return chips_; }

  signals:
    // "Done" was pressed with these ids, in selection order.
    void categoriesChosen(const QStringList& ids);

  private:
    void finish();
    void refresh();

    GroupType type_;
    GroupCategorySelection selection_;
    AppHeader* header_;
    QPushButton* reset_;
    QPushButton* done_;
    QList<QPushButton*> chips_;
};

}  // namespace quorvel
