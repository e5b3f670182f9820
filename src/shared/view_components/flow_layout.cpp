/*
 * Places items in rows at their preferred size and starts a new row when the next one no longer
 * fits. Measuring and placing share arrange: heightForWidth runs it without moving anything, and
 * setGeometry runs it to set the positions. Both therefore break rows at the same points for the
 * same width.
 */
#include "shared/view_components/flow_layout.h"

#include <QWidget>

namespace quorvel {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not the widgets in them. takeAt returns null once the list is
// empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

// Large enough for the widest and the tallest single item plus margins, so the layout can shrink
// to one item per row.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the full height used, margins included.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        // Skips widgets hidden on purpose; ones not shown yet (just added to a visible parent) still count.
        if (QWidget* w = item->widget();
            w && w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        const QSize hint = item->sizeHint();
        // right() is the last pixel inside, hence the + 1. With a width of 100, items 40 wide and
        // a spacing of 8, the second ends at 88 and fits, while the third would end at 136 and
        // wraps. The rowHeight test keeps an item wider than the area in its row when nothing
        // stands before it.
        if (x + hint.width() > area.right() + 1 && rowHeight > 0) {
            x = area.x();
            y += rowHeight + vSpacing_;
            rowHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + hSpacing_;
        rowHeight = qMax(rowHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace quorvel
