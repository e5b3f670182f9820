#pragma once

#include "shared/notifications/push_message.h"
#include "shared/store/document_database.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

// The way push messages travel to devices through the shared database: each message is one document in the
// addressed user's "pushMessages" collection ("users"/{uid}/"pushMessages"), carrying the device token it is
// for. The copy of the program holding that token, signed in as that user, listens for its messages and
// removes each one once it has been handed over. Kept below the user's document, the messages are his alone
// and travel with his other documents when they are shared through the server.
class PushChannel {
  public:
    static inline const QString kCollection = QStringLiteral("pushMessages");
    static inline const QString kTokenField = QStringLiteral("token");
    static inline const QString kSentAtField = QStringLiteral("sentAt");

    explicit PushChannel(std::shared_ptr<DocumentDatabase> db);

    // Queues the message for user uid on the device holding token; returns the message id. Throws StoreError.
    QString send(const QString& uid, const QString& token, const PushMessage& message) const;
    // The push tokens stored on the user's document ("fcmToken"); empty when there is none.
    QStringList tokensOfUser(const QString& uid) const;
    // The messages for user uid waiting for token, as a query to read or listen to.
    Query waitingFor(const QString& uid, const QString& token) const;
    CollectionReference messagesOf(const QString& uid) const;

  private:
    std::shared_ptr<DocumentDatabase> db_;
};

}  // namespace quorvel
