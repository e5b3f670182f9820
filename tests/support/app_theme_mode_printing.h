#pragma once

#include "shared/services/app_theme_mode.h"

#include <ostream>

namespace quorvel {

// A theme as a test parameter prints: by its stored name, not its bytes.
inline void PrintTo(AppThemeMode mode, std::ostream* out) { *out << AppThemeModeX::name(mode).toStdString(); }

}  // namespace quorvel
