/*
 * Reads and writes the entries of a group's activity log, storing the type as a name looked up in
 * one table for both directions. Reading never fails: unknown types and missing times get
 * defaults. Writing leaves the time to the server, so the timestamp held by the record is not what
 * gets stored.
 */
#include "shared/models/group_activity.h"

#include "shared/models/field_readers.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

// The texts are the stored format: if one is changed, entries already written under the old text
// read as expenseAdded.
constexpr std::array<std::pair<ActivityType, const char*>, 5> kActivityTypeNames{{
    {ActivityType::expenseAdded, "expenseAdded"},
    {ActivityType::expenseEdited, "expenseEdited"},
    {ActivityType::expenseDeleted, "expenseDeleted"},
    {ActivityType::paymentAdded, "paymentAdded"},
    {ActivityType::paymentDeleted, "paymentDeleted"},
}};

}  // namespace

QString activityTypeName(ActivityType type) {
    for (const auto& [value, name] : kActivityTypeNames) {
        if (value == type) return QString::fromLatin1(name);
    }
    // Reached only by a value that has no row in the table, such as a newly added type.
    return QStringLiteral("expenseAdded");
}

ActivityType activityTypeFromName(const QString& name) {
    for (const auto& [value, stored] : kActivityTypeNames) {
        // The match is exact, including case: "PaymentAdded" finds no row and reads as
        // expenseAdded.
        if (name == QLatin1String(stored)) return value;
    }
    return ActivityType::expenseAdded;
}

GroupActivity GroupActivity::fromFirestore(const ValueMap& data, const Clock& clock) {
    GroupActivity activity;
    activity.type = activityTypeFromName(fields::string(data, QStringLiteral("type")));
    activity.actorId = fields::string(data, QStringLiteral("actorId"));
    activity.description = fields::string(data, QStringLiteral("description"));
    const std::optional<QDateTime> stored = fields::optionalTimestamp(data, QStringLiteral("timestamp"));
    // Stricter than fields::dateOrNow, which would also accept ISO text; here text gives the
    // current time.
    activity.timestamp = stored ? *stored : clock.nowDateTime();
    activity.expenseId = fields::optionalString(data, QStringLiteral("expenseId"));
    activity.paymentId = fields::optionalString(data, QStringLiteral("paymentId"));
    activity.isPrivate = fields::boolean(data, QStringLiteral("isPrivate"));
    return activity;
}

ValueMap GroupActivity::toFirestore() const {
    ValueMap map;
    map.insert(QStringLiteral("type"), activityTypeName(type));
    map.insert(QStringLiteral("actorId"), actorId);
    map.insert(QStringLiteral("description"), description);
    map.insert(QStringLiteral("timestamp"), Value::serverTimestamp());
    // Absent ids and a false isPrivate are left out, and reading restores them as none and false.
    if (expenseId) map.insert(QStringLiteral("expenseId"), *expenseId);
    if (paymentId) map.insert(QStringLiteral("paymentId"), *paymentId);
    if (isPrivate) map.insert(QStringLiteral("isPrivate"), true);
    return map;
}

}  // namespace quorvel
