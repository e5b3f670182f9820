/*
 * Helpers that make the keyboard and reading order match what a layout shows. Two of them walk a
 * layout recursively, through nested layouts and the layouts of child widgets: one collects the
 * widgets Tab can reach, the other reorders children. The other two change Qt's focus chain by
 * linking pairs of widgets.
 */
#include "shared/view_components/tab_order.h"

#include <QLayout>
#include <QWidget>

namespace quorvel {

void chainTabOrder(const std::vector<QWidget*>& widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (!widget) continue;
        // Links neighbours pair by pair: {A, null, B} makes the single link A to B, because
        // previous stays on A.
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

std::vector<QWidget*> tabbableInLayoutOrder(QLayout* layout) {
    std::vector<QWidget*> widgets;
    if (!layout) return widgets;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        std::vector<QWidget*> inner;
        if (QWidget* widget = item->widget()) {
            // Tests the policy bit, so StrongFocus counts and ClickFocus does not. Hidden or
            // disabled widgets are listed too. A widget taken here is not searched for inner ones.
            if (widget->focusPolicy() & Qt::TabFocus)
                widgets.push_back(widget);
            else
                inner = tabbableInLayoutOrder(widget->layout());
        } else {
            // A spacer has neither widget nor layout; the null passed on then gives an empty list.
            inner = tabbableInLayoutOrder(item->layout());
        }
        widgets.insert(widgets.end(), inner.begin(), inner.end());
    }
    return widgets;
}

namespace {

// Raising each in turn leaves them in layout order: children C, A, B laid out as A, B, C become C,
// B, A, then C, A, B, then A, B, C.
void raiseInLayoutOrder(QLayout* layout) {
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            // Raising moves a widget to the end of its parent's children; laid-out siblings never overlap.
            widget->raise();
            raiseInLayoutOrder(widget->layout());
        } else {
            raiseInLayoutOrder(item->layout());
        }
    }
}

}  // namespace

void orderChildrenAsLaidOut(QWidget* container) {
    if (container) raiseInLayoutOrder(container->layout());
}

void moveToEndOfTabOrder(QWidget* widget, QWidget* scope) {
    if (!widget || !scope) return;
    QWidget* last = nullptr;
    QWidget* next = scope->nextInFocusChain();
    // The chain is a ring through the whole window; one turn finds scope's last member.
    for (int steps = 0; next && next != scope && steps < 100000; ++steps, next = next->nextInFocusChain()) {
        // The widget itself and anything inside it are passed over, since it cannot be placed
        // after itself. Later matches replace earlier ones.
        if (next != widget && scope->isAncestorOf(next) && !widget->isAncestorOf(next) &&
            (next->focusPolicy() & Qt::TabFocus))
            last = next;
    }
    if (last) QWidget::setTabOrder(last, widget);
}

}  // namespace quorvel
