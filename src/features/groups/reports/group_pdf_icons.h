#pragma once

#include "shared/themes/icon_painter.h"

namespace quorvel {

// Icons of the report actions and the total-balance screen that the shared sets lack, drawn in code on the
// same 24 x 24 grid so that they take any theme colour.
enum class ReportIcon {
    pdfDocument,  // "Export PDF"
    refresh,      // "Refresh", "Retry"
    error,        // a failed load
};

void drawReportIcon(QPainter& p, ReportIcon icon, const QColor& color);
using GroupPdfIcons = IconPainter<ReportIcon, drawReportIcon>;

}  // namespace quorvel
