#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

namespace quorvel {

// Makes a dialog behave like a barrier over the window it belongs to: while the dialog shows, input to that
// window is held back, and a click on it cancels the dialog (as Escape does). The dialog itself stays an
// ordinary non-blocking window, so pickers and pop-ups opened from it keep working.
class OutsideClickDismissal : public QObject {
    Q_OBJECT
  public:
    explicit OutsideClickDismissal(QDialog* dialog);

    // Attaches the behaviour and shows the dialog.
    static void open(QDialog* dialog);

    // Keeps the dialog open on outside clicks (for example while it is saving).
    void setEnabled(bool enabled) { enabled_ = enabled; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Held as a widget: events reach the filter while the dialog is being torn down, when it is no longer a
    // QDialog.
    QPointer<QWidget> dialog_;
    bool enabled_ = true;
};

}  // namespace quorvel
