#pragma once

#include <QString>

#include <array>

namespace quorvel {

// The four looks of the program, stored by name in the device preference "app_theme_mode".
enum class AppThemeMode { light, dark, classic, highContrast };

inline constexpr std::array<AppThemeMode, 4> kAllAppThemeModes{
    AppThemeMode::light, AppThemeMode::dark, AppThemeMode::classic, AppThemeMode::highContrast};

namespace AppThemeModeX {
// The mode with that name; light for any other text.
AppThemeMode fromPrefs(const QString& text);
QString name(AppThemeMode mode);
}  // namespace AppThemeModeX

}  // namespace quorvel
