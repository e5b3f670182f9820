#include "shared/themes/app_style.h"

#include <QAbstractButton>
#include <QStyleFactory>

namespace quorvel {

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // A policy chosen on purpose (no focus at all) stays.
    if (qobject_cast<QAbstractButton*>(widget) && widget->focusPolicy() == Qt::StrongFocus) {
        widget->setFocusPolicy(Qt::TabFocus);
    }
}

}  // namespace quorvel
