/*
 * Converts a recurrence rule to its stored name and back with a switch and a matching chain of
 * comparisons. A new rule needs a branch in both functions, or it is stored as "none" and read
 * back as none.
 */
#include "shared/models/recurrence_rule.h"

namespace quorvel {

QString recurrenceRuleName(RecurrenceRule rule) {
    switch (rule) {
        case RecurrenceRule::weekly:
            return QStringLiteral("weekly");
        case RecurrenceRule::monthly:
            return QStringLiteral("monthly");
        case RecurrenceRule::yearly:
            return QStringLiteral("yearly");
        // Leaves the switch for the shared return, which also serves a value outside the enum.
        case RecurrenceRule::none:
            break;
    }
    return QStringLiteral("none");
}

// The match is exact, so "Weekly" reads as none.
RecurrenceRule recurrenceRuleFromName(const QString& name) {
    if (name == QLatin1String("weekly")) return RecurrenceRule::weekly;
    if (name == QLatin1String("monthly")) return RecurrenceRule::monthly;
    if (name == QLatin1String("yearly")) return RecurrenceRule::yearly;
    return RecurrenceRule::none;
}

}  // namespace quorvel
