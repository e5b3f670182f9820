#include "features/quick_tools/quick_tool_colors.h"

namespace quorvel {

namespace {

QString rgba(QColor color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(alpha, 'f', 2));
}

}  // namespace

bool QuickToolColors::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor QuickToolColors::tone(QuickToolTone tone, bool dark) {
    switch (tone) {
        case QuickToolTone::green:
            return dark ? QColor(0x81C784) : QColor(0x2E7D32);
        case QuickToolTone::blue:
            return dark ? QColor(0x64B5F6) : QColor(0x1565C0);
        case QuickToolTone::orange:
            return dark ? QColor(0xFFB74D) : QColor(0xE65100);
        case QuickToolTone::purple:
            return dark ? QColor(0xCE93D8) : QColor(0x6A1B9A);
        case QuickToolTone::amber:
            return dark ? QColor(0xFBBF24) : QColor(0xB45309);
        case QuickToolTone::grey:
            return dark ? QColor(0xB0B7C3) : QColor(0x6B7280);
    }
    return QColor(0x6B7280);
}

QString QuickToolColors::badgeStyle(const QColor& color) {
    return QStringLiteral(
               "QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 10px; "
               "padding: 2px 10px; font-size: 12px; font-weight: 600; }")
        .arg(color.name(), rgba(color, 0.12), rgba(color, 0.45));
}

QString QuickToolColors::panelStyle(const QString& objectName, const QColor& color) {
    return QStringLiteral(
               "QFrame#%1 { background: %2; border: 1.5px solid %3; border-radius: 12px; }\n"
               "QFrame#%1 QLabel { background: transparent; border: none; }")
        .arg(objectName, rgba(color, 0.08), color.name());
}

}  // namespace quorvel
