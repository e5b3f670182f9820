#pragma once

#include "shared/services/app_theme_mode.h"

#include <QObject>
#include <QSettings>

#include <memory>

namespace quorvel {

// The process-wide theme mode, restored from the device preferences at start-up. The program only reads the
// stored preference; setMode changes the mode for this run.
class ThemeService : public QObject {
    Q_OBJECT
  public:
    static inline const QString kPreferenceKey = QStringLiteral("app_theme_mode");

    static ThemeService& instance();

    // Opens the device preferences (or the given store, which the service keeps) and takes the stored mode.
    void init();
    void init(std::unique_ptr<QSettings> preferences);

    AppThemeMode mode() const { return mode_; }
    void setMode(AppThemeMode mode);

  signals:
    void modeChanged(AppThemeMode mode);

  private:
    ThemeService() = default;

    AppThemeMode mode_ = AppThemeMode::light;
    std::unique_ptr<QSettings> preferences_;
};

}  // namespace quorvel
