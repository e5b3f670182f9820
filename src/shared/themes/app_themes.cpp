/*
 * Builds the program's colour themes and puts the chosen one on the whole application. Light and
 * dark come from one seed colour through ColorScheme::fromSeed, while the classic and
 * high-contrast themes set their colours by hand; a shared step then adds the status colours.
 * AppThemes::apply fetches the theme for a mode, remembers the mode and hands Qt a style, a font,
 * a palette and one long style sheet. forMode builds a theme on first request and keeps it for
 * later calls. The style sheet needs a few icons as image files, which are written to a temporary
 * folder while it is put together.
 */
#include "shared/themes/app_themes.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QStyle>
#include <QTemporaryDir>

#include <map>
#include <mutex>

namespace quorvel {

namespace {

// The alpha in rgba() is written as a whole number from 0 to 255, so an opacity of 0.08 comes out
// as 20. Opaque colours use the short #rrggbb form, which has no place for alpha.
QString css(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Takes the colour by value, so the theme's own member stays as it is. The opacity runs from 0 to
// 1 and replaces the alpha the colour had; it does not multiply it.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(opacity);
    return color;
}

// Blends a translucent overlay onto a base colour, as state layers do (hover, pressed).
QColor overlay(const QColor& base, const QColor& layer, double opacity) {
    // Moves each channel the given share of the way from base to layer: black at 0.08 on white
    // gives 0.92, or 235 of 255. The result is opaque, and it has to be, because the background in
    // a hover rule replaces the normal one; a translucent colour there would let the page show
    // through instead of the button's fill. Alpha in either input is ignored.
    return QColor::fromRgbF(base.redF() + (layer.redF() - base.redF()) * opacity,
                            base.greenF() + (layer.greenF() - base.greenF()) * opacity,
                            base.blueF() + (layer.blueF() - base.blueF()) * opacity);
}

// The status colours of a light page, or their lighter tones for a dark one.
void setStatusColours(AppTheme& t, bool dark) {
    // A QColor built from a number like these ignores the top byte and is opaque, so translucent
    // tints have to go through withAlpha. A theme that wants its own tone for one of these members
    // must set it after this call, which overwrites what was there.
    t.positive = dark ? QColor(0xFF81C784) : QColor(0xFF2E7D32);
    t.negative = dark ? QColor(0xFFEF9A9A) : QColor(0xFFC62828);
    t.caution = dark ? QColor(0xFFFFB74D) : QColor(0xFFE65100);
    t.cautionContainer = dark ? QColor(0xFF4A2800) : QColor(0xFFFFF3E0);
    t.owedToYou = dark ? QColor(0xFFA5D6A7) : QColor(0xFF1B5E20);
    t.youOwe = dark ? QColor(0xFFEF9A9A) : QColor(0xFFB71C1C);
    // Amber marks (the starred currency, a tip expected): the bright tone is hardly seen on a light page.
    t.highlight = dark ? QColor(0xFFF59E0B) : QColor(0xFFB45309);
    t.info = QColor(0xFF3B82F6);
    t.neutral = QColor(0xFF6B7280);
    t.positiveContainer = dark ? QColor(0xFF1E3B22) : QColor(0xFFE8F5E9);
    t.onPositiveContainer = dark ? QColor(0xFF81C784) : QColor(0xFF388E3C);
    t.negativeContainer = dark ? QColor(0xFF4A1F1F) : QColor(0xFFFFEBEE);
    // Light pages reuse cautionContainer, so that member has to be set before this line.
    t.owingContainer = dark ? QColor(0xFF4A3312) : t.cautionContainer;
    // The fills stay deep on a dark page too: white must read on them.
    t.positiveFill = QColor(0xFF388E3C);
    t.negativeFill = QColor(0xFFC62828);
    t.onStatusFill = Qt::white;
    // On a dark page a pale tint would glare: a translucent deep amber instead.
    t.privateTint = dark ? withAlpha(QColor(0xFFFF6F00), 0.35) : QColor(0xFFFFF8E1);
    t.archivedTint = dark ? withAlpha(QColor(0xFFE65100), 0.35) : QColor(0xFFFFF3E0);
    // Marks (part paid, locked, offline, a remove icon at rest): on a light page their bright tones read at
    // 2:1 and were hard to see, so light pages take deeper ones.
    t.partPaid = dark ? QColor(0xFFFFCA28) : QColor(0xFFB76E00);
    t.locked = dark ? QColor(0xFFFFD54F) : QColor(0xFFA86400);
    t.waiting = dark ? QColor(0xFFFFB74D) : QColor(0xFFE65100);
    t.inactiveIcon = dark ? QColor(0xFF9E9E9E) : QColor(0xFF757575);
    // InkOnFill takes the ink first and the fill second. Dark themes pair light ink with a deep
    // fill and light themes the reverse, so changing only one of the two can cost the contrast.
    t.adminBadge = dark ? InkOnFill{QColor(0xFF90CAF9), QColor(0xFF0D2F52)}
                        : InkOnFill{QColor(0xFF1565C0), QColor(0xFFE3F2FD)};
    t.excludedBadge = dark ? InkOnFill{QColor(0xFFE0E0E0), QColor(0xFF424242)}
                           : InkOnFill{QColor(0xFF424242), QColor(0xFFEEEEEE)};
    t.invitedBadge = dark ? InkOnFill{QColor(0xFF81D4FA), QColor(0xFF0A3550)}
                          : InkOnFill{QColor(0xFF0D47A1), QColor(0xFFE1F5FE)};
}

// Serves both the light and the dark theme: the colour roles are read from the generated scheme,
// apart from the fixed hint grey and the status colours. Members not assigned here, such as the
// field widths and body text sizes, keep the values a new AppTheme starts with.
AppTheme generatedTheme(AppThemeMode mode, bool dark) {
    AppTheme t;
    t.mode = mode;
    t.colors = ColorScheme::fromSeed(kBrandColor, dark);
    const ColorScheme& c = t.colors;
    t.pageBackground = c.surface;
    t.headerBackground = c.surface;
    t.headerForeground = c.onSurface;
    t.cardBackground = c.surfaceContainerLow;
    t.cardBorder = c.outlineVariant;
    // Width 0 means no visible border: styleSheet then uses the card's own background in place of
    // cardBorder.
    t.cardBorderWidth = 0;
    t.cardRadius = 12;
    t.buttonBackground = c.primary;
    t.buttonForeground = c.onPrimary;
    // styleSheet caps this at 18, so the buttons end up with 18 px corners.
    t.buttonRadius = 20;
    t.textButtonForeground = c.primary;
    t.fabBackground = c.primaryContainer;
    t.fabForeground = c.onPrimaryContainer;
    t.fabRadius = 16;
    t.fieldOutline = c.outline;
    t.fieldFocusOutline = c.primary;
    t.fieldLabel = c.onSurfaceVariant;
    t.divider = c.outlineVariant;
    t.snackBarBackground = c.inverseSurface;
    t.snackBarForeground = c.onInverseSurface;
    t.danger = c.error;
    t.onDanger = c.onError;
    t.hintGrey = dark ? QColor(0xFF9E9E9E) : QColor(0xFF757575);
    setStatusColours(t, dark);
    return t;
}

// The previous generation's look with the brand colour as primary.
AppTheme classicTheme() {
    AppTheme t;
    t.mode = AppThemeMode::classic;
    // A reference, so the assignments below write straight into the theme; with a copy they would
    // be lost.
    ColorScheme& c = t.colors;
    const QColor navy(kBrandColor);
    c.primary = navy;
    c.onPrimary = Qt::white;
    c.primaryContainer = QColor(0xFFD6E0F5);
    c.onPrimaryContainer = navy;
    c.secondary = navy;
    c.onSecondary = Qt::white;
    c.secondaryContainer = QColor(0xFFE3E8F2);
    c.onSecondaryContainer = navy;
    c.tertiary = QColor(0xFF00695C);
    c.onTertiary = Qt::white;
    c.tertiaryContainer = QColor(0xFFB2DFDB);
    c.onTertiaryContainer = QColor(0xFF00251A);
    c.error = QColor(0xFFB00020);
    c.onError = Qt::white;
    c.errorContainer = QColor(0xFFFDE7E9);
    c.onErrorContainer = QColor(0xFF5F0010);
    c.surface = Qt::white;
    c.onSurface = QColor(0xFF212121);
    c.surfaceVariant = QColor(0xFFEEEEEE);
    c.onSurfaceVariant = QColor(0xFF616161);
    // The container levels up to High are all plain white, so in this theme cards and menus are
    // set off by their borders rather than by tone.
    c.surfaceContainerLowest = Qt::white;
    c.surfaceContainerLow = Qt::white;
    c.surfaceContainer = Qt::white;
    c.surfaceContainerHigh = Qt::white;
    c.surfaceContainerHighest = QColor(0xFFF5F5F5);
    c.outline = QColor(0xFF757575);
    c.outlineVariant = QColor(0xFFE0E0E0);
    c.shadow = Qt::black;
    c.scrim = Qt::black;
    c.inverseSurface = QColor(0xFF323232);
    c.onInverseSurface = Qt::white;
    c.inversePrimary = QColor(0xFF9FB4E0);

    t.pageBackground = QColor(0xFFF5F5F5);
    t.headerBackground = navy;
    t.headerForeground = Qt::white;
    t.headerShadow = true;
    t.cardBackground = Qt::white;
    t.cardBorder = QColor(0xFFDDDDDD);  // stands in for the elevation-2 shadow
    t.cardBorderWidth = 1;
    t.cardRadius = 4;
    t.buttonBackground = navy;
    t.buttonForeground = Qt::white;
    t.buttonRadius = 4;
    t.textButtonForeground = navy;
    t.fabBackground = navy;
    t.fabForeground = Qt::white;
    // Half of the 56 px the style sheet gives this button, which makes it a circle.
    t.fabRadius = 28;
    t.fieldOutline = Qt::black;
    t.fieldFocusOutline = navy;
    t.fieldOutlineWidth = 1;
    t.fieldFocusWidth = 2;
    t.fieldRadius = 4;
    t.fieldLabel = QColor(0xFF616161);
    t.divider = QColor(0xFFE0E0E0);
    t.snackBarBackground = QColor(0xFF323232);
    t.snackBarForeground = Qt::white;
    t.danger = QColor(0xFFD32F2F);
    t.onDanger = Qt::white;
    t.hintGrey = QColor(0xFF757575);
    setStatusColours(t, false);
    return t;
}

// Black on white everywhere, heavy outlines, bold labels.
AppTheme highContrastTheme() {
    AppTheme t;
    t.mode = AppThemeMode::highContrast;
    ColorScheme& c = t.colors;
    const QColor black(Qt::black), white(Qt::white), grey(0xFFE0E0E0);
    // The accent roles collapse to black, so parts cannot be told apart by hue here. The theme
    // leans on outline widths and bold text instead, and styleSheet picks the outline colour over
    // the fainter outlineVariant for chips and pop-ups in this mode.
    c.primary = c.secondary = c.tertiary = c.outline = c.inverseSurface = black;
    c.onPrimary = c.onSecondary = c.onTertiary = c.onInverseSurface = white;
    c.primaryContainer = grey;
    c.onPrimaryContainer = black;
    c.secondaryContainer = c.tertiaryContainer = grey;
    c.onSecondaryContainer = c.onTertiaryContainer = black;
    c.error = QColor(0xFFB71C1C);
    c.onError = white;
    c.errorContainer = white;
    c.onErrorContainer = QColor(0xFFB71C1C);
    c.surface = white;
    c.onSurface = black;
    c.surfaceVariant = white;
    c.onSurfaceVariant = black;
    c.surfaceContainerLowest = c.surfaceContainerLow = c.surfaceContainer = c.surfaceContainerHigh =
        c.surfaceContainerHighest = white;
    c.outlineVariant = QColor(0xFF424242);
    c.shadow = c.scrim = black;
    c.inversePrimary = white;

    t.pageBackground = white;
    t.headerBackground = black;
    t.headerForeground = white;
    t.cardBackground = white;
    t.cardBorder = black;
    t.cardBorderWidth = 1.5;
    t.cardRadius = 4;
    t.buttonBackground = black;
    t.buttonForeground = white;
    // The same black as the fill, so the border is not seen on a button at rest. On hover and
    // press the fill lightens to #141414 and #282828 while the border stays black.
    t.buttonBorder = black;
    t.buttonBorderWidth = 2;
    t.buttonRadius = 4;
    t.buttonBold = true;
    t.buttonFontPx = 15;
    t.textButtonForeground = black;
    t.textButtonBold = true;
    t.fabBackground = black;
    t.fabForeground = white;
    t.fabRadius = 16;
    t.fieldOutline = black;
    t.fieldFocusOutline = black;
    t.fieldOutlineWidth = 2;
    t.fieldFocusWidth = 3;
    t.fieldRadius = 4;
    t.fieldLabel = black;
    t.fieldLabelBold = true;
    t.divider = black;
    t.snackBarBackground = black;
    t.snackBarForeground = white;
    t.danger = QColor(0xFFB71C1C);
    t.onDanger = white;
    t.hintGrey = QColor(0xFF424242);
    setStatusColours(t, false);
    // Larger body text reads better for the people who choose this theme.
    t.bodyLargePx = 16;
    t.bodyMediumPx = 14;
    return t;
}

// The return after the switch catches a value that matches no case, such as a bad number cast to
// the enum. The theme it yields carries the mode light, though forMode files it under the value
// asked for.
AppTheme build(AppThemeMode mode) {
    switch (mode) {
        case AppThemeMode::light:
            return generatedTheme(mode, false);
        case AppThemeMode::dark:
            return generatedTheme(mode, true);
        case AppThemeMode::classic:
            return classicTheme();
        case AppThemeMode::highContrast:
            return highContrastTheme();
    }
    return generatedTheme(AppThemeMode::light, false);
}

// Light until the first apply, so AppThemes::current() has an answer before a theme is put on the
// application.
AppThemeMode currentMode = AppThemeMode::light;

// Style sheets take sub-control images only from files, so the few the themes need are drawn in the theme's
// colours into a folder that lives as long as the process.
QString themeAsset(AppThemeMode mode, AppIcon icon, const QColor& color) {
    // Being static, the folder is made on the first call and removed at normal exit, so the paths
    // in a style sheet hold for the whole run. The lock covers the check and the write together:
    // two threads asking for the same icon cannot both find it absent and write it at once.
    static QTemporaryDir folder;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // The name holds the mode, the icon and the colour, so a file can be reused without looking
    // inside it. The icon counts as its position in the enum, and mid(1) drops the leading #: an
    // opaque black chevronDown gives a name ending in -14-ff000000.png.
    const QString path = folder.filePath(QStringLiteral("%1-%2-%3.png")
                                             .arg(AppThemeModeX::name(mode))
                                             .arg(static_cast<int>(icon))
                                             .arg(color.name(QColor::HexArgb).mid(1)));
    if (!QFile::exists(path)) AppIcons::pixmap(icon, color, 24, 2.0).save(path);
    // url() in a style sheet needs forward slashes, as a backslash starts an escape there.
    return QDir::fromNativeSeparators(path);
}

}  // namespace

// Covers what the style sheet does not paint, such as parts drawn by the Fusion style and widgets
// that read palette roles themselves.
QPalette AppTheme::palette() const {
    const ColorScheme& c = colors;
    QPalette p;
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surfaceContainerLowest);
    p.setColor(QPalette::AlternateBase, c.surfaceContainer);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.error);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::LinkVisited, c.tertiary);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.onInverseSurface);
    p.setColor(QPalette::Light, c.surfaceContainerHighest);
    p.setColor(QPalette::Midlight, c.outlineVariant);
    p.setColor(QPalette::Mid, c.outline);
    p.setColor(QPalette::Dark, c.outline);
    p.setColor(QPalette::Shadow, c.shadow);
    const QColor disabledText = withAlpha(c.onSurface, 0.38);
    // setColor with two arguments fills the active, inactive and disabled groups alike, so the
    // disabled shades must come after the calls above or they would be overwritten. The 0.38
    // matches the disabled text in the style sheet.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

// Joins the sheet from blocks whose numbered placeholders are filled by arg. The order of the
// blocks matters: when two rules weigh the same in Qt's selector ranking, the later one wins, and
// an attribute such as [variant=...] weighs as much as a state such as :hover. Moving a block can
// therefore change how a widget looks although no value has changed.
QString AppTheme::styleSheet() const {
    const ColorScheme& c = colors;
    const QString weightButton = buttonBold ? QStringLiteral("700") : QStringLiteral("600");
    const QString weightText = textButtonBold ? QStringLiteral("700") : QStringLiteral("600");
    const QColor disabledBg = withAlpha(c.onSurface, 0.12);
    const QColor disabledFg = withAlpha(c.onSurface, 0.38);
    const QColor hover = withAlpha(c.onSurface, 0.08);
    const QColor primaryHover = withAlpha(c.primary, 0.08);
    // With no border the colour falls back to the card's background and the width below becomes 0.
    // A width between 0 and 1 is raised to 1, while the 1.5 of high contrast passes unchanged.
    const QColor cardBorderCss = cardBorderWidth > 0 ? cardBorder : cardBackground;
    const QString cardBorderPx = QString::number(cardBorderWidth > 0 ? qMax(1.0, cardBorderWidth) : 0.0);
    // Border and padding together come to 8 and 12 px, so the text stays put when focus brings a
    // thicker border. In the high-contrast theme the 2 px outline leaves 6 and 10, and the 3 px
    // focus outline leaves 5 and 9. An outline wider than 8 would make the padding negative.
    const QString fieldPadding =
        QStringLiteral("%1px %2px").arg(8 - fieldOutlineWidth).arg(12 - fieldOutlineWidth);
    const QString focusPadding =
        QStringLiteral("%1px %2px").arg(8 - fieldFocusWidth).arg(12 - fieldFocusWidth);

    QString s;
    // Page, dialogs and plain labels.
    s += QStringLiteral("QMainWindow, QDialog, QMessageBox { background: %1; color: %2; }\n")
             .arg(css(pageBackground), css(c.onSurface));
    // Overrides the page background that the rule above gave to dialogs. Both weigh the same, so
    // this one must stay below.
    s += QStringLiteral("QDialog, QMessageBox { background: %1; }\n").arg(css(c.surfaceContainerHigh));
    // Reaches every widget at the weight of a single type name, so more specific rules can still
    // recolour text. The tooltip rule is just as light and has to follow it to keep its inverse
    // text colour.
    s += QStringLiteral("QWidget { color: %1; }\n").arg(css(c.onSurface));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }\n")
             .arg(css(c.inverseSurface), css(c.onInverseSurface));

    // Text styles.
    s += QStringLiteral("QLabel[role=\"titleLarge\"] { font-size: 22px; font-weight: 700; }\n");
    // The role, variant, danger and error selectors test properties set on the widgets. Qt does
    // not recheck them by itself when a property changes later, so code that changes one has to
    // have the widget polished again.
    s += QStringLiteral("QLabel[role=\"titleMedium\"] { font-size: 16px; font-weight: 600; }\n");
    s += QStringLiteral("QLabel[role=\"body\"] { font-size: %1px; }\n").arg(bodyLargePx);
    s += QStringLiteral("QLabel[role=\"muted\"] { color: %1; }\n").arg(css(c.onSurfaceVariant));
    s += QStringLiteral(
             "QLabel[role=\"caption\"] { font-size: 12px; color: %1; }\n"
             "QLabel[role=\"sectionCaption\"] { font-size: 12px; font-weight: 600; color: %1; }\n")
             .arg(css(c.onSurfaceVariant));
    s += QStringLiteral("QLabel[danger=\"true\"] { color: %1; }\n").arg(css(danger));

    // Top bar.
    s +=
        QStringLiteral(
            "#AppHeader { background: %1; border: none; %3 }\n"
            "#AppHeader QLabel { color: %2; background: transparent; }\n"
            "#AppHeader QToolButton { color: %2; background: transparent; border: none; "
            "border-radius: 20px; padding: 8px; }\n"
            "#AppHeader QToolButton:hover { background: %4; }\n")
            .arg(css(headerBackground), css(headerForeground),
                 headerShadow ? QStringLiteral("border-bottom: 2px solid rgba(0, 0, 0, 60);")
                              : QStringLiteral("border-bottom: 1px solid %1;")
                                    .arg(css(mode == AppThemeMode::highContrast ? headerBackground
                                                                                : c.surfaceContainerHighest)),
                 css(withAlpha(headerForeground, 0.12)));

    // Cards and dividers.
    s += QStringLiteral(
             "QFrame[role=\"card\"] { background: %1; border: %2px solid %3; border-radius: %4px; }\n"
             "QFrame[role=\"card\"] QLabel { background: transparent; border: none; }\n")
             .arg(css(cardBackground), cardBorderPx, css(cardBorderCss))
             .arg(cardRadius);
    // Equal minimum and maximum heights pin the line to 1 px, whatever the layout would give it.
    s += QStringLiteral(
             "QFrame[role=\"divider\"] { background: %1; border: none; max-height: 1px; min-height: 1px; }\n")
             .arg(css(divider));

    // Buttons: filled (the raised kind), text, outlined, tonal, danger, floating action.
    s += QStringLiteral(
             "QPushButton { background: %1; color: %2; border: %3px solid %4; border-radius: %5px; "
             "padding: 8px 20px; min-height: 22px; font-size: %6px; font-weight: %7; outline: none; }\n")
             .arg(css(buttonBackground), css(buttonForeground))
             .arg(buttonBorderWidth)
             .arg(css(buttonBorderWidth > 0 ? buttonBorder : buttonBackground))
             // Qt draws square corners once the radius passes half the height (38 px buttons).
             .arg(qMin(buttonRadius, 18))
             .arg(buttonFontPx)
             .arg(weightButton);
    // The foreground is mixed into the fill, 8 percent for hover and 16 for press, so the shift
    // shows on light and dark buttons alike. A button pressed with the mouse is hovered too, so
    // :pressed has to follow :hover, and :disabled comes last to override both.
    s += QStringLiteral(
             "QPushButton:hover { background: %1; }\n"
             "QPushButton:pressed { background: %2; }\n"
             "QPushButton:disabled { background: %3; color: %4; border-color: transparent; }\n")
             .arg(css(overlay(buttonBackground, buttonForeground, 0.08)),
                  css(overlay(buttonBackground, buttonForeground, 0.16)), css(disabledBg), css(disabledFg));
    // A variant selector weighs the same as the plain state rules above and stands below them, so
    // its colours win even while the button is hovered or disabled. That is why this variant needs
    // hover and disabled rules of its own; without them its look would not react.
    s += QStringLiteral(
             "QPushButton[variant=\"text\"] { background: transparent; color: %1; border: none; "
             "padding: 8px 12px; font-weight: %2; }\n"
             "QPushButton[variant=\"text\"]:hover { background: %3; }\n"
             "QPushButton[variant=\"text\"]:disabled { background: transparent; color: %4; }\n")
             .arg(css(textButtonForeground), weightText, css(primaryHover), css(disabledFg));
    // Where a theme gives filled buttons no border the width is 0, and this variant would lose its
    // outline, so it takes at least 1 px.
    s += QStringLiteral(
             "QPushButton[variant=\"outlined\"] { background: transparent; color: %1; "
             "border: %2px solid %3; }\n"
             "QPushButton[variant=\"outlined\"]:hover { background: %4; }\n")
             .arg(css(textButtonForeground))
             .arg(qMax(1, buttonBorderWidth))
             .arg(css(c.outline), css(primaryHover));
    // The border takes the colour of the fill because the width comes from the plain button rule;
    // in high contrast a 2 px black frame would otherwise surround the grey.
    s += QStringLiteral(
             "QPushButton[variant=\"tonal\"] { background: %1; color: %2; border-color: %1; }\n"
             "QPushButton[variant=\"tonal\"]:hover { background: %3; }\n")
             .arg(css(c.secondaryContainer), css(c.onSecondaryContainer),
                  css(overlay(c.secondaryContainer, c.onSecondaryContainer, 0.08)));
    // Standing after the text and outlined variants, this colour beats theirs at equal weight and
    // gives those buttons a red label. A disabled text button still greys out, because a variant
    // together with :disabled outweighs it.
    s += QStringLiteral("QPushButton[danger=\"true\"] { color: %1; }\n").arg(css(danger));
    s += QStringLiteral(
             "QPushButton[variant=\"dangerFilled\"] { background: %1; color: %2; border-color: %1; "
             "padding: 8px 16px; }\n"
             "QPushButton[variant=\"dangerFilled\"]:hover { background: %3; }\n"
             "QPushButton[variant=\"dangerFilled\"]:pressed { background: %4; }\n")
             .arg(css(danger), css(onDanger), css(overlay(danger, onDanger, 0.08)),
                  css(overlay(danger, onDanger, 0.16)));
    s += QStringLiteral(
             "QPushButton[role=\"fab\"] { background: %1; color: %2; border: none; border-radius: %3px; "
             "min-width: 56px; max-width: 56px; min-height: 56px; max-height: 56px; padding: 0; "
             "font-size: 24px; }\n"
             "QPushButton[role=\"fab\"]:hover { background: %4; }\n")
             .arg(css(fabBackground), css(fabForeground))
             .arg(fabRadius)
             .arg(css(overlay(fabBackground, fabForeground, 0.08)));
    // The indicator rule removes the small arrow Qt puts on a tool button that has a menu.
    s += QStringLiteral(
             "QToolButton { background: transparent; border: none; border-radius: 14px; padding: 6px; "
             "color: %1; outline: none; }\n"
             "QToolButton:hover { background: %2; }\n"
             "QToolButton::menu-indicator { image: none; width: 0; }\n")
             .arg(css(c.onSurfaceVariant), css(hover));

    // Chips.
    s += QStringLiteral(
             "QPushButton[role=\"chip\"], QLabel[role=\"chip\"] { background: transparent; color: %1; "
             "border: 1px solid %2; border-radius: 8px; padding: 5px 12px; font-size: 13px; "
             "font-weight: 600; min-height: 18px; }\n"
             "QPushButton[role=\"chip\"]:checked { background: %3; color: %4; border-color: %3; }\n"
             "QPushButton[role=\"chip\"]:hover { background: %5; }\n")
             .arg(css(c.onSurfaceVariant),
                  css(mode == AppThemeMode::highContrast ? c.outline : c.outlineVariant),
                  css(c.secondaryContainer), css(c.onSecondaryContainer), css(hover));

    // Fields.
    const QString fields = QStringLiteral(
        "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, "
        "QDateTimeEdit");
    // arg fills the lowest placeholder numbers still open, so the chained calls have to follow the
    // order %1 to %10. The numbers get calls of their own, because the form with several arguments
    // takes strings.
    s += QStringLiteral(
             "%1 { background: %2; color: %3; border: %4px solid %5; border-radius: %6px; "
             "padding: %7; min-height: 22px; selection-background-color: %8; "
             "selection-color: %9; font-size: %10px; }\n")
             .arg(fields, css(c.surfaceContainerLowest), css(c.onSurface))
             .arg(fieldOutlineWidth)
             .arg(css(fieldOutline))
             .arg(fieldRadius)
             .arg(fieldPadding, css(c.primary), css(c.onPrimary))
             .arg(bodyLargePx);
    QString focusSelectors;
    // A state applies only to the selector it is attached to, so :focus at the end of the list
    // would cover QDateTimeEdit alone. The loop yields "QLineEdit:focus, QTextEdit:focus" and so
    // on from the list the base rule uses, so a field type added there gets its focus look too.
    for (const QString& f : fields.split(QStringLiteral(", "))) {
        focusSelectors +=
            (focusSelectors.isEmpty() ? QString() : QStringLiteral(", ")) + f + QStringLiteral(":focus");
    }
    s += QStringLiteral("%1 { border: %2px solid %3; padding: %4; }\n")
             .arg(focusSelectors)
             .arg(fieldFocusWidth)
             .arg(css(fieldFocusOutline), focusPadding);
    s += QStringLiteral(
             "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, "
             "QDateEdit:disabled { color: %1; border-color: %2; }\n")
             .arg(css(disabledFg), css(disabledBg));
    // Weighs the same as QLineEdit:focus and stands after it, so a field in error keeps the error
    // colour while the user types in it; the focus rule still sets the width and padding.
    s += QStringLiteral("QLineEdit[error=\"true\"] { border-color: %1; }\n").arg(css(c.error));
    // Drop-downs open as a list under the field, showing every item of a short list.
    s += QStringLiteral(
        "QComboBox { combobox-popup: 0; }\n"
        "QComboBox QAbstractItemView::item, QAbstractItemView[role=\"suggestions\"]::item { "
        "padding: 6px 12px; min-height: 22px; }\n");
    // Pop-up pickers get a chevron; typed spin fields get no arrows at all.
    s += QStringLiteral(
             "QComboBox::drop-down, QDateTimeEdit::drop-down { border: none; width: 28px; "
             "subcontrol-origin: padding; subcontrol-position: center right; }\n"
             "QComboBox::down-arrow, QDateTimeEdit[calendarPopup=\"true\"]::down-arrow { image: url(%1); "
             "width: 14px; height: 14px; }\n"
             "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { width: 0; border: none; }\n"
             "QAbstractSpinBox::up-arrow, QAbstractSpinBox::down-arrow { image: none; width: 0; height: 0; "
             "}\n")
             .arg(themeAsset(mode, AppIcon::chevronDown, c.onSurfaceVariant));
    // The tick is drawn in onPrimary because it sits on the primary fill, while the radio dot is
    // primary on a clear background. The disabled rule comes last so that its border colour also
    // beats that of a checked box.
    s += QStringLiteral(
             "QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; "
             "border: 2px solid %1; background: transparent; }\n"
             "QCheckBox::indicator { border-radius: 3px; }\n"
             "QRadioButton::indicator { border-radius: 10px; }\n"
             "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(%3); }\n"
             "QRadioButton::indicator:checked { border-color: %2; image: url(%4); }\n"
             "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %5; }\n")
             .arg(css(c.onSurfaceVariant), css(c.primary), themeAsset(mode, AppIcon::check, c.onPrimary),
                  themeAsset(mode, AppIcon::dot, c.primary), css(disabledFg));
    s += QStringLiteral("QLabel[role=\"fieldLabel\"] { color: %1; font-size: 12px; font-weight: %2; }\n")
             .arg(css(fieldLabel), fieldLabelBold ? QStringLiteral("700") : QStringLiteral("500"));
    s += QStringLiteral("QCheckBox, QRadioButton { spacing: 8px; background: transparent; }\n");

    // Lists, pop-ups and menus.
    s += QStringLiteral(
             "QComboBox QAbstractItemView, QAbstractItemView[role=\"suggestions\"], QMenu { background: %1; "
             "color: %2; border: 1px solid %3; "
             "padding: 4px 0; selection-background-color: %4; selection-color: %2; outline: none; }\n")
             .arg(css(c.surfaceContainer), css(c.onSurface),
                  css(mode == AppThemeMode::highContrast ? c.outline : c.outlineVariant),
                  css(overlay(c.surfaceContainer, c.onSurface, 0.10)));
    s += QStringLiteral(
             "QMenu::item { padding: 9px 24px 9px 12px; background: transparent; }\n"
             "QMenu::item:selected { background: %1; }\n"
             "QMenu::icon { padding-left: 12px; }\n"
             "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }\n")
             .arg(css(overlay(c.surfaceContainer, c.onSurface, 0.10)), css(divider));
    // Although it comes later, this rule leaves drop-down and suggestion lists alone: their
    // selectors carry two type names or an attribute and so outweigh a single type name. These
    // colours are for lists that stand in a page.
    s += QStringLiteral(
             "QListView, QListWidget, QTreeView, QTableView { background: %1; color: %2; border: none; "
             "alternate-background-color: %3; selection-background-color: %4; selection-color: %5; "
             "outline: none; }\n"
             "QHeaderView::section { background: %3; color: %6; border: none; padding: 6px 8px; "
             "font-weight: 600; }\n")
             .arg(css(pageBackground), css(c.onSurface), css(c.surfaceContainer), css(c.secondaryContainer),
                  css(c.onSecondaryContainer), css(c.onSurfaceVariant));
    // The transparent 2 px line holds the place of the marker, so selecting a tab adds 1 px of
    // border rather than 3.
    s += QStringLiteral(
             "QTabBar::tab { background: transparent; color: %1; padding: 10px 16px; border: none; "
             "border-bottom: 2px solid transparent; font-weight: 600; }\n"
             "QTabBar::tab:selected { color: %2; border-bottom: 3px solid %2; }\n"
             "QTabWidget::pane { border: none; }\n")
             .arg(css(c.onSurfaceVariant), css(c.primary));
    // The two-step child selector reaches the widget inside the viewport, whose own background
    // could otherwise cover the page. The zero-sized line buttons leave a plain track, and the 24
    // px minimum keeps the handle large enough to grab on a very long page.
    s += QStringLiteral(
             "QScrollArea { background: transparent; border: none; }\n"
             "QScrollArea > QWidget > QWidget { background: transparent; }\n"
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
             "QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; "
             "min-width: 24px; margin: 2px; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(css(withAlpha(c.onSurface, 0.30)));
    s += QStringLiteral(
             "QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; "
             "text-align: center; }\n"
             "QProgressBar::chunk { background: %2; border-radius: 2px; }\n")
             .arg(css(c.surfaceContainerHighest), css(c.primary));

    // Date picker pop-ups.
    s += QStringLiteral(
             "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }\n"
             "QCalendarWidget QToolButton { color: %2; font-weight: 600; padding: 4px 8px; }\n"
             "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }\n"
             "QCalendarWidget QSpinBox { min-height: 18px; padding: 2px 4px; }\n"
             "QCalendarWidget QToolButton#qt_calendar_prevmonth { qproperty-icon: url(%6); }\n"
             "QCalendarWidget QToolButton#qt_calendar_nextmonth { qproperty-icon: url(%7); }\n"
             "QCalendarWidget QAbstractItemView:enabled { background: %3; color: %2; "
             "selection-background-color: %4; selection-color: %5; }\n")
             .arg(css(c.surfaceContainerHigh), css(c.onSurface), css(c.surfaceContainerLow), css(c.primary),
                  css(c.onPrimary), themeAsset(mode, AppIcon::chevronLeft, c.onSurfaceVariant),
                  themeAsset(mode, AppIcon::chevronRight, c.onSurfaceVariant));

    // Keyboard focus (buttons take it from Tab only): a state layer on buttons, a primary outline on chips,
    // check boxes and radio buttons.
    const QColor focusLayer = withAlpha(c.primary, 0.14);
    // These rules stand after the hover rules, so at equal weight the focus look wins when the
    // mouse is over the button as well. Header buttons are named separately because the id in
    // their base rule outweighs a plain QToolButton:focus. A focused chip trades 1 px of padding
    // for its thicker border, 1 + 5 against 2 + 4, and so keeps its size; the :checked:focus rule
    // puts back the selected fill, which the focus layer would replace.
    s += QStringLiteral(
             "QPushButton:focus { background: %1; }\n"
             "QPushButton[variant=\"text\"]:focus, QPushButton[variant=\"outlined\"]:focus, "
             "QToolButton:focus, #AppHeader QToolButton:focus { background: %2; }\n"
             "QPushButton[variant=\"tonal\"]:focus { background: %3; }\n"
             "QPushButton[variant=\"dangerFilled\"]:focus { background: %4; }\n"
             "QPushButton[role=\"fab\"]:focus { background: %5; }\n"
             "QPushButton[role=\"chip\"]:focus { background: %2; border: 2px solid %6; padding: 4px 11px; }\n"
             "QPushButton[role=\"chip\"]:checked:focus { background: %7; }\n"
             "QCheckBox::indicator:focus, QRadioButton::indicator:focus { border-color: %6; }\n")
             .arg(css(overlay(buttonBackground, buttonForeground, 0.16)), css(focusLayer),
                  css(overlay(c.secondaryContainer, c.onSecondaryContainer, 0.16)),
                  css(overlay(danger, onDanger, 0.16)), css(overlay(fabBackground, fabForeground, 0.16)),
                  css(mode == AppThemeMode::highContrast ? c.onSurface : c.primary),
                  css(c.secondaryContainer));

    // The group list's banners.
    s += QStringLiteral(
             "QFrame#EmailVerificationBanner { background: %1; border: none; }\n"
             "QFrame#EmailVerificationBanner QLabel { color: %2; background: transparent; }\n"
             "QFrame#PendingDeletionBanner { background: %3; border: 1px solid %4; border-radius: 12px; }\n"
             "QFrame#PendingDeletionBanner QLabel { color: %4; background: transparent; }\n"
             "QFrame#PendingDeletionBanner QLabel#PendingDeletionTitle { font-weight: 700; font-size: 14px; "
             "}\n")
             .arg(css(c.secondaryContainer), css(c.onSecondaryContainer), css(c.errorContainer),
                  css(c.onErrorContainer));

    // Floating message bar.
    s += QStringLiteral(
             "#SnackBar { background: %1; border-radius: 4px; }\n"
             "#SnackBar QLabel { color: %2; background: transparent; font-size: 14px; }\n"
             "#SnackBar QPushButton { background: transparent; color: %3; border: none; "
             "padding: 6px 10px; }\n")
             .arg(css(snackBarBackground), css(snackBarForeground), css(c.inversePrimary));
    return s;
}

// The returned reference stays good until the program exits: entries are not removed, and std::map
// does not move its elements when others are added, so callers may go on using it after the lock
// is released.
const AppTheme& AppThemes::forMode(AppThemeMode mode) {
    static std::mutex mutex;
    static std::map<AppThemeMode, AppTheme> built;
    std::lock_guard lock(mutex);
    auto it = built.find(mode);
    // build runs while the lock is held, so it must not call forMode or current() itself; one
    // thread may not take a std::mutex twice.
    if (it == built.end()) it = built.emplace(mode, build(mode)).first;
    return it->second;
}

// Needs a live QApplication and belongs on the GUI thread. It may be called again to change the
// theme while windows are open.
void AppThemes::apply(AppThemeMode mode) {
    const AppTheme& theme = forMode(mode);
    // Set before Qt is touched, because the calls below send change events to widgets, and a
    // handler that asks for current() should already get the new theme.
    currentMode = mode;
    // The style does not depend on the theme, so it is installed once, and ahead of the palette
    // and the sheet, which are laid over it.
    static bool styleInstalled = false;
    if (!styleInstalled) {
        QApplication::setStyle(new AppStyle());  // the application owns it
        styleInstalled = true;
    }
    QFont font = QApplication::font();
    // Families are tried in this order, and Qt falls back to another font when neither is
    // installed. The size is in pixels like those in the sheet, so text without a font-size rule
    // follows bodyMediumPx, which is 14 in high contrast.
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(theme.bodyMediumPx);
    QApplication::setFont(font);
    QApplication::setPalette(theme.palette());
    // A new sheet makes Qt restyle the existing widgets, so it is set once, at the end, when the
    // font and palette are in place.
    qApp->setStyleSheet(theme.styleSheet());
}

// A reference kept from here does not follow a later apply; it goes on describing the mode that
// was current at the time of the call.
const AppTheme& AppThemes::current() { return forMode(currentMode); }

}  // namespace quorvel
