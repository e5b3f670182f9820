#include "shared/themes/app_style.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QStyleFactory>

namespace quorvel {

namespace {

// Leaves a wheel event unaccepted and unhandled, so the application hands it on to the parents.
class WheelToPage : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        event->ignore();
        return true;
    }
};

}  // namespace

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), wheelToPage_(new WheelToPage(this)) {}

void AppStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // A policy chosen on purpose (no focus at all) stays.
    if (qobject_cast<QAbstractButton*>(widget) && widget->focusPolicy() == Qt::StrongFocus) {
        widget->setFocusPolicy(Qt::TabFocus);
    }
    if (qobject_cast<QComboBox*>(widget)) widget->installEventFilter(wheelToPage_);
}

void AppStyle::unpolish(QWidget* widget) {
    widget->removeEventFilter(wheelToPage_);
    QProxyStyle::unpolish(widget);
}

}  // namespace quorvel
