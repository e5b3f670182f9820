#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace quorvel {

// The pen most icon lines are drawn with; the icon painter sets it before an icon's own drawing starts.
inline QPen iconStroke(const QColor& color, qreal width = 2.0) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// For an icon's solid parts: no outline, filled in the icon's colour.
inline void fillIconShapes(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
}

// Paints the program's icons. Each set of icons only describes how every one of its icons is drawn on a
// 24 x 24 grid (`draw`); painting them here, scaled, lets them take any theme colour and stay sharp at any
// size and screen density.
template <typename Icon, void (*draw)(QPainter&, Icon, const QColor&)>
class IconPainter {
  public:
    static QPixmap pixmap(Icon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0) {
        QPixmap pixmap(QSize(size, size) * devicePixelRatio);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        painter.setPen(iconStroke(color));
        painter.setBrush(Qt::NoBrush);
        draw(painter, icon, color);
        return pixmap;
    }

    // Sharp on both ordinary and high-density screens.
    static QIcon icon(Icon icon, const QColor& color, int size = 24) {
        QIcon result;
        result.addPixmap(pixmap(icon, color, size, 1.0));
        result.addPixmap(pixmap(icon, color, size, 2.0));
        return result;
    }
};

}  // namespace quorvel
