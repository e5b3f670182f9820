/*
 * Keeps a fixed-size button in the bottom right corner of its parent by watching the parent's
 * resize events. The constructor draws the icon, installs the event filter and places the button
 * once; after that eventFilter moves it and changeEvent redraws the icon. The screen is used
 * straight away and must not be null.
 */
#include "shared/view_components/floating_action_button.h"

#include "shared/themes/app_themes.h"

#include <QEvent>

#include <utility>

namespace quorvel {

FloatingActionButton::FloatingActionButton(const QString& label, IconInColour icon, QWidget* screen)
    : QPushButton(screen), icon_(std::move(icon)) {
    setProperty("role", "fab");
    setToolTip(label);
    setAccessibleName(label);
    setIconSize(QSize(24, 24));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    refreshIcon();
    screen->installEventFilter(this);
    place();
}

void FloatingActionButton::place() {
    const QWidget* screen = parentWidget();
    // On a screen of 800 by 600 this gives x = 800 - 56 - 16 - 8 = 720 and y = 520, leaving 24 px
    // free to the right and below.
    move(screen->width() - kSize - kMargin - 8, screen->height() - kSize - kMargin - 8);
    raise();
}

bool FloatingActionButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QPushButton::eventFilter(watched, event);
}

void FloatingActionButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refreshIcon();
}

void FloatingActionButton::refreshIcon() { setIcon(icon_(AppThemes::current().fabForeground)); }

}  // namespace quorvel
