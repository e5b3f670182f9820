#pragma once

#include "shared/models/split_mode.h"
#include "shared/store/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// How an expense was split when it was saved, kept in optional fields of the expense document so that the
// edit form reopens that split instead of guessing it from the shares. The rounding policy is the expense's
// own "roundingPolicy".
//
// "splitMode"          string   the split mode's name; the other fields are read only when it is known
// "splitParticipants"  list     the member ids who took part, in the form's order
// "splitAmounts"       map      member id to the typed amount (custom amounts only)
// "splitPercentages"   map      member id to the typed percentage (percentages only)
// "splitMemberRates"   map      member id to the contribution rate that shaped the split, in the form of the
//                               group's "memberRates" entries (equal splits of members with a rate only)
// "roundingUserId"     string   the member who takes the leftover cents under policy specificUser
struct ExpenseSplitSetup {
    SplitMode mode = SplitMode::equal;
    QStringList participants;
    QHash<QString, double> amounts;
    QHash<QString, double> percentages;
    ValueMap memberRates;
    std::optional<QString> roundingUserId;

    // None when the document does not carry a known split mode: such an expense is reopened by inference.
    static std::optional<ExpenseSplitSetup> fromExpenseData(const ValueMap& data);
    // Adds the fields to an expense's stored form; empty maps and an absent member are left out.
    void writeTo(ValueMap& expenseData) const;
    // Every field name above, for an update that has to clear those a new setup leaves out.
    static const QStringList& storedKeys();

    bool operator==(const ExpenseSplitSetup&) const = default;
};

}  // namespace quorvel
