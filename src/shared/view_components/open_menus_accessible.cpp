/*
 * Makes a widget's open menus appear as its accessible children, and lets assistive tools open the
 * menu of a button. exposeOpenMenus marks the widget and installs a factory, which builds the
 * interface for marked widgets only. The interface looks the visible menus up on each request, so
 * children and the expanded state follow menus as they open and close.
 */
#include "shared/view_components/open_menus_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QToolButton>

namespace quorvel {
namespace {

const char* const kExposesMenus = "quorvelExposesOpenMenus";

class OpenMenusAccessible : public QAccessibleWidget {
  public:
    // The role is chosen once, here: a button is reported as a menu button, any other widget as a
    // plain client area.
    explicit OpenMenusAccessible(QWidget* owner)
        : QAccessibleWidget(
              owner, qobject_cast<QAbstractButton*>(owner) ? QAccessible::ButtonMenu : QAccessible::Client) {}

    // Open menus are numbered after the widget's own children. With two own children and one open
    // menu the count is 3 and child(2) is the menu.
    int childCount() const override { return ownChildren() + static_cast<int>(openMenus().size()); }

    QAccessibleInterface* child(int index) const override {
        const int own = ownChildren();
        if (index < own) return QAccessibleWidget::child(index);
        const QList<QMenu*> menus = openMenus();
        const int menu = index - own;
        // An index past the last open menu gives null, as can happen when a menu closes after the
        // count was taken.
        return menu < menus.size() ? QAccessible::queryAccessibleInterface(menus[menu]) : nullptr;
    }

    // Uses the same numbering as child. An object that is not a menu casts to null, which is never
    // in the list, and falls through to the base class.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child) {
            const qsizetype menu = openMenus().indexOf(qobject_cast<QMenu*>(child->object()));
            if (menu >= 0) return ownChildren() + static_cast<int>(menu);
        }
        return QAccessibleWidget::indexOfChild(child);
    }

    // Only buttons report a popup; expanded is true while at least one menu is visible.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (button()) {
            state.hasPopup = true;
            state.expandable = true;
            state.expanded = !openMenus().isEmpty();
        }
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // A disabled button offers neither action.
        if (button() && button()->isEnabled())
            names << QAccessibleActionInterface::pressAction()
                  << QAccessibleActionInterface::showMenuAction();
        return names;
    }

    // Both actions do the same thing for a button, and neither reaches the base class.
    void doAction(const QString& action) override {
        if (button() && (action == QAccessibleActionInterface::pressAction() ||
                         action == QAccessibleActionInterface::showMenuAction())) {
            // A button that carries its menu opens it on a press, not on a click.
            if (auto* tool = qobject_cast<QToolButton*>(widget()); tool && tool->menu())
                tool->showMenu();
            else
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }

    int ownChildren() const { return QAccessibleWidget::childCount(); }

    // Only menus created with this widget as their direct parent are found, so a submenu, being a
    // child of its menu, is not listed here.
    QList<QMenu*> openMenus() const {
        QList<QMenu*> menus;
        for (QMenu* menu : widget()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            if (menu->isVisible()) menus << menu;
        return menus;
    }
};

QAccessibleInterface* openMenusFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(kExposesMenus).toBool()) return nullptr;
    return new OpenMenusAccessible(widget);
}

}  // namespace

// Qt keeps the interface it first creates for an object, so the mark has to be set before anything
// asks for this widget's interface. The factory itself is installed on the first call only.
void exposeOpenMenus(QWidget* owner) {
    static const bool installed = [] {
        QAccessible::installFactory(openMenusFactory);
        return true;
    }();
    Q_UNUSED(installed);
    owner->setProperty(kExposesMenus, true);
}

}  // namespace quorvel
