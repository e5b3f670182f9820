#pragma once

#include "shared/store/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

// The texts of a group row in the group list, from the group's document data.
class GroupRowFormat {
  public:
    // "5 Mar 2025 – 9 Apr 2025", "From 5 Mar 2025", "Until 9 Apr 2025"; empty when neither is set.
    static QString tripDates(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end);
    // "Trip · 3 members · Until 9 Apr 2025 · £ / € · Archived": the trip dates only for trips.
    static QString subtitle(const ValueMap& data);
    static QString name(const ValueMap& data);
    static bool archived(const ValueMap& data);
};

}  // namespace quorvel
