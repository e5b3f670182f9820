/*
 * Draws each report icon on a 24 x 24 grid with the painter it is given. Outlines use the pen the
 * caller has set, and solid parts are drawn after fillIconShapes().
 */
#include "features/groups/reports/group_pdf_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

void drawReportIcon(QPainter& p, ReportIcon icon, const QColor& color) {
    switch (icon) {
        case ReportIcon::pdfDocument: {
            QPainterPath page;
            page.moveTo(6, 2.5);
            page.lineTo(14, 2.5);
            page.lineTo(19, 7.5);
            page.lineTo(19, 21.5);
            page.lineTo(6, 21.5);
            page.closeSubpath();
            p.drawPath(page);
            p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 7.5), QPointF(19, 7.5)}));
            // The pen changes only now, so the page outline and the folded corner above keep the
            // caller's pen.
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(9, 12), QPointF(16, 12));
            p.drawLine(QPointF(9, 15), QPointF(16, 15));
            p.drawLine(QPointF(9, 18), QPointF(13.5, 18));
            break;
        }
        case ReportIcon::refresh: {
            // Angles are in sixteenths of a degree: from 60 degrees, 300 counter-clockwise,
            // leaving the upper-right gap the arrowhead covers.
            p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 300 * 16);
            fillIconShapes(p, color);
            p.drawPolygon(QPolygonF({QPointF(20.5, 3), QPointF(20.5, 10), QPointF(13.5, 10)}));
            break;
        }
        case ReportIcon::error: {
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
            fillIconShapes(p, color);
            p.drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
            break;
        }
    }
}

}  // namespace quorvel
