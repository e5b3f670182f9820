#pragma once

class QWidget;

namespace quorvel {

// An open popup menu is a window of its own, which the accessibility tree leaves out of the window it opens
// over: a screen reader walking the screen never meets it. The owner (the menu's parent widget) lists its
// open menus among its children; a button owner is heard as a menu button that presses and shows its menu.
// Call it in the owner's constructor, before anything asks for the owner's accessible interface.
void exposeOpenMenus(QWidget* owner);

}  // namespace quorvel
