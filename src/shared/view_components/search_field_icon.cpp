/*
 * The search action is recognised by its object name among the field's actions: the first call
 * creates it, and later calls only swap its icon.
 */
#include "shared/view_components/search_field_icon.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QToolButton>

namespace quorvel {

void setSearchIcon(QLineEdit* field, const QIcon& icon) {
    const QString objectName = QStringLiteral("searchIcon");
    QAction* searchIcon = nullptr;
    for (QAction* action : field->actions())
        if (action->objectName() == objectName) searchIcon = action;
    if (!searchIcon) {
        searchIcon = field->addAction(icon, QLineEdit::LeadingPosition);
        searchIcon->setObjectName(objectName);
        searchIcon->setText(QStringLiteral("Search"));
        // The line edit makes its own button for the action, so the name has to be set on the
        // button whose default action this is.
        for (QToolButton* button : field->findChildren<QToolButton*>()) {
            if (button->defaultAction() == searchIcon) button->setAccessibleName(QStringLiteral("Search"));
        }
    }
    searchIcon->setIcon(icon);
}

}  // namespace quorvel
