/*
 * Switches on a line edit's built-in clear button and names the action and tool button behind it.
 */
#include "shared/view_components/clear_button.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

namespace quorvel {

void enableClearButton(QLineEdit* field, const QString& name) {
    field->setClearButtonEnabled(true);
    // Qt's own name for the action behind the cross.
    auto* clear = field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    if (!clear) return;
    clear->setText(name);
    clear->setToolTip(name);
    // Matching on the default action leaves other buttons in the field with their own names.
    for (QToolButton* button : field->findChildren<QToolButton*>()) {
        if (button->defaultAction() == clear) button->setAccessibleName(name);
    }
}

}  // namespace quorvel
