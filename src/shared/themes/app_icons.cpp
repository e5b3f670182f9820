#include "shared/themes/app_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

// Every icon is drawn on a 24 x 24 grid.
void draw(QPainter& p, AppIcon icon, const QColor& color) {
    QPen stroke(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
        case AppIcon::moreVert:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2.0, 2.0);
            break;
        case AppIcon::arrowBack:
            p.drawLine(QPointF(20, 12), QPointF(5, 12));
            p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
            break;
        case AppIcon::personOutline:
            p.drawEllipse(QPointF(12, 8), 3.6, 3.6);
            p.drawRoundedRect(QRectF(5, 15, 14, 5), 2.5, 2.5);
            break;
        case AppIcon::person:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 8), 4.0, 4.0);
            p.drawRoundedRect(QRectF(4, 14, 16, 6.5), 3.0, 3.0);
            break;
        case AppIcon::group:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(9, 8), 3.4, 3.4);
            p.drawRoundedRect(QRectF(2.5, 13.5, 13, 6.5), 3.0, 3.0);
            p.drawEllipse(QPointF(16.5, 8.5), 2.8, 2.8);
            p.drawRoundedRect(QRectF(16.5, 14, 5.5, 6), 2.5, 2.5);
            break;
        case AppIcon::currencyExchange:
            p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
            p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
            p.drawPolyline(QPolygonF({QPointF(16.5, 2.5), QPointF(19, 6.5), QPointF(15, 8)}));
            p.drawPolyline(QPolygonF({QPointF(7.5, 21.5), QPointF(5, 17.5), QPointF(9, 16)}));
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
            p.drawArc(QRectF(9.5, 8.8, 5, 3.4), 0, 180 * 16);
            p.drawArc(QRectF(9.5, 11.8, 5, 3.4), 180 * 16, 180 * 16);
            break;
        case AppIcon::chartLine:
            p.drawPolyline(QPolygonF({QPointF(3, 3), QPointF(3, 21), QPointF(21, 21)}));
            p.drawPolyline(QPolygonF({QPointF(6, 16), QPointF(10, 11), QPointF(14, 14), QPointF(20, 6)}));
            break;
        case AppIcon::calculator:
            p.drawRoundedRect(QRectF(5, 2.5, 14, 19), 2, 2);
            p.drawRect(QRectF(8, 5.5, 8, 3.5));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (double y : {13.0, 17.5}) {
                for (double x : {9.0, 12.0, 15.0}) p.drawEllipse(QPointF(x, y), 1.1, 1.1);
            }
            break;
        case AppIcon::logout:
            p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(5, 4), QPointF(5, 20), QPointF(11, 20)}));
            p.drawLine(QPointF(10, 12), QPointF(20, 12));
            p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
            break;
        case AppIcon::receipt: {
            QPainterPath path;
            path.moveTo(5, 3);
            path.lineTo(19, 3);
            path.lineTo(19, 21);
            path.lineTo(16.7, 19.5);
            path.lineTo(14.3, 21);
            path.lineTo(12, 19.5);
            path.lineTo(9.7, 21);
            path.lineTo(7.3, 19.5);
            path.lineTo(5, 21);
            path.closeSubpath();
            p.drawPath(path);
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            for (double y : {8.0, 11.5, 15.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
            break;
        }
        case AppIcon::handshake:
            p.drawPolyline(QPolygonF({QPointF(2, 9), QPointF(6, 6), QPointF(10, 7), QPointF(14, 5.5),
                                      QPointF(18, 6), QPointF(22, 9)}));
            p.drawPolyline(QPolygonF({QPointF(10, 7), QPointF(7.5, 10), QPointF(9.5, 11.5), QPointF(13, 9),
                                      QPointF(18.5, 14)}));
            p.drawPolyline(QPolygonF({QPointF(4, 11), QPointF(8.5, 15.5), QPointF(11, 18), QPointF(13, 18.5),
                                      QPointF(18.5, 14), QPointF(20, 11.5)}));
            p.drawLine(QPointF(10.5, 14), QPointF(13.5, 16.5));
            break;
        case AppIcon::tap:
            p.drawArc(QRectF(6, 2.5, 8, 8), 0, 180 * 16);
            p.drawPolyline(QPolygonF({QPointF(8.5, 21), QPointF(6, 15.5), QPointF(7.5, 14.5), QPointF(10, 16.5),
                                      QPointF(10, 7.5)}));
            p.drawPolyline(QPolygonF({QPointF(10, 7.5), QPointF(11.5, 6.2), QPointF(13, 7.5), QPointF(13, 12),
                                      QPointF(18, 13), QPointF(18.5, 16), QPointF(17, 21)}));
            break;
        case AppIcon::add:
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
            p.drawLine(QPointF(5, 12), QPointF(19, 12));
            break;
        case AppIcon::close:
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        case AppIcon::chevronDown:
            p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
            break;
        case AppIcon::chevronUp:
            p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
            break;
        case AppIcon::search:
            p.drawEllipse(QPointF(10, 10), 6.0, 6.0);
            p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
            break;
        case AppIcon::category:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPolygon(QPolygonF({QPointF(12, 2.5), QPointF(17.5, 11), QPointF(6.5, 11)}));
            p.drawEllipse(QPointF(17.5, 17.5), 4.0, 4.0);
            p.drawRect(QRectF(3, 13.5, 8, 8));
            break;
        case AppIcon::calendar:
            p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
            p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
            p.drawLine(QPointF(8, 2.5), QPointF(8, 6.5));
            p.drawLine(QPointF(16, 2.5), QPointF(16, 6.5));
            break;
        case AppIcon::check:
            p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
            break;
        case AppIcon::dot:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
            break;
    }
}

}  // namespace

QPixmap AppIcons::pixmap(AppIcon icon, const QColor& color, int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    draw(painter, icon, color);
    return pixmap;
}

QIcon AppIcons::icon(AppIcon icon, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(icon, color, size, 1.0));
    result.addPixmap(pixmap(icon, color, size, 2.0));
    return result;
}

}  // namespace quorvel
