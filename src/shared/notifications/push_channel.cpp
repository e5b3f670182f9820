/*
 * Stores push messages as documents below the addressed user and finds them again. Sending writes
 * the device token into the document, and waitingFor filters on that same field, so a device sees
 * just the messages carrying exactly its token.
 */
#include "shared/notifications/push_channel.h"

#include "shared/models/field_readers.h"

namespace quorvel {

PushChannel::PushChannel(std::shared_ptr<DocumentDatabase> db) : db_(std::move(db)) {}

QString PushChannel::send(const QString& uid, const QString& token, const PushMessage& message) const {
    if (token.trimmed().isEmpty()) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A push message needs a device token."));
    }
    ValueMap stored = message.toFirestore();
    // These two sit beside the message's own "notification" and "data" fields;
    // PushMessage::fromFirestore does not read them back.
    stored.insert(kTokenField, token);
    stored.insert(kSentAtField, Value::serverTimestamp());
    return messagesOf(uid).add(stored);
}

QStringList PushChannel::tokensOfUser(const QString& uid) const {
    const DocumentSnapshot user = db_->doc(QStringLiteral("users/") + uid).get();
    const QString token = fields::string(user.data(), QStringLiteral("fcmToken")).trimmed();
    // The user's document has one token field, so the list holds at most one entry; a blank token
    // counts as none.
    return token.isEmpty() ? QStringList() : QStringList{token};
}

Query PushChannel::waitingFor(const QString& uid, const QString& token) const {
    return messagesOf(uid).whereEqualTo(kTokenField, token);
}

CollectionReference PushChannel::messagesOf(const QString& uid) const {
    return db_->collection(QStringLiteral("users/") + uid + QLatin1Char('/') + kCollection);
}

}  // namespace quorvel
