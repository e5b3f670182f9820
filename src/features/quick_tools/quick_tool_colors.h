#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace quorvel {

// Status colours of the converter, history and tip calculator badges and panels. Each has a deeper shade for
// light pages and a paler one for dark pages, so that text in it stays readable on either.
enum class QuickToolTone { green, blue, orange, purple, amber, grey };

class QuickToolColors {
  public:
    static bool isDark(const QPalette& palette);
    static QColor tone(QuickToolTone tone, bool dark);
    // A rounded pill: the colour as text on a faint fill of itself.
    static QString badgeStyle(const QColor& color);
    // A rounded frame in the colour on a faint fill of it, for QFrame#objectName.
    static QString panelStyle(const QString& objectName, const QColor& color);
};

}  // namespace quorvel
