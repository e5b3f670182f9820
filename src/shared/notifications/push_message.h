#pragma once

#include "shared/store/value.h"

#include <QString>

#include <optional>

namespace quorvel {

// The part of a push message meant to be shown to the user.
struct PushNotification {
    QString title;
    QString body;

    // The id its local notification is shown under: the same title and body give the same id, so a repeat
    // replaces the notification on screen instead of stacking a copy.
    int hashCode() const;
    bool operator==(const PushNotification&) const = default;
};

// One push message as the device receives it: a notification part to show, data for the program, or both.
struct PushMessage {
    QString messageId;
    std::optional<PushNotification> notification;
    ValueMap data;

    // The stored form in the push channel ("notification": {"title", "body"}, "data": {...}); a missing or
    // mistyped part reads as absent.
    static PushMessage fromFirestore(const QString& id, const ValueMap& stored);
    ValueMap toFirestore() const;
};

}  // namespace quorvel
