/*
 * Turns dates and rates into the text the expense forms show, and paints their extra icons as
 * vector shapes through the shared IconPainter.
 */
#include "features/expenses/expense_form_fields.h"

#include "shared/models/currency.h"
#include "shared/themes/icon_painter.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

QString ExpenseFormFields::formatDate(const QDateTime& date) {
    // The locale is fixed, so the text does not follow the system language. The date is taken in
    // the time spec the value carries, with no conversion to local time.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(date.date(), QStringLiteral("MMM d, yyyy"));
}

// The namespace is spelled out because a plain formatRate would find this method itself and
// recurse without end.
QString ExpenseFormFields::formatRate(double rate) { return quorvel::formatRate(rate); }

namespace {

// The shapes lie on a grid 24 units wide, centred on (12, 12). In each icon the outlines come
// first and the shapes after fillIconShapes last; a new icon needs a case here.
void drawFormIcon(QPainter& p, ExpenseFormFields::Icon icon, const QColor& color) {
    using Icon = ExpenseFormFields::Icon;
    switch (icon) {
        case Icon::refresh: {
            // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arc runs from 60 to 350 degrees and leaves a gap of 70, with the arrowhead over
            // its start near (15.5, 5.9).
            p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
            fillIconShapes(p, color);
            p.drawPolygon(QPolygonF({QPointF(13.5, 2.5), QPointF(19.5, 5.5), QPointF(14, 9.5)}));
            break;
        }
        case Icon::checkCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawPolyline(QPolygonF({QPointF(8, 12.3), QPointF(10.8, 15), QPointF(16, 9.5)}));
            break;
        case Icon::errorCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 16.3), 1.3, 1.3);
            break;
        case Icon::infoCircle:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 7.7), 1.3, 1.3);
            break;
        case Icon::lockClosed:
        case Icon::lockOpen: {
            // Both locks share the body, whose top edge is at 10.5, and the keyhole; the shackle
            // alone differs.
            p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
            if (icon == Icon::lockClosed) {
                p.drawArc(QRectF(8, 3.5, 8, 9), 0, 180 * 16);
                p.drawLine(QPointF(8, 8), QPointF(8, 10.5));
                p.drawLine(QPointF(16, 8), QPointF(16, 10.5));
            } else {
                // The open shackle sits 4 units further right and 1 higher: its left leg still
                // meets the body at 10.5, its right leg ends free at 8.5.
                p.drawArc(QRectF(12, 2.5, 8, 9), 0, 180 * 16);
                p.drawLine(QPointF(20, 7), QPointF(20, 8.5));
                p.drawLine(QPointF(12, 7), QPointF(12, 10.5));
            }
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 15.7), 1.5, 1.5);
            break;
        }
    }
}

}  // namespace

QPixmap ExpenseFormFields::icon(Icon icon, const QColor& color, int size, qreal devicePixelRatio) {
    return IconPainter<Icon, drawFormIcon>::pixmap(icon, color, size, devicePixelRatio);
}

}  // namespace quorvel
