#pragma once

#include "shared/services/app_theme_mode.h"
#include "shared/themes/color_scheme.h"

#include <QColor>
#include <QPalette>
#include <QString>

namespace quorvel {

// Brand navy, the seed of the generated schemes and the primary colour of the classic theme.
inline constexpr quint32 kBrandColor = 0xFF001A4D;

// A mark's ink and the fill it sits on (a member's badge).
struct InkOnFill {
    QColor ink, fill;
};

// One complete look. Widgets pick their part of it through dynamic properties the stylesheet knows:
//   role = "card" (QFrame), "chip" (QPushButton/QLabel), "fab" (QPushButton), "titleLarge", "titleMedium",
//          "body", "caption", "sectionCaption" (a caption heading a form section), "muted" (QLabel),
//          "divider" (QFrame)
//   variant = "text", "outlined", "tonal", "dangerFilled" (QPushButton; without it a button is the
//             raised/filled kind; "dangerFilled" is filled in the error colour, for destructive
//             confirmations)
//   danger = true (QPushButton, QLabel: drawn in the error colour)
// and object names: "AppHeader" (the top bar), "SnackBar" (the floating message bar).
struct AppTheme {
    AppThemeMode mode = AppThemeMode::light;
    ColorScheme colors;

    QColor pageBackground;
    QColor headerBackground, headerForeground;
    bool headerShadow = false;
    QColor cardBackground, cardBorder;
    double cardBorderWidth = 0;
    int cardRadius = 12;
    QColor buttonBackground, buttonForeground, buttonBorder;
    int buttonBorderWidth = 0;
    int buttonRadius = 20;
    bool buttonBold = false;
    int buttonFontPx = 14;
    QColor textButtonForeground;
    bool textButtonBold = false;
    QColor fabBackground, fabForeground;
    int fabRadius = 16;
    QColor fieldOutline, fieldFocusOutline, fieldLabel;
    int fieldOutlineWidth = 1, fieldFocusWidth = 2, fieldRadius = 4;
    bool fieldLabelBold = false;
    QColor divider;
    QColor snackBarBackground, snackBarForeground;
    QColor danger, onDanger;  // onDanger: text on a danger-filled button
    QColor hintGrey;
    // Status colours that read on the page: money coming to you and what is settled (positive), money owed
    // and losses (negative), and what asks for care: archived, pending, a guest (caution, and the pale
    // background caution text sits on).
    QColor positive, negative, caution, cautionContainer;
    // A balance: what others owe you and what you owe, in deeper tones than the status colours on a light
    // page.
    QColor owedToYou, youOwe;
    // Marks that stand out alike on every page: your own (a star) and what is expected (amber), what is
    // optional (blue), what does not apply (grey).
    QColor highlight, info, neutral;
    // Cards tinted by what they say: money coming to you or settled (with its ink), money owed, and what is
    // still owing (its ink is caution).
    QColor positiveContainer, onPositiveContainer, negativeContainer, owingContainer;
    // Solid fills that carry white text or a white mark (the overall balance card, the all-settled mark).
    QColor positiveFill, negativeFill, onStatusFill;
    // The background of a row or band that is marked: a private entry, an archived group.
    QColor privateTint, archivedTint;
    // An expense paid in part, a locked entry, changes waiting for the connection, an action that takes away.
    QColor partPaid, locked, waiting, inactiveIcon;
    // A member's badges: admin, left out of splits by default, invited and not yet joined.
    InkOnFill adminBadge, excludedBadge, invitedBadge;
    // Body text: the larger size (typed text and "body" labels) and the regular one (everything else).
    int bodyLargePx = 14;
    int bodyMediumPx = 14;

    QPalette palette() const;
    QString styleSheet() const;
};

class AppThemes {
  public:
    // The theme of a mode, built once on first use and then reused.
    static const AppTheme& forMode(AppThemeMode mode);
    // Puts a theme in force for the whole application (palette, style sheet, font).
    static void apply(AppThemeMode mode);
    // The theme currently in force (light until apply is called).
    static const AppTheme& current();
};

}  // namespace quorvel
