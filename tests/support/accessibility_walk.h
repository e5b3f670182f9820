#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace quorvel::testing {

// Controls a screen-reader user reaches and must hear a name for.
bool isAccessibleControl(QAccessible::Role role);

// Every visible control under root that has no accessible name, described by its class and object name.
QStringList unnamedControls(QWidget* root);

// The names of every visible control under root, in the order the accessibility tree lists them.
QStringList controlNames(QWidget* root);

// Every visible label under root whose shown text a screen reader cannot hear: neither its accessible name,
// value nor description holds the text. Each is described by its text and the name it reads instead.
QStringList unreadableLabels(QWidget* root);

// Every visible error line under root (a label marked "danger") whose text no control under root says in its
// description: an error a screen reader does not hear with the field it is about.
QStringList errorsHeardWithNoField(QWidget* root);

// The visible, enabled widgets under root that Tab reaches, in the order Tab visits them from the first.
std::vector<QWidget*> tabChain(QWidget* root);

// Where the tab chain goes against the screen's reading order (top to bottom, left to right within a row),
// each as "<from> -> <to>".
QStringList tabChainOutOfOrder(const std::vector<QWidget*>& chain, QWidget* root);

// Where the accessibility tree under root lists the chain's widgets in another order than Tab visits them,
// each as "<read first> before <tabbed first>": a screen reader's order must follow the screen as Tab does.
QStringList readingOrderAgainstTabChain(const std::vector<QWidget*>& chain, QWidget* root);

// What a screen reader says for the widget: its accessible name.
QString accessibleNameOf(QWidget* widget);

// Toggles the control through the accessibility action interface, as a screen reader does; false when it
// offers no toggle or press.
bool toggleThroughAccessibility(QWidget* control);

// The visible control under root whose accessible name is name (or, failing that, any node so named), as a
// screen reader finds it; null when none.
QAccessibleInterface* accessibleNamed(QWidget* root, const QString& name);

// Does the action to the node named name under root, as a screen reader does; false when there is no such
// node or it offers no such action.
bool doAccessibleAction(QWidget* root, const QString& name, const QString& action);

// Every text the accessibility tree under root lists, in tree order (names, then values): what a screen
// reader reading the screen from top to bottom says, for checking that one thing is read before another.
QStringList readingOrder(QWidget* root);

}  // namespace quorvel::testing
