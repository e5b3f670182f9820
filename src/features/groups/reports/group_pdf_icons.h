#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace quorvel {

// Icons of the report actions and the total-balance screen that the shared sets lack, drawn in code on the
// same 24 x 24 grid so that they take any theme colour.
enum class ReportIcon {
    pdfDocument,  // "Export PDF"
    refresh,      // "Refresh", "Retry"
    error,        // a failed load
};

class GroupPdfIcons {
  public:
    static QPixmap pixmap(ReportIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
    static QIcon icon(ReportIcon icon, const QColor& color, int size = 24);
};

}  // namespace quorvel
