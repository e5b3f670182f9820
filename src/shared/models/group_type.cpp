/*
 * Turns group types into stored names and shown labels, and stored names back into types. Reading
 * back has no table of its own but tries the name of each listed type, so a type left out of the
 * list would read as other.
 */
#include "shared/models/group_type.h"

namespace quorvel::GroupTypeX {

// A new type needs the size raised here and in the header. With too few entries the array would
// fill up with home, the enumerator of value 0.
const std::array<GroupType, 6>& values() {
    static const std::array<GroupType, 6> all{GroupType::home, GroupType::college, GroupType::trip,
                                              GroupType::meal, GroupType::couple,  GroupType::other};
    return all;
}

GroupType fromFirestore(const QString& name) {
    for (GroupType type : values()) {
        // The match is exact, so "Home" reads as other. The qualifier is needed because the
        // parameter hides the function.
        if (GroupTypeX::name(type) == name) return type;
    }
    return GroupType::other;
}

// Stored documents hold these texts: changing one makes existing groups of that type read as
// other.
QString name(GroupType type) {
    switch (type) {
        case GroupType::home:
            return QStringLiteral("home");
        case GroupType::college:
            return QStringLiteral("college");
        case GroupType::trip:
            return QStringLiteral("trip");
        case GroupType::meal:
            return QStringLiteral("meal");
        case GroupType::couple:
            return QStringLiteral("couple");
        case GroupType::other:
            return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

QString label(GroupType type) {
    switch (type) {
        case GroupType::home:
            return QStringLiteral("Home");
        case GroupType::college:
            return QStringLiteral("College");
        case GroupType::trip:
            return QStringLiteral("Trip");
        case GroupType::meal:
            return QStringLiteral("Meal");
        case GroupType::couple:
            return QStringLiteral("Couple");
        case GroupType::other:
            return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}

}  // namespace quorvel::GroupTypeX
