#pragma once

#include <vector>

class QLayout;
class QWidget;

namespace quorvel {

// Tab visits the widgets in the given order (nulls are skipped); the rest of the chain keeps its order.
void chainTabOrder(const std::vector<QWidget*>& widgets);

// The widgets Tab can reach in layout, in the order the layout shows them (into nested layouts and into
// plain containers laid out inside it).
std::vector<QWidget*> tabbableInLayoutOrder(QLayout* layout);

// Lists container's children, and theirs, in the order its layout shows them. A screen reader reads children
// in the order they were made or moved in, which is not the screen's when a layout places them otherwise.
void orderChildrenAsLaidOut(QWidget* container);

// Puts widget after every other widget of scope in the tab order: a screen's main button stays last while
// its rows are built and rebuilt after it.
void moveToEndOfTabOrder(QWidget* widget, QWidget* scope);

}  // namespace quorvel
