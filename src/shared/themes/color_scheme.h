#pragma once

#include <QColor>

namespace quorvel {

// The colour roles of the current design-system generation.
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary;

    // The "tonal spot" scheme generated from a seed colour: tonal palettes of the seed's hue (primary chroma
    // 36, secondary 16, tertiary hue + 60 with chroma 24, neutrals 6 and 8) read at the standard tones.
    static ColorScheme fromSeed(quint32 seedArgb, bool dark);
};

}  // namespace quorvel
