/*
 * Draws each member icon as strokes and simple shapes in grid coordinates from 0 to 24. The pen is
 * the one the painter arrives with, since no case sets it.
 */
#include "features/groups/members/group_members_icons.h"

#include "shared/themes/app_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

// A head above rounded shoulders, both centred on cx. With cx = 10 the shoulders span 3 to 17 and
// the head ends at 13.6, which leaves the upper right free for a plus or minus starting at 16.5.
void drawPerson(QPainter& p, double cx) {
    p.drawEllipse(QPointF(cx, 8), 3.6, 3.6);
    p.drawRoundedRect(QRectF(cx - 7, 15, 14, 5), 2.5, 2.5);
}

}  // namespace

void drawMemberIcon(QPainter& p, MemberIcon icon, const QColor& color) {
    switch (icon) {
        case MemberIcon::personAdd:
            drawPerson(p, 10);
            p.drawLine(QPointF(19.5, 6), QPointF(19.5, 12));
            p.drawLine(QPointF(16.5, 9), QPointF(22.5, 9));
            break;
        case MemberIcon::personRemove:
            drawPerson(p, 10);
            p.drawLine(QPointF(16.5, 9), QPointF(22.5, 9));
            break;
        case MemberIcon::shield:
            p.drawPath(iconShieldOutline());
            break;
        case MemberIcon::tune:
            for (double y : {6.0, 12.0, 18.0}) p.drawLine(QPointF(3, y), QPointF(21, y));
            // The brush is set after the three lines and before the knobs, so the knobs are filled
            // and hide the line beneath them. The painter keeps this brush afterwards.
            p.setBrush(color);
            p.drawEllipse(QPointF(15, 6), 2.2, 2.2);
            p.drawEllipse(QPointF(8, 12), 2.2, 2.2);
            p.drawEllipse(QPointF(17, 18), 2.2, 2.2);
            break;
        case MemberIcon::groupAdd:
            p.drawEllipse(QPointF(8, 8), 3.2, 3.2);
            p.drawRoundedRect(QRectF(2, 15, 12, 5), 2.5, 2.5);
            // The second person is a smaller head without shoulders, which leaves room for the
            // plus at the lower right.
            p.drawEllipse(QPointF(14.5, 8.5), 2.6, 2.6);
            p.drawLine(QPointF(19.5, 13), QPointF(19.5, 20));
            p.drawLine(QPointF(16, 16.5), QPointF(23, 16.5));
            break;
        case MemberIcon::removeCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
            break;
        case MemberIcon::cleaning:
            // A broom: handle, then a fanned head.
            p.drawLine(QPointF(18, 3), QPointF(12, 11));
            p.drawPolygon(QPolygonF({QPointF(9, 10), QPointF(15, 13.5), QPointF(12, 21), QPointF(4, 16)}));
            p.drawLine(QPointF(8, 18.5), QPointF(11, 12.5));
            p.drawLine(QPointF(11.5, 19.8), QPointF(13.5, 14));
            break;
    }
}

}  // namespace quorvel
