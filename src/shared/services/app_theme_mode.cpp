/*
 * Converts between a theme mode and its stored name. fromPrefs compares the text with name for
 * each listed mode, so the spellings are kept in one place.
 */
#include "shared/services/app_theme_mode.h"

namespace quorvel {

QString AppThemeModeX::name(AppThemeMode mode) {
    switch (mode) {
        case AppThemeMode::light:
            return QStringLiteral("light");
        case AppThemeMode::dark:
            return QStringLiteral("dark");
        case AppThemeMode::classic:
            return QStringLiteral("classic");
        case AppThemeMode::highContrast:
            return QStringLiteral("highContrast");
    }
    // Reached only by a value that is no enumerator.
    return QStringLiteral("light");
}

AppThemeMode AppThemeModeX::fromPrefs(const QString& text) {
    for (AppThemeMode mode : kAllAppThemeModes) {
        if (name(mode) == text) return mode;
    }
    return AppThemeMode::light;
}

}  // namespace quorvel
