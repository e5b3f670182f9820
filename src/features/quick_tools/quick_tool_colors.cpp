#include "features/quick_tools/quick_tool_colors.h"

#include <array>
#include <cstddef>

namespace quorvel {

namespace {

// The quick tools' palette, one row per tone in the order of QuickToolTone. The tools are built without the
// application's themes, so their tones are kept here.
struct ToneShades {
    QRgb light;  // deep enough for a light page
    QRgb dark;   // pale enough for a dark page
};
constexpr std::array<ToneShades, 6> kTones{{
    {0x2E7D32, 0x81C784},  // green
    {0x1565C0, 0x64B5F6},  // blue
    {0xE65100, 0xFFB74D},  // orange
    {0x6A1B9A, 0xCE93D8},  // purple
    {0xB45309, 0xFBBF24},  // amber
    {0x6B7280, 0xB0B7C3},  // grey
}};
static_assert(static_cast<std::size_t>(QuickToolTone::grey) + 1 == kTones.size(), "a row for every tone");

// QString::number ignores the locale, so the alpha keeps its decimal point: #2E7D32 at 0.12 gives
// rgba(46, 125, 50, 0.12).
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
    const auto row = static_cast<std::size_t>(tone);
    if (row >= kTones.size()) return QColor(kTones.back().light);
    return QColor(dark ? kTones[row].dark : kTones[row].light);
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
