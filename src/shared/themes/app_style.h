#pragma once

#include <QProxyStyle>

namespace quorvel {

// Fusion with the program's keyboard-focus rule: buttons are reached with Tab but not focused by a click, so
// the focus look in the style sheet shows only where the keyboard is, never on the button last clicked.
class AppStyle : public QProxyStyle {
    Q_OBJECT
  public:
    AppStyle();

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

}  // namespace quorvel
