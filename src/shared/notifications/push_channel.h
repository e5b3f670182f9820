#pragma once

#include "shared/notifications/push_message.h"
#include "shared/store/document_database.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel {

// The way push messages travel to devices through the shared database: each message is one document of the
// top-level "pushMessages" collection, addressed to one device token. The copy of the program holding that
// token listens for its messages and removes each one once it has been handed over.
class PushChannel {
public:
    static inline const QString kCollection = QStringLiteral("pushMessages");
    static inline const QString kTokenField = QStringLiteral("token");
    static inline const QString kSentAtField = QStringLiteral("sentAt");

    explicit PushChannel(std::shared_ptr<DocumentDatabase> db);

    // Queues the message for the device holding token; returns the message id. Throws StoreError.
    QString send(const QString& token, const PushMessage& message) const;
    // The push tokens stored on the user's document ("fcmToken"); empty when there is none.
    QStringList tokensOfUser(const QString& uid) const;
    // The messages waiting for token, as a query to read or listen to.
    Query waitingFor(const QString& token) const;
    void remove(const QString& messageId) const;

private:
    std::shared_ptr<DocumentDatabase> db_;
};

}  // namespace quorvel
