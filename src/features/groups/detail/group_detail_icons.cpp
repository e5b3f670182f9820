/*
 * Draws the group page's own icons from strokes and filled shapes, with one switch case for each
 * DetailIcon. The header hands drawDetailIcon to the IconPainter template, so the signature here
 * has to fit that template. Outlines use the pen the painter arrives with; the colour argument
 * goes only into fillIconShapes() and the ticket's dashed pen. Nothing here puts the painter's
 * state back, so in a case that has both, the plain strokes come before the change.
 */
#include "features/groups/detail/group_detail_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

// An enumerator without a case draws nothing, so a new icon needs a case here besides its line in
// the header. The points drawn lie between 2 and 22 on both axes, which leaves the pen's width
// room inside the grid.
void drawDetailIcon(QPainter& p, DetailIcon icon, const QColor& color) {
    switch (icon) {
        case DetailIcon::addChart:
            p.drawPolyline(QPolygonF({QPointF(3, 3), QPointF(3, 21), QPointF(21, 21)}));
            p.drawLine(QPointF(8, 17), QPointF(8, 13));
            p.drawLine(QPointF(12, 17), QPointF(12, 10));
            p.drawLine(QPointF(16, 17), QPointF(16, 14));
            // The plus is centred on (17, 6) and ends at y 9, clear of the third bar, whose top is
            // at y 14.
            p.drawLine(QPointF(17, 3), QPointF(17, 9));
            p.drawLine(QPointF(14, 6), QPointF(20, 6));
            break;
        case DetailIcon::bolt:
            fillIconShapes(p, color);
            p.drawPolygon(QPolygonF({QPointF(13.5, 2), QPointF(5, 13.5), QPointF(11, 13.5), QPointF(10, 22),
                                     QPointF(19, 10), QPointF(13, 10)}));
            break;
        case DetailIcon::car:
            p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(6.5, 6), QPointF(17.5, 6), QPointF(20, 12)}));
            p.drawRoundedRect(QRectF(3, 12, 18, 5.5), 1.5, 1.5);
            p.drawLine(QPointF(6, 17.5), QPointF(6, 20));
            p.drawLine(QPointF(18, 17.5), QPointF(18, 20));
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(7, 14.8), 1.3, 1.3);
            p.drawEllipse(QPointF(17, 14.8), 1.3, 1.3);
            break;
        case DetailIcon::shoppingBag:
            p.drawRoundedRect(QRectF(4.5, 8, 15, 13), 1.5, 1.5);
            // drawArc() counts in sixteenths of a degree, so 180 * 16 is the upper half of the
            // ellipse. It ends at y 7.5 (3 plus half of 9), at x 8.5 and 15.5, where the two
            // straight lines take over.
            p.drawArc(QRectF(8.5, 3, 7, 9), 0, 180 * 16);
            p.drawLine(QPointF(8.5, 7.5), QPointF(8.5, 10.5));
            p.drawLine(QPointF(15.5, 7.5), QPointF(15.5, 10.5));
            break;
        case DetailIcon::ticket: {
            QPainterPath path;
            path.moveTo(3, 6);
            path.lineTo(21, 6);
            path.lineTo(21, 10);
            // A path's arcTo() takes whole degrees, unlike drawArc(). This one starts at the top
            // of a circle around (21, 12) and turns counter-clockwise through its left side to
            // (21, 14), which cuts a notch into the edge; the left notch mirrors it.
            path.arcTo(QRectF(19, 10, 4, 4), 90, 180);
            path.lineTo(21, 18);
            path.lineTo(3, 18);
            path.lineTo(3, 14);
            path.arcTo(QRectF(1, 10, 4, 4), -90, 180);
            path.closeSubpath();
            p.drawPath(path);
            // The dashed pen replaces the outline's pen, so it is set after the path is drawn. The
            // flat cap keeps the dashes from growing into the gaps.
            p.setPen(QPen(color, 1.5, Qt::DashLine, Qt::FlatCap));
            p.drawLine(QPointF(15, 7.5), QPointF(15, 16.5));
            break;
        }
        case DetailIcon::subscriptions:
            p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
            p.drawLine(QPointF(4.5, 7), QPointF(19.5, 7));
            p.drawRoundedRect(QRectF(3, 10.5, 18, 10.5), 1.5, 1.5);
            fillIconShapes(p, color);
            p.drawPolygon(QPolygonF({QPointF(10, 13), QPointF(15, 15.75), QPointF(10, 18.5)}));
            break;
        case DetailIcon::family:
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(7, 5.5), 2.5, 2.5);
            p.drawEllipse(QPointF(17, 5.5), 2.5, 2.5);
            p.drawEllipse(QPointF(12, 11.5), 2.0, 2.0);
            p.drawRoundedRect(QRectF(4, 9, 6, 12), 2.5, 2.5);
            p.drawRoundedRect(QRectF(14, 9, 6, 12), 2.5, 2.5);
            // The small body fills x 10 to 14, exactly the gap between the two large ones, and all
            // three end at y 21.
            p.drawRoundedRect(QRectF(10, 14.5, 4, 6.5), 1.5, 1.5);
            break;
        case DetailIcon::medical:
            p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
            // The handle is left open at the bottom, where the top edge of the case at y 7 closes
            // it.
            p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(9, 4), QPointF(15, 4), QPointF(15, 7)}));
            p.drawLine(QPointF(12, 10.5), QPointF(12, 16.5));
            p.drawLine(QPointF(9, 13.5), QPointF(15, 13.5));
            break;
        case DetailIcon::paw:
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(5, 10.5), 2.0, 2.4);
            p.drawEllipse(QPointF(9, 6), 2.0, 2.4);
            p.drawEllipse(QPointF(15, 6), 2.0, 2.4);
            p.drawEllipse(QPointF(19, 10.5), 2.0, 2.4);
            // The rectangle overload takes a bounding box, while the toes above give a centre and
            // two radii.
            p.drawEllipse(QRectF(7, 12, 10, 8.5));
            break;
        case DetailIcon::bank:
            p.drawPolygon(QPolygonF({QPointF(2.5, 9), QPointF(12, 3.5), QPointF(21.5, 9)}));
            for (double x : {6.0, 10.0, 14.0, 18.0}) p.drawLine(QPointF(x, 11.5), QPointF(x, 17.5));
            p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
            break;
        case DetailIcon::label: {
            QPainterPath path;
            path.moveTo(3, 6);
            path.lineTo(15, 6);
            path.lineTo(21, 12);
            path.lineTo(15, 18);
            path.lineTo(3, 18);
            path.closeSubpath();
            p.drawPath(path);
            break;
        }
        case DetailIcon::swap:
            p.drawLine(QPointF(4, 8), QPointF(19, 8));
            p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(19, 8), QPointF(15, 12)}));
            // The second arrow is the first turned half round about (12, 12): (4, 8) becomes (20,
            // 16). A change to one has to be mirrored in the other.
            p.drawLine(QPointF(20, 16), QPointF(5, 16));
            p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(5, 16), QPointF(9, 20)}));
            break;
        case DetailIcon::addCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
            p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
            break;
        case DetailIcon::pencil:
            p.drawPolygon(QPolygonF(
                {QPointF(4, 20), QPointF(5, 15.5), QPointF(16, 4.5), QPointF(19.5, 8), QPointF(8.5, 19)}));
            // Both ends lie on the long edges of the polygon, so they have to move along with it.
            p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
            break;
        case DetailIcon::banknotes:
            p.drawRect(QRectF(5, 5, 16, 10));
            p.drawEllipse(QPointF(13, 10), 2.3, 2.3);
            // Just the left and bottom edges of the note behind, so that no line crosses the front
            // one.
            p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 18), QPointF(18, 18)}));
            break;
        case DetailIcon::moneyOff:
            p.drawRect(QRectF(3, 6, 18, 12));
            p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
            break;
        case DetailIcon::arrowForward:
            p.drawLine(QPointF(4, 12), QPointF(19, 12));
            p.drawPolyline(QPolygonF({QPointF(13, 5), QPointF(20, 12), QPointF(13, 19)}));
            break;
        case DetailIcon::checkCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
            break;
    }
}

}  // namespace quorvel
