#pragma once

#include "features/groups/settings/group_form_dialog.h"

namespace quorvel {

// "Create group": name (focused on opening), type, trip dates, currencies; "Create" stores the new group.
class GroupCreateDialog : public GroupFormDialog {
    Q_OBJECT
  public:
    GroupCreateDialog(QWidget* parent, const QString& defaultCurrency, Lists lists, QDate today);

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace quorvel
