/*
 * Converts a notification between its stored map and the struct. The id travels outside the map:
 * fromJson takes it as an argument and toJson leaves it out, so a caller that writes the record
 * has to address the document itself. Both directions spell the keys separately and must be
 * changed together.
 */
#include "shared/models/app_notification.h"

#include "shared/models/field_readers.h"

namespace quorvel {

AppNotification AppNotification::fromJson(const QString& id, const ValueMap& json) {
    AppNotification notification;
    notification.id = id;
    notification.type = fields::string(json, QStringLiteral("type"));
    notification.title = fields::string(json, QStringLiteral("title"));
    notification.body = fields::string(json, QStringLiteral("body"));
    notification.isRead = fields::boolean(json, QStringLiteral("isRead"));
    notification.isArchived = fields::boolean(json, QStringLiteral("isArchived"));
    notification.isDeleted = fields::boolean(json, QStringLiteral("isDeleted"));
    notification.deletedAt = fields::optionalTimestamp(json, QStringLiteral("deletedAt"));
    notification.archivedAt = fields::optionalTimestamp(json, QStringLiteral("archivedAt"));
    notification.createdAt = fields::optionalTimestamp(json, QStringLiteral("createdAt"));
    notification.data = json.value(QStringLiteral("data")).toMap();
    return notification;
}

ValueMap AppNotification::toJson() const {
    ValueMap map;
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("body"), body);
    map.insert(QStringLiteral("isRead"), isRead);
    map.insert(QStringLiteral("isArchived"), isArchived);
    map.insert(QStringLiteral("isDeleted"), isDeleted);
    // An unset time leaves its key out of the map instead of writing an empty value.
    if (deletedAt) map.insert(QStringLiteral("deletedAt"), Timestamp::fromDateTime(*deletedAt));
    if (archivedAt) map.insert(QStringLiteral("archivedAt"), Timestamp::fromDateTime(*archivedAt));
    // Unlike the two times above, this key is always written, so saving a record that was read
    // without a creation time gives it the server's time of that write.
    map.insert(QStringLiteral("createdAt"),
               createdAt ? Value(Timestamp::fromDateTime(*createdAt)) : Value::serverTimestamp());
    map.insert(QStringLiteral("data"), data);
    return map;
}

}  // namespace quorvel
