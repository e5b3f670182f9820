#pragma once

#include "shared/platform/clock.h"
#include "shared/store/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

// What an activity entry records. Stored by name.
enum class ActivityType { expenseAdded, expenseEdited, expenseDeleted, paymentAdded, paymentDeleted };

QString activityTypeName(ActivityType type);
// Absent or unknown names read as expenseAdded.
ActivityType activityTypeFromName(const QString& name);

// One line of a group's activity log ("groups"/{groupId}/"activity"/{auto id}); the record has no id.
struct GroupActivity {
    ActivityType type = ActivityType::expenseAdded;
    QString actorId;
    QString description;
    QDateTime timestamp;
    std::optional<QString> expenseId;
    std::optional<QString> paymentId;
    bool isPrivate = false;

    // A missing timestamp (also one the server has not set yet) reads as the clock's current time.
    static GroupActivity fromFirestore(const ValueMap& data, const Clock& clock = *Clock::system());
    // The time is the server's: "timestamp" is written as a server timestamp.
    ValueMap toFirestore() const;

    bool operator==(const GroupActivity&) const = default;
};

}  // namespace quorvel
