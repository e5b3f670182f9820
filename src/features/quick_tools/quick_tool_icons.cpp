/*
 * Draws one icon at a time from literal coordinates on the painter it is given, with outlines in
 * the pen that the painter arrives with. Icons with solid parts call fillIconShapes partway
 * through, so the order inside a case matters: outlines come before that call and solid shapes
 * after it. The painter's state is not restored at the end, so a caller that draws more has to set
 * its own pen and brush again.
 */
#include "features/quick_tools/quick_tool_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvel {

namespace {

// Painter coordinates grow downwards, so an upward head has its two barbs below the tip. The tip
// (8, 4) with up set gives (4.5, 7.5), (8, 4), (11.5, 7.5); without up, d is -1 and the barbs lie
// above the tip.
void arrowHead(QPainter& p, QPointF tip, bool up) {
    const double d = up ? 1 : -1;
    p.drawPolyline(QPolygonF(
        {QPointF(tip.x() - 3.5, tip.y() + 3.5 * d), tip, QPointF(tip.x() + 3.5, tip.y() + 3.5 * d)}));
}

}  // namespace

// The colour is used just by the icons that change the pen or brush; the others rely on the
// painter as set up by the caller. The switch has no default, so a value outside the enum draws
// nothing.
void drawQuickToolIcon(QPainter& p, QuickToolIcon icon, const QColor& color) {
    switch (icon) {
        case QuickToolIcon::swapVertical:
            p.drawLine(QPointF(8, 4), QPointF(8, 17));
            arrowHead(p, QPointF(8, 4), true);
            p.drawLine(QPointF(16, 7), QPointF(16, 20));
            arrowHead(p, QPointF(16, 20), false);
            break;
        case QuickToolIcon::warning:
            p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(22, 20.5), QPointF(2, 20.5)}));
            p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
            // The dot of the exclamation mark is solid. Filling starts after the triangle, which
            // would otherwise be painted solid and swallow the mark.
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 17.3), 1.2, 1.2);
            break;
        case QuickToolIcon::edit:
            p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(4.8, 16), QPointF(15.5, 5.3), QPointF(18.7, 8.5),
                                     QPointF(8, 19.2)}));
            p.drawLine(QPointF(13.5, 7.3), QPointF(16.7, 10.5));
            break;
        case QuickToolIcon::refresh: {
            // QPainter takes arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. This arc runs from 60 to 360 degrees, which leaves a gap at the upper right
            // for the solid arrowhead.
            p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 300 * 16);
            fillIconShapes(p, color);
            p.drawPolygon(QPolygonF({QPointF(20.5, 3.5), QPointF(20.5, 10), QPointF(14, 10)}));
            break;
        }
        case QuickToolIcon::star: {
            fillIconShapes(p, color);
            QPolygonF star;
            // Ten corners, 36 degrees apart, alternate between the outer radius 9.5 and the inner
            // radius 4. The start angle of -90 degrees points up because y grows downwards: i = 0
            // gives (12, 3), i = 1 about (14.35, 9.26).
            for (int i = 0; i < 10; ++i) {
                const double r = i % 2 == 0 ? 9.5 : 4.0;
                const double a = -M_PI / 2 + i * M_PI / 5;
                star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
            }
            p.drawPolygon(star);
            break;
        }
        case QuickToolIcon::globe:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawEllipse(QPointF(12, 12), 4, 9);
            p.drawLine(QPointF(3, 12), QPointF(21, 12));
            p.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
            p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
            break;
        case QuickToolIcon::exchange:
            // The arcs cover 20 to 160 and 200 to 340 degrees. The 40 degree gaps left at either
            // side are where the arrowheads go.
            p.drawArc(QRectF(3, 3, 18, 18), 20 * 16, 140 * 16);
            p.drawArc(QRectF(3, 3, 18, 18), 200 * 16, 140 * 16);
            fillIconShapes(p, color);
            p.drawPolygon(QPolygonF({QPointF(21.5, 8), QPointF(21.5, 13), QPointF(16.8, 11)}));
            p.drawPolygon(QPolygonF({QPointF(2.5, 16), QPointF(2.5, 11), QPointF(7.2, 13)}));
            // Text is painted with the pen, so the stroke pen is set again after the solid
            // arrowheads instead of relying on what fillIconShapes left.
            p.setPen(iconStroke(color));
            p.setBrush(Qt::NoBrush);
            p.drawText(QRectF(6, 6, 12, 12), Qt::AlignCenter, QStringLiteral("$"));
            break;
        case QuickToolIcon::thumbUp:
            p.drawRect(QRectF(3, 10, 4, 10));
            p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(11, 3.5), QPointF(13, 4.5), QPointF(12.5, 9),
                                      QPointF(19.5, 9), QPointF(21, 11), QPointF(18.5, 20), QPointF(7, 20)}));
            break;
        case QuickToolIcon::help:
            p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
            // The hook of the question mark starts at its lowest point (12, 12.5) and sweeps 270
            // degrees over the right and the top to the left side. The stem below starts at that
            // same point.
            p.drawArc(QRectF(9, 6.5, 6, 6), -90 * 16, 270 * 16);
            p.drawLine(QPointF(12, 12.5), QPointF(12, 14));
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 17.2), 1.2, 1.2);
            break;
        case QuickToolIcon::block:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            // The ends lie on the circle: each is 6.4 from the centre on both axes, close to 9
            // divided by the square root of 2.
            p.drawLine(QPointF(5.6, 18.4), QPointF(18.4, 5.6));
            break;
        case QuickToolIcon::restaurant:
            p.drawLine(QPointF(7, 3), QPointF(7, 21));
            p.drawLine(QPointF(4.5, 3), QPointF(4.5, 8));
            p.drawLine(QPointF(9.5, 3), QPointF(9.5, 8));
            // A sweep from 180 to 360 degrees is the lower half of the ellipse, which joins the
            // outer prongs and meets the handle at y = 10.
            p.drawArc(QRectF(4.5, 4, 5, 6), 180 * 16, 180 * 16);
            p.drawLine(QPointF(17, 13), QPointF(17, 21));
            // The lambda keeps the path local to this expression. A plain declaration here would
            // need braces around the case, as the location icon has, because later labels would
            // jump past it.
            p.drawPath([] {
                QPainterPath path;
                path.moveTo(17, 13);
                path.cubicTo(13, 12, 13, 4, 17, 3);
                path.lineTo(17, 13);
                return path;
            }());
            break;
        case QuickToolIcon::bar:
            p.drawPolygon(QPolygonF({QPointF(3.5, 4), QPointF(20.5, 4), QPointF(12, 13)}));
            p.drawLine(QPointF(12, 13), QPointF(12, 20));
            p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
            break;
        case QuickToolIcon::taxi:
            p.drawRect(QRectF(9, 3, 6, 3));
            p.drawPolyline(
                QPolygonF({QPointF(4, 12), QPointF(6.5, 6.5), QPointF(17.5, 6.5), QPointF(20, 12)}));
            p.drawRoundedRect(QRectF(3, 12, 18, 5.5), 1.5, 1.5);
            p.drawLine(QPointF(6, 17.5), QPointF(6, 20));
            p.drawLine(QPointF(18, 17.5), QPointF(18, 20));
            break;
        case QuickToolIcon::hairdresser:
            p.drawEllipse(QPointF(6.5, 6.5), 3, 3);
            p.drawEllipse(QPointF(6.5, 17.5), 3, 3);
            p.drawLine(QPointF(9, 8.5), QPointF(20, 18));
            p.drawLine(QPointF(9, 15.5), QPointF(20, 6));
            break;
        case QuickToolIcon::delivery:
            p.drawRect(QRectF(2.5, 6, 11, 10));
            p.drawPolyline(QPolygonF({QPointF(13.5, 9), QPointF(18, 9), QPointF(21.5, 12.5),
                                      QPointF(21.5, 16), QPointF(13.5, 16)}));
            p.drawEllipse(QPointF(7, 18), 2, 2);
            p.drawEllipse(QPointF(17.5, 18), 2, 2);
            break;
        case QuickToolIcon::arrowForward:
            p.drawLine(QPointF(4, 12), QPointF(20, 12));
            p.drawPolyline(QPolygonF({QPointF(13, 5), QPointF(20, 12), QPointF(13, 19)}));
            break;
        case QuickToolIcon::location: {
            QPainterPath path;
            path.moveTo(12, 21.5);
            path.cubicTo(6, 14.5, 5, 12, 5, 9.5);
            // QPainterPath takes whole degrees, unlike drawArc. The arc begins at (5, 9.5), where
            // the first curve ended, so no joining line appears, and the negative sweep goes
            // clockwise over the top to (19, 9.5).
            path.arcTo(QRectF(5, 2.5, 14, 14), 180, -180);
            path.cubicTo(19, 12, 18, 14.5, 12, 21.5);
            p.drawPath(path);
            p.drawEllipse(QPointF(12, 9.5), 2.5, 2.5);
            break;
        }
    }
}

}  // namespace quorvel
