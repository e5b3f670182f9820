/*
 * Checks a widget tree as assistive technology meets it, by walking Qt's accessibility interfaces
 * depth first and setting them against the labels on screen and the Tab focus chain. The checks
 * return descriptions of what they found, so an empty list means nothing to report. Tree checks
 * share one walker that prunes invisible nodes, while label checks search the QLabel children
 * directly. The two order checks need a chain built beforehand with tabChain for the same root.
 * The action helpers find a node first and then drive it through its action interface.
 */
#include "support/accessibility_walk.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QHash>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace quorvel::testing {
namespace {

// Visits a node before its children, in child index order. An invisible node ends its whole
// branch. Null is accepted, so callers can pass the result of a query straight in and a root
// without an interface gives no visits. Depth 64 is the last one visited, which bounds the
// recursion.
void walk(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit,
          int depth = 0) {
    if (!node || depth > 64 || node->state().invisible) return;
    visit(node);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), visit, depth + 1);
}

// Builds a text such as QPushButton #save "Save" [Save changes], leaving out the parts that are
// empty. Null gives "?", because an accessibility node need not have a QObject behind it.
QString describe(QObject* object) {
    if (!object) return QStringLiteral("?");
    QString text = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty()) text += QStringLiteral(" #") + object->objectName();
    if (auto* button = qobject_cast<QAbstractButton*>(object); button && !button->text().isEmpty())
        text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    if (auto* widget = qobject_cast<QWidget*>(object); widget && !widget->accessibleName().isEmpty())
        text += QStringLiteral(" [") + widget->accessibleName() + QLatin1Char(']');
    return text;
}

QString shownText(const QLabel* label) {
    const QString text = label->text();
    const QString plain =
        Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    QString shown = plain.simplified();
    // An elided text is heard in full; what is in view before the ellipsis must be part of it.
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    // "Quarterly rep…" becomes "Quarterly rep". A text that starts with the ellipsis becomes
    // empty, and both label checks skip empty texts.
    if (ellipsis >= 0) shown = shown.left(ellipsis).trimmed();
    // Ampersands may be mnemonic markers that are not drawn. unreadableLabels also strips them
    // after collapsing white space, so "A & B" keeps the same two spaces on both sides and still
    // matches.
    shown.remove(QLatin1Char('&'));
    return shown;
}

// The bit test also accepts StrongFocus and WheelFocus, which include TabFocus. A widget with a
// focus proxy hands its focus on, so it is no stop of its own.
bool tabbable(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// Root coordinates make widgets with different parents comparable; root must be the widget itself
// or one of its ancestors.
QRect onScreen(const QWidget* widget, const QWidget* root) {
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

}  // namespace

// A role added here widens the name checks, the search for error descriptions and the preference
// in accessibleNamed all at once.
bool isAccessibleControl(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ButtonDropGrid:
        case QAccessible::PageTab:
        case QAccessible::Link:
        case QAccessible::MenuItem:
            return true;
        default:
            return false;
    }
}

QStringList unnamedControls(QWidget* root) {
    QStringList unnamed;
    walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
        // A name made only of white space counts as missing.
        if (!isAccessibleControl(node->role()) || !node->text(QAccessible::Name).trimmed().isEmpty()) return;
        if (node->role() == QAccessible::MenuItem && node->state().invisible) return;
        unnamed << QStringLiteral("%1 (role %2)").arg(describe(node->object())).arg(int(node->role()));
    });
    return unnamed;
}

QStringList controlNames(QWidget* root) {
    QStringList names;
    walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
        if (!isAccessibleControl(node->role())) return;
        // A drop-down reads its current item as its name on Linux and is labelled through its relation;
        // what a screen reader says first is the widget's own name.
        auto* widget = qobject_cast<QWidget*>(node->object());
        const bool dropDown = node->role() == QAccessible::ComboBox;
        names << (dropDown && widget && !widget->accessibleName().isEmpty() ? widget->accessibleName()
                                                                            : node->text(QAccessible::Name));
    });
    return names;
}

QStringList unreadableLabels(QWidget* root) {
    QStringList unreadable;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // isVisible also needs every ancestor up to the window to be shown, so a root that was
        // never shown gives no findings.
        if (!label->isVisibleTo(root) || !label->isVisible()) continue;
        const QString shown = shownText(label);
        if (shown.isEmpty()) continue;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(label);
        if (!node) continue;
        const QString heard =
            (node->text(QAccessible::Name) + QLatin1Char(' ') + node->text(QAccessible::Value) +
             QLatin1Char(' ') + node->text(QAccessible::Description))
                .simplified()
                .remove(QLatin1Char('&'));
        // Containment is enough: a label showing "Total" passes when "Total 12 EUR" is heard, and
        // an elided text passes when its visible start is heard.
        if (!heard.contains(shown))
            unreadable << QStringLiteral("\"%1\" reads \"%2\"").arg(shown, node->text(QAccessible::Name));
    }
    return unreadable;
}

QStringList errorsHeardWithNoField(QWidget* root) {
    // Descriptions are gathered from controls only, so an error label's own accessible text does
    // not count as being heard.
    QStringList descriptions;
    walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
        if (isAccessibleControl(node->role()))
            descriptions << node->text(QAccessible::Description).simplified();
    });
    QStringList unheard;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // An unset property converts to false, so ordinary labels drop out here.
        if (!label->property("danger").toBool() || !label->isVisible()) continue;
        const QString shown = shownText(label);
        if (shown.isEmpty()) continue;
        const bool heard =
            std::any_of(descriptions.cbegin(), descriptions.cend(),
                        [&](const QString& description) { return description.contains(shown); });
        if (!heard) unheard << QStringLiteral("\"%1\"").arg(shown);
    }
    return unheard;
}

std::vector<QWidget*> tabChain(QWidget* root) {
    std::vector<QWidget*> chain;
    QWidget* start = root;
    QWidget* widget = start->nextInFocusChain();
    // The focus chain is a ring through the whole window, so widgets outside root are passed over
    // and the walk ends on coming back to root. The step limit ends it if root is never met again.
    for (int steps = 0; widget && widget != start && steps < 5000;
         ++steps, widget = widget->nextInFocusChain()) {
        if ((widget == root || root->isAncestorOf(widget)) && tabbable(widget)) chain.push_back(widget);
    }
    return chain;
}

QStringList tabChainOutOfOrder(const std::vector<QWidget*>& chain, QWidget* root) {
    QStringList wrong;
    // Starting at 1 compares neighbours and leaves a chain of none or one without findings.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const QRect from = onScreen(chain[i - 1], root);
        const QRect to = onScreen(chain[i], root);
        // Two controls share a row when one's middle lies within the other's height.
        const bool sameRow = (to.center().y() >= from.top() && to.center().y() <= from.bottom()) ||
                             (from.center().y() >= to.top() && from.center().y() <= to.bottom());
        // With tops 10 and 14 and heights of 20, the second middle, 23, lies within 10 to 29, so
        // only the left edges decide: 40 then 200 passes, 200 then 40 is reported. Equal left
        // edges pass.
        const bool inOrder = sameRow ? to.left() >= from.left() : to.top() > from.top();
        if (!inOrder) wrong << describe(chain[i - 1]) + QStringLiteral(" -> ") + describe(chain[i]);
    }
    return wrong;
}

QStringList readingOrderAgainstTabChain(const std::vector<QWidget*>& chain, QWidget* root) {
    QHash<QObject*, int> place;
    walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
        // Objects are numbered 0, 1, 2 in the order first met; an object behind several nodes
        // keeps its earliest place.
        if (QObject* object = node->object(); object && !place.contains(object))
            place.insert(object, static_cast<int>(place.size()));
    });
    QStringList wrong;
    const QWidget* previous = nullptr;
    for (QWidget* widget : chain) {
        if (!place.contains(widget)) continue;  // not in the tree at all: the unnamed check reports it
        if (previous && place.value(widget) < place.value(const_cast<QWidget*>(previous)))
            wrong << describe(widget) + QStringLiteral(" before ") + describe(const_cast<QWidget*>(previous));
        // Moves on after a mismatch too, so each widget is compared with its nearest listed
        // predecessor: places 5, 2, 3 give one finding, not two.
        previous = widget;
    }
    return wrong;
}

QString accessibleNameOf(QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
}

bool toggleThroughAccessibility(QWidget* control) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    QAccessibleActionInterface* actions = node ? node->actionInterface() : nullptr;
    if (!actions) return false;
    const QStringList names = actions->actionNames();
    // Toggle is tried before press and the first one offered ends the search, so a control
    // offering both is acted on once.
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        if (names.contains(action)) {
            actions->doAction(action);
            return true;
        }
    }
    return false;
}

QAccessibleInterface* accessibleNamed(QWidget* root, const QString& name) {
    // A field's caption carries its name too; the control is what a screen reader acts on.
    QAccessibleInterface* control = nullptr;
    QAccessibleInterface* any = nullptr;
    // The walk cannot stop early, so the null tests keep the first match of each kind. Names must
    // match exactly, including case.
    walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
        if (node->text(QAccessible::Name) != name) return;
        if (!control && isAccessibleControl(node->role())) control = node;
        if (!any) any = node;
    });
    return control ? control : any;
}

bool doAccessibleAction(QWidget* root, const QString& name, const QString& action) {
    QAccessibleInterface* node = accessibleNamed(root, name);
    QAccessibleActionInterface* actions = node ? node->actionInterface() : nullptr;
    // doAction reports nothing back, so the offered names are checked first; true means the action
    // was asked for, not that it had an effect.
    if (!actions || !actions->actionNames().contains(action)) return false;
    actions->doAction(action);
    return true;
}

QStringList readingOrder(QWidget* root) {
    QStringList texts;
    walk(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* node) {
        const QString name = node->text(QAccessible::Name);
        if (!name.isEmpty()) texts << name;
        const QString value = node->text(QAccessible::Value);
        // A value equal to the name is listed once: "Amount" with "12" gives two entries, "EUR"
        // with "EUR" gives one.
        if (!value.isEmpty() && value != name) texts << value;
    });
    return texts;
}

}  // namespace quorvel::testing
