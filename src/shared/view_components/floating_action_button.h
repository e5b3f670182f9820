#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QString>

#include <functional>

namespace quorvel {

// The round button a screen's main action floats on, in the screen's bottom right corner ("Create group",
// "Add expense", "Add members"). It keeps to that corner as the screen resizes and stays above the screen's
// content; its icon is drawn again in the theme's colour when the theme changes.
class FloatingActionButton : public QPushButton {
    Q_OBJECT
  public:
    static constexpr int kSize = 56;
    // Between the button and the corner, besides the 8 px the screen's own edge keeps free; a list under the
    // button ends this far and the button's size above the bottom, so that its last row can be seen.
    static constexpr int kMargin = 16;

    using IconInColour = std::function<QIcon(const QColor&)>;

    // `label` is the tool tip and the name a screen reader says.
    FloatingActionButton(const QString& label, IconInColour icon, QWidget* screen);

    // Back into the corner and above the screen's other children.
    void place();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refreshIcon();

    IconInColour icon_;
};

}  // namespace quorvel
