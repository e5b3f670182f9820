/*
 * Draws the program's icons as vector shapes with QPainter, using coordinates inside a 24 by 24
 * square with y growing downwards. drawAppIcon picks one icon by its enumerator and paints it
 * straight onto the caller's painter; IconPainter takes that function as a template argument to
 * form AppIcons. Outline parts use the pen already on the painter, while solid parts come after a
 * call to fillIconShapes. Pen and brush are the shared state, so within an icon the order of the
 * calls decides which parts are outlined and which are filled.
 */
#include "shared/themes/app_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

// Runs clockwise from the top point and mirrors itself about x = 12, so a change on one side needs
// its twin on the other: the control point at 16.5 on the right answers to 7.5 on the left, both
// 4.5 from the middle. closeSubpath supplies the last edge from (4, 5.5) back to (12, 2.5);
// without it a stroked shield would have a gap there.
QPainterPath iconShieldOutline() {
    QPainterPath shield;
    shield.moveTo(12, 2.5);
    shield.lineTo(20, 5.5);
    shield.lineTo(20, 11);
    shield.cubicTo(20, 16, 16.5, 19.8, 12, 21.5);
    shield.cubicTo(7.5, 19.8, 4, 16, 4, 11);
    shield.lineTo(4, 5.5);
    shield.closeSubpath();
    return shield;
}

// Pen and brush changes are not undone at the end: an icon that calls setPen or fillIconShapes
// leaves the painter that way, so a caller who goes on drawing must set its own state or wrap the
// call in save and restore. `color` matters only where a case makes a new pen or fills; other
// strokes take their colour from the painter's current pen.
void drawAppIcon(QPainter& p, AppIcon icon, const QColor& color) {
    // There is no default branch, so a new enumerator without a case draws nothing, and compilers
    // that check switches over enums can point it out.
    switch (icon) {
        case AppIcon::moreVert:
            fillIconShapes(p, color);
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
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 8), 4.0, 4.0);
            p.drawRoundedRect(QRectF(4, 14, 16, 6.5), 3.0, 3.0);
            break;
        case AppIcon::group:
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(9, 8), 3.4, 3.4);
            p.drawRoundedRect(QRectF(2.5, 13.5, 13, 6.5), 3.0, 3.0);
            p.drawEllipse(QPointF(16.5, 8.5), 2.8, 2.8);
            p.drawRoundedRect(QRectF(16.5, 14, 5.5, 6), 2.5, 2.5);
            break;
        case AppIcon::currencyExchange:
            // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The upper arc covers 30 to 180 degrees and the lower one 210 to 360, which leaves
            // two gaps of 30 degrees near the arrowheads.
            p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
            p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
            p.drawPolyline(QPolygonF({QPointF(16.5, 2.5), QPointF(19, 6.5), QPointF(15, 8)}));
            p.drawPolyline(QPolygonF({QPointF(7.5, 21.5), QPointF(5, 17.5), QPointF(9, 16)}));
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
            // Two half ellipses form the curves of the sign: the first keeps only its upper half,
            // from y = 10.5 up to 8.8, and the second only its lower half, from 13.5 down to 15.2.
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
            // From here shapes are solid, so the body and the display are drawn before this call;
            // after it they would become filled blocks. The loops then place two rows of three
            // keys.
            fillIconShapes(p, color);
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
            // The torn lower edge swings between y = 21 and 19.5 in six steps of about 2.3 along
            // x, from 19 back to 5, so it ends at the height where it began.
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
            p.drawPolyline(QPolygonF(
                {QPointF(10, 7), QPointF(7.5, 10), QPointF(9.5, 11.5), QPointF(13, 9), QPointF(18.5, 14)}));
            p.drawPolyline(QPolygonF({QPointF(4, 11), QPointF(8.5, 15.5), QPointF(11, 18), QPointF(13, 18.5),
                                      QPointF(18.5, 14), QPointF(20, 11.5)}));
            p.drawLine(QPointF(10.5, 14), QPointF(13.5, 16.5));
            break;
        case AppIcon::tap:
            p.drawArc(QRectF(6, 2.5, 8, 8), 0, 180 * 16);
            p.drawPolyline(QPolygonF({QPointF(8.5, 21), QPointF(6, 15.5), QPointF(7.5, 14.5),
                                      QPointF(10, 16.5), QPointF(10, 7.5)}));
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
            // The heavier stroke keeps the mark visible when it is shown small: at 14 px, the size
            // the style sheet gives a drop-down arrow, 2.6 units come to about 1.5 px.
            p.setPen(iconStroke(color, 2.6));
            p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
            break;
        case AppIcon::chevronUp:
            p.setPen(iconStroke(color, 2.6));
            p.drawPolyline(QPolygonF({QPointF(6, 15), QPointF(12, 9), QPointF(18, 15)}));
            break;
        case AppIcon::chevronLeft:
            p.setPen(iconStroke(color, 2.6));
            p.drawPolyline(QPolygonF({QPointF(15, 6), QPointF(9, 12), QPointF(15, 18)}));
            break;
        case AppIcon::chevronRight:
            p.setPen(iconStroke(color, 2.6));
            p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
            break;
        case AppIcon::search:
            p.drawEllipse(QPointF(10, 10), 6.0, 6.0);
            p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
            break;
        case AppIcon::category:
            fillIconShapes(p, color);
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
            p.setPen(iconStroke(color, 3.2));
            p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
            break;
        case AppIcon::dot:
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
            break;
        case AppIcon::email:
            p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
            p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(12, 13), QPointF(20.5, 7)}));
            break;
        case AppIcon::lock:
            p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
            // The shackle is the upper half of an ellipse whose middle is at y = 3.5 + 4.5 = 8, so
            // the two straight legs pick up at (8, 8) and (16, 8) and run down to the body's top
            // edge at 10.5. Moving one of these means moving the others.
            p.drawArc(QRectF(8, 3.5, 8, 9), 0, 180 * 16);
            p.drawLine(QPointF(8, 8), QPointF(8, 10.5));
            p.drawLine(QPointF(16, 8), QPointF(16, 10.5));
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 15.7), 1.5, 1.5);
            break;
        case AppIcon::visibility:
        case AppIcon::visibilityOff: {
            QPainterPath eye;
            // A quadratic curve with level ends reaches only halfway to its control point: with
            // ends at y = 12 and the control at 2, the upper lid peaks at y = 7, and the lower lid
            // mirrors it at 17. That leaves room for the pupil, which spans 8.8 to 15.2.
            eye.moveTo(2, 12);
            eye.quadTo(12, 2, 22, 12);
            eye.quadTo(12, 22, 2, 12);
            p.drawPath(eye);
            p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
            if (icon == AppIcon::visibilityOff) p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
            break;
        }
        case AppIcon::dashboard:
            fillIconShapes(p, color);
            p.drawRoundedRect(QRectF(3, 3, 8, 10), 1, 1);
            p.drawRoundedRect(QRectF(3, 15, 8, 6), 1, 1);
            p.drawRoundedRect(QRectF(13, 3, 8, 6), 1, 1);
            p.drawRoundedRect(QRectF(13, 11, 8, 10), 1, 1);
            break;
        case AppIcon::login:
            p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(19, 4), QPointF(19, 20), QPointF(13, 20)}));
            p.drawLine(QPointF(4, 12), QPointF(14, 12));
            p.drawPolyline(QPolygonF({QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)}));
            break;
        case AppIcon::security: {
            fillIconShapes(p, color);
            p.drawPath(iconShieldOutline());
            p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Clear mode erases what the pen covers, so the tick becomes a transparent hole that
            // shows whatever lies behind the icon, and the pen's white never appears. This needs a
            // target with an alpha channel. The mode is set back afterwards, or later drawing
            // would go on erasing.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
        case AppIcon::home:
            p.drawPolyline(QPolygonF({QPointF(3, 11.5), QPointF(12, 3.5), QPointF(21, 11.5)}));
            p.drawPolyline(
                QPolygonF({QPointF(5.5, 9.5), QPointF(5.5, 20.5), QPointF(18.5, 20.5), QPointF(18.5, 9.5)}));
            p.drawRect(QRectF(10, 14, 4, 6.5));
            break;
        case AppIcon::school:
            fillIconShapes(p, color);
            p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(23, 9), QPointF(12, 14.5), QPointF(1, 9)}));
            // fillIconShapes changed the pen for the solid cap, so a stroke pen has to be given
            // back for the lines below.
            p.setPen(iconStroke(color));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF(
                {QPointF(6, 12), QPointF(6, 17), QPointF(12, 20), QPointF(18, 17), QPointF(18, 12)}));
            p.drawLine(QPointF(21.5, 9.5), QPointF(21.5, 16));
            break;
        case AppIcon::flight: {
            fillIconShapes(p, color);
            QPainterPath plane;
            plane.moveTo(2.5, 19.5);
            plane.lineTo(21.5, 19.5);
            plane.lineTo(21.5, 21);
            plane.lineTo(2.5, 21);
            plane.closeSubpath();
            p.drawPath(plane);
            p.save();
            // The aircraft is laid out flat around its own centre with the nose towards +x, then
            // turned and moved. QPainter applies the latest transform to the points first, so the
            // turn happens about that centre and not about the icon's corner. A negative angle
            // turns anticlockwise and lifts the nose: (9, 0) lands near (20.2, 7.2).
            p.translate(12, 11);
            p.rotate(-25);
            p.drawRoundedRect(QRectF(-9, -1.6, 18, 3.2), 1.6, 1.6);
            p.drawPolygon(QPolygonF({QPointF(-1, -1), QPointF(3, -1), QPointF(-2, -7), QPointF(-4, -7)}));
            p.drawPolygon(QPolygonF({QPointF(-1, 1), QPointF(3, 1), QPointF(-2, 6), QPointF(-4, 6)}));
            p.drawPolygon(
                QPolygonF({QPointF(-9, -1), QPointF(-6.5, -1), QPointF(-8.5, -4.5), QPointF(-9.8, -4.5)}));
            p.restore();
            break;
        }
        case AppIcon::restaurant:
            p.drawLine(QPointF(7, 3), QPointF(7, 21));
            p.drawPolyline(
                QPolygonF({QPointF(4, 3), QPointF(4, 8), QPointF(7, 10.5), QPointF(10, 8), QPointF(10, 3)}));
            p.drawLine(QPointF(17, 14), QPointF(17, 21));
            p.drawPolyline(QPolygonF(
                {QPointF(17, 14), QPointF(14.5, 13), QPointF(14.5, 7), QPointF(17, 3), QPointF(17, 14)}));
            break;
        case AppIcon::heart: {
            fillIconShapes(p, color);
            QPainterPath heart;
            // Starts at the lower tip, runs up the left lobe to the dip at (12, 7.5) and returns
            // down the right one. The right-hand points mirror the left about x = 12, for example
            // 21.5 and 2.5.
            heart.moveTo(12, 20.5);
            heart.cubicTo(2, 13.5, 2.5, 5, 7.5, 4.5);
            heart.cubicTo(10, 4.3, 11.5, 6, 12, 7.5);
            heart.cubicTo(12.5, 6, 14, 4.3, 16.5, 4.5);
            heart.cubicTo(21.5, 5, 22, 13.5, 12, 20.5);
            p.drawPath(heart);
            break;
        }
        case AppIcon::wallet:
            p.drawRoundedRect(QRectF(3, 6, 18, 14), 2.5, 2.5);
            p.drawPolyline(QPolygonF({QPointF(5, 6), QPointF(16, 3), QPointF(17, 6)}));
            p.drawRoundedRect(QRectF(14, 10.5, 7, 5), 1.5, 1.5);
            break;
        case AppIcon::arrowUp:
            p.drawLine(QPointF(12, 19), QPointF(12, 5));
            p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(12, 5), QPointF(18, 11)}));
            break;
        case AppIcon::arrowDown:
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
            p.drawPolyline(QPolygonF({QPointF(6, 13), QPointF(12, 19), QPointF(18, 13)}));
            break;
        case AppIcon::dragHandle:
            for (double y : {9.0, 15.0}) p.drawLine(QPointF(4, y), QPointF(20, y));
            break;
        case AppIcon::settings:
            p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
            for (int i = 0; i < 8; ++i) {
                // Saving and restoring around each tooth keeps the turns from adding up, so tooth
                // i stands at 45 * i degrees: for i = 2 the line runs from (18.5, 12) to (21.5,
                // 12). The teeth begin 6.5 from the centre, the radius of the ring drawn after the
                // loop.
                p.save();
                p.translate(12, 12);
                p.rotate(45.0 * i);
                p.drawLine(QPointF(0, -6.5), QPointF(0, -9.5));
                p.restore();
            }
            p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
            break;
        case AppIcon::archive:
        case AppIcon::unarchive:
            p.drawRect(QRectF(3, 4, 18, 4.5));
            p.drawPolyline(
                QPolygonF({QPointF(4.5, 8.5), QPointF(4.5, 20), QPointF(19.5, 20), QPointF(19.5, 8.5)}));
            // The box is the same for both; the arrow points down into it for archive and up out
            // of it for unarchive.
            if (icon == AppIcon::archive) {
                p.drawLine(QPointF(12, 11), QPointF(12, 17.5));
                p.drawPolyline(QPolygonF({QPointF(9, 14.5), QPointF(12, 17.5), QPointF(15, 14.5)}));
            } else {
                p.drawLine(QPointF(12, 17.5), QPointF(12, 11));
                p.drawPolyline(QPolygonF({QPointF(9, 14), QPointF(12, 11), QPointF(15, 14)}));
            }
            break;
        case AppIcon::deleteOutline:
            p.drawLine(QPointF(4, 6), QPointF(20, 6));
            p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6)}));
            p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6)}));
            p.drawLine(QPointF(10, 10), QPointF(10, 17));
            p.drawLine(QPointF(14, 10), QPointF(14, 17));
            break;
        case AppIcon::markEmailUnread:
            p.drawRoundedRect(QRectF(2.5, 6, 15.5, 12.5), 1.5, 1.5);
            p.drawPolyline(QPolygonF({QPointF(2.5, 7), QPointF(10.25, 12.5), QPointF(18, 7)}));
            // The envelope is finished before this switch to solid shapes, so that only the marker
            // dot at its upper right corner is filled.
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(19.5, 5), 3.0, 3.0);
            break;
    }
}

}  // namespace quorvel
