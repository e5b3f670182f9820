/*
 * Declares an account on a messaging service as a platform and a handle text, with the conversions
 * to and from its stored map.
 */
#pragma once

#include "shared/store/value.h"

#include <QString>

#include <optional>

namespace quorvel {

// A new platform also needs a row in the name table of the source file.
enum class MessagingPlatform { signal, telegram, discord, skype, teams, line, viber, other };

QString messagingPlatformName(MessagingPlatform platform);
// Absent or unknown names read as other.
MessagingPlatform messagingPlatformFromFirestore(const std::optional<QString>& name);

struct MessagingHandle {
    // The same value that an absent or unknown name reads as.
    MessagingPlatform platform = MessagingPlatform::other;
    QString handle;

    static MessagingHandle fromJson(const ValueMap& json);
    ValueMap toJson() const;  // "platform" (name), "handle"

    bool operator==(const MessagingHandle&) const = default;
};

}  // namespace quorvel
