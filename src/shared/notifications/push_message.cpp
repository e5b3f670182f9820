/*
 * Converts push messages to and from their stored form and derives the id a notification is shown
 * under.
 */
#include "shared/notifications/push_message.h"

#include "shared/models/field_readers.h"

#include <QHash>

namespace quorvel {

namespace {

const QString kNotification = QStringLiteral("notification");
const QString kTitle = QStringLiteral("title");
const QString kBody = QStringLiteral("body");
const QString kData = QStringLiteral("data");

}  // namespace

int PushNotification::hashCode() const {
    // A fixed seed keeps the id the same from one run to the next.
    const size_t hash = qHash(title, 0) * 31 + qHash(body, 0);
    // Folds the upper half into the lower so that both count: 0x100000002 becomes 2 ^ 1 = 3. The
    // result may be negative.
    return static_cast<int>(static_cast<quint32>(hash ^ (hash >> 32)));
}

PushMessage PushMessage::fromFirestore(const QString& id, const ValueMap& stored) {
    PushMessage message;
    message.messageId = id;
    const Value& notification = stored.value(kNotification);
    // This check keeps a message without a notification apart from one whose texts are empty.
    if (notification.isMap()) {
        message.notification = PushNotification{fields::string(notification.toMap(), kTitle),
                                                fields::string(notification.toMap(), kBody)};
    }
    message.data = stored.value(kData).toMap();
    return message;
}

// The message id is not written, as the document's own id carries it. Data is written even when
// empty.
ValueMap PushMessage::toFirestore() const {
    ValueMap stored;
    if (notification) {
        stored.insert(kNotification, ValueMap{{kTitle, notification->title}, {kBody, notification->body}});
    }
    stored.insert(kData, data);
    return stored;
}

}  // namespace quorvel
