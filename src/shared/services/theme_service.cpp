/*
 * Keeps the current theme mode in memory, takes it from the stored preference when init runs, and
 * signals each real change.
 */
#include "shared/services/theme_service.h"

namespace quorvel {

ThemeService& ThemeService::instance() {
    static ThemeService* service = new ThemeService();  // lives as long as the process
    return *service;
}

void ThemeService::init() { init(std::make_unique<QSettings>()); }

void ThemeService::init(std::unique_ptr<QSettings> preferences) {
    preferences_ = std::move(preferences);
    const QVariant stored = preferences_->value(kPreferenceKey);
    // A missing or non-text preference leaves the current mode, which starts as light.
    if (stored.typeId() == QMetaType::QString) setMode(AppThemeModeX::fromPrefs(stored.toString()));
}

void ThemeService::setMode(AppThemeMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    emit modeChanged(mode_);
}

}  // namespace quorvel
