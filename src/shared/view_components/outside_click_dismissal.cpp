/*
 * An event filter on the whole application watches over one dialog: while that dialog is visible,
 * mouse, wheel and key events bound for its parent's window are swallowed, and a mouse press there
 * rejects it.
 */
#include "shared/view_components/outside_click_dismissal.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

namespace quorvel {

OutsideClickDismissal::OutsideClickDismissal(QDialog* dialog) : QObject(dialog), dialog_(dialog) {
    qApp->installEventFilter(this);
}

void OutsideClickDismissal::open(QDialog* dialog) {
    // The filter is a direct child of its dialog, so opening the same dialog again finds it and
    // adds no second one.
    if (!dialog->findChild<OutsideClickDismissal*>(QString(), Qt::FindDirectChildrenOnly))
        new OutsideClickDismissal(dialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->activateWindow();
}

bool OutsideClickDismissal::eventFilter(QObject* watched, QEvent* event) {
    if (!dialog_ || !dialog_->isVisible() || !watched->isWidgetType()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            break;
        default:
            return false;
    }
    QWidget* parent = dialog_->parentWidget();
    auto* target = static_cast<QWidget*>(watched);
    // Only the window behind the dialog is outside; the dialog's own pickers and pop-ups are not.
    if (!parent || target->window() != parent->window()) return false;
    // Only the press rejects; its release is swallowed as well once the dialog is still showing.
    // With enabled_ false the press is held back too, but the dialog stays.
    if (event->type() == QEvent::MouseButtonPress && enabled_) {
        if (auto* dialog = qobject_cast<QDialog*>(dialog_.data())) dialog->reject();
    }
    return true;
}

}  // namespace quorvel
