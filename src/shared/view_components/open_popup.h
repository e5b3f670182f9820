#pragma once

#include <QObject>

namespace quorvel {

// Keeps Escape for an open drop-down or menu. A screen's own Escape shortcut would otherwise fire while one
// of its drop-downs is open (the list belongs to the screen) and close the whole screen with what was typed;
// with this, Escape closes only the drop-down.
class OpenPopup : public QObject {
    Q_OBJECT
  public:
    // Installs the one application-wide filter; later calls do nothing.
    static void keepEscape();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace quorvel
