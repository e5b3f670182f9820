#pragma once

#include <QProxyStyle>

namespace quorvel {

// Fusion with the program's keyboard-focus rule: buttons are reached with Tab but not focused by a click, so
// the focus look in the style sheet shows only where the keyboard is, never on the button last clicked. A
// drop-down passes the wheel to the page it stands in: in a long form, scrolling over one silently changed
// what the user had chosen.
class AppStyle : public QProxyStyle {
    Q_OBJECT
  public:
    AppStyle();

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::unpolish;

  private:
    QObject* wheelToPage_;
};

}  // namespace quorvel
