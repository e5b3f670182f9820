#include "shared/view_components/open_popup.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quorvel {

void OpenPopup::keepEscape() {
    static OpenPopup* filter = [] {
        auto* installed = new OpenPopup(qApp);
        qApp->installEventFilter(installed);
        return installed;
    }();
    Q_UNUSED(filter);
}

bool OpenPopup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Accepted, the key goes to the drop-down, which closes itself, instead of to a shortcut.
        if (key->matches(QKeySequence::Cancel) && widget &&
            widget->window() == QApplication::activePopupWidget())
            key->accept();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
