#include "shared/view_components/cross_fade_widget.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace quorvel {

CrossFadeWidget* CrossFadeWidget::start(QWidget* target, int durationMs) {
    if (!target || !target->isVisible() || target->size().isEmpty()) return nullptr;
    // A fade still running is replaced: the picture below already shows the latest look.
    for (CrossFadeWidget* earlier : target->findChildren<CrossFadeWidget*>(Qt::FindDirectChildrenOnly)) {
        earlier->deleteLater();
        earlier->hide();
    }
    auto* fade = new CrossFadeWidget(target, target->grab());
    auto* animation = new QVariantAnimation(fade);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, fade, [fade](const QVariant& value) {
        fade->opacity_ = value.toReal();
        fade->update();
    });
    connect(animation, &QVariantAnimation::finished, fade, &QObject::deleteLater);
    animation->start();
    return fade;
}

CrossFadeWidget::CrossFadeWidget(QWidget* target, QPixmap picture)
    : QWidget(target), picture_(std::move(picture)) {
    setObjectName(QStringLiteral("CrossFade"));
    // Only a picture: clicks and keys go to the live widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(target->rect());
    target->installEventFilter(this);
    raise();
    show();
}

bool CrossFadeWidget::eventFilter(QObject* watched, QEvent* event) {
    // A resized window no longer matches the picture, so the fade ends at once.
    if (watched == parent() && event->type() == QEvent::Resize) {
        hide();
        deleteLater();
    }
    return QWidget::eventFilter(watched, event);
}

void CrossFadeWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(rect(), picture_);
}

}  // namespace quorvel
