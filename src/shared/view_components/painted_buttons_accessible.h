#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace quorvel {

// Buttons a list paints inside its rows (a bin, a menu dot) are no widgets, so a screen reader never meets
// them. The owner lists them as buttons of its own after its real children: one per entry of `count`,
// heard as `name(i)`, placed at `rect(i)` (in the owner's coordinates) and pressed by `press(i)`. Call it in
// the owner's constructor, before anything asks for the owner's accessible interface.
struct PaintedButtons {
    std::function<int()> count;
    std::function<QString(int)> name;
    std::function<QRect(int)> rect;
    std::function<void(int)> press;
};
void exposePaintedButtons(QWidget* owner, PaintedButtons buttons);

}  // namespace quorvel
