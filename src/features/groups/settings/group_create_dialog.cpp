/*
 * Opens the shared group form with one currency already selected and puts the cursor in the name
 * field each time it is shown.
 */
#include "features/groups/settings/group_create_dialog.h"

#include <QLineEdit>

namespace quorvel {

namespace {

GroupForm newGroupForm(const QString& defaultCurrency) {
    GroupForm form;
    // Starting from the given default keeps the selection from being empty on opening.
    form.selectedCurrencies = {defaultCurrency};
    return form;
}

}  // namespace

GroupCreateDialog::GroupCreateDialog(QWidget* parent, const QString& defaultCurrency, Lists lists,
                                     QDate today)
    : GroupFormDialog(parent, QStringLiteral("Create group"), QStringLiteral("Create"),
                      newGroupForm(defaultCurrency), std::move(lists), today) {}

void GroupCreateDialog::showEvent(QShowEvent* event) {
    GroupFormDialog::showEvent(event);
    nameField()->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvel
