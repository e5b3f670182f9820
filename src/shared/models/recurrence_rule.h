#pragma once

#include <QString>

namespace quorvel {

// How often a recurring expense repeats. Stored by name.
enum class RecurrenceRule { none, weekly, monthly, yearly };

QString recurrenceRuleName(RecurrenceRule rule);
// Unknown or absent names read as none.
RecurrenceRule recurrenceRuleFromName(const QString& name);

}  // namespace quorvel
