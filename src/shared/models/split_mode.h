#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

// How the expense forms split an amount; stored with an expense that records its split, and as a user's
// default per group type.
enum class SplitMode {
    equal,
    equalExceptPayer,
    customAmount,
    percentage,
};

inline constexpr std::array<SplitMode, 4> kAllSplitModes{SplitMode::equal, SplitMode::equalExceptPayer,
                                                         SplitMode::customAmount, SplitMode::percentage};

QString splitModeName(SplitMode mode);
// The mode of a stored name; any other text means no default.
std::optional<SplitMode> splitModeFromName(const QString& name);
// The label on the expense forms.
QString splitModeLabel(SplitMode mode);

}  // namespace quorvel
