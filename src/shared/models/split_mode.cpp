/*
 * Turns a split mode into its stored name and its form label, and reads a stored name back by
 * searching for the mode that yields it.
 */
#include "shared/models/split_mode.h"

namespace quorvel {

QString splitModeName(SplitMode mode) {
    switch (mode) {
        case SplitMode::equal:
            return QStringLiteral("equal");
        case SplitMode::equalExceptPayer:
            return QStringLiteral("equalExceptPayer");
        case SplitMode::customAmount:
            return QStringLiteral("customAmount");
        case SplitMode::percentage:
            return QStringLiteral("percentage");
    }
    // Reached only by a value that is none of the enumerators, which is then named like an equal
    // split.
    return QStringLiteral("equal");
}

std::optional<SplitMode> splitModeFromName(const QString& name) {
    // A mode left out of kAllSplitModes could be written but not read back. The match is exact:
    // "Equal" gives nullopt.
    for (SplitMode mode : kAllSplitModes) {
        if (splitModeName(mode) == name) return mode;
    }
    return std::nullopt;
}

QString splitModeLabel(SplitMode mode) {
    switch (mode) {
        case SplitMode::equal:
            return QStringLiteral("Equal");
        case SplitMode::equalExceptPayer:
            return QStringLiteral("Equal except payer");
        case SplitMode::customAmount:
            return QStringLiteral("Custom amounts");
        case SplitMode::percentage:
            return QStringLiteral("Percentages");
    }
    return {};
}

}  // namespace quorvel
