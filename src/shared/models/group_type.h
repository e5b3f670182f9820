#pragma once

#include <QString>

#include <array>

namespace quorvel {

// The kind of a group, stored in the group document as its name.
enum class GroupType { home, college, trip, meal, couple, other };

namespace GroupTypeX {

// Every type, in the order pickers list them.
const std::array<GroupType, 6>& values();

// Reads a stored name; an unknown or empty name reads as `other`.
GroupType fromFirestore(const QString& name);

// The stored name ("home", "college", ...).
QString name(GroupType type);

// The label shown to users ("Home", "College", ...).
QString label(GroupType type);

}  // namespace GroupTypeX

}  // namespace quorvel
