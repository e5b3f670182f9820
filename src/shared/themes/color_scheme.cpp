/*
 * Turns one seed colour into every colour role of the interface, for a light or a dark look. Of
 * the seed only the hue survives: it feeds tonal palettes with fixed chromas, and each role then
 * reads one palette at a light or a dark tone. The tones of paired roles are kept far apart, so
 * text stays readable on its background.
 */
#include "shared/themes/color_scheme.h"

#include "shared/themes/hct.h"

namespace quorvel {

namespace {

QColor toned(const TonalPalette& palette, int tone) { return QColor::fromRgb(palette.tone(tone)); }

}  // namespace

ColorScheme ColorScheme::fromSeed(quint32 seedArgb, bool dark) {
    const Hct seed = Hct::fromArgb(seedArgb);
    const TonalPalette primary(seed.hue(), 36.0);
    const TonalPalette secondary(seed.hue(), 16.0);
    // The sum may pass 360; the solver wraps it, so a seed hue of 320 gives 380 and then 20.
    const TonalPalette tertiary(seed.hue() + 60.0, 24.0);
    const TonalPalette neutral(seed.hue(), 6.0);
    const TonalPalette neutralVariant(seed.hue(), 8.0);
    // Independent of the seed, so errors stay red whatever the brand colour is.
    const TonalPalette errorPalette(25.0, 84.0);

    // Tone of a role in the light scheme and in the dark one.
    auto pick = [dark](const TonalPalette& palette, int lightTone, int darkTone) {
        return toned(palette, dark ? darkTone : lightTone);
    };

    ColorScheme s;
    s.dark = dark;
    s.primary = pick(primary, 40, 80);
    s.onPrimary = pick(primary, 100, 20);
    s.primaryContainer = pick(primary, 90, 30);
    s.onPrimaryContainer = pick(primary, 10, 90);
    s.secondary = pick(secondary, 40, 80);
    s.onSecondary = pick(secondary, 100, 20);
    s.secondaryContainer = pick(secondary, 90, 30);
    s.onSecondaryContainer = pick(secondary, 10, 90);
    s.tertiary = pick(tertiary, 40, 80);
    s.onTertiary = pick(tertiary, 100, 20);
    s.tertiaryContainer = pick(tertiary, 90, 30);
    s.onTertiaryContainer = pick(tertiary, 10, 90);
    s.error = pick(errorPalette, 40, 80);
    s.onError = pick(errorPalette, 100, 20);
    s.errorContainer = pick(errorPalette, 90, 30);
    s.onErrorContainer = pick(errorPalette, 10, 90);
    s.surface = pick(neutral, 98, 6);
    s.onSurface = pick(neutral, 10, 90);
    s.surfaceVariant = pick(neutralVariant, 90, 30);
    s.onSurfaceVariant = pick(neutralVariant, 30, 80);
    // The containers step away from the page as they rise: darker in light mode (100 down to 90),
    // lighter in dark mode (4 up to 22).
    s.surfaceContainerLowest = pick(neutral, 100, 4);
    s.surfaceContainerLow = pick(neutral, 96, 10);
    s.surfaceContainer = pick(neutral, 94, 12);
    s.surfaceContainerHigh = pick(neutral, 92, 17);
    s.surfaceContainerHighest = pick(neutral, 90, 22);
    s.outline = pick(neutralVariant, 50, 60);
    s.outlineVariant = pick(neutralVariant, 80, 30);
    s.shadow = toned(neutral, 0);
    s.scrim = toned(neutral, 0);
    s.inverseSurface = pick(neutral, 20, 90);
    s.onInverseSurface = pick(neutral, 95, 20);
    // Primary's own tones swapped, to suit the inverted surface.
    s.inversePrimary = pick(primary, 80, 40);
    return s;
}

}  // namespace quorvel
