/*
 * Declares an account on a social network as a platform and a handle text, with the conversions to
 * and from its stored map.
 */
#pragma once

#include "shared/store/value.h"

#include <QString>

#include <optional>

namespace quorvel {

// A new platform also needs a row in the name table of the source file.
enum class SocialPlatform { twitterX, instagram, linkedin, facebook, tiktok, youtube, snapchat };

QString socialPlatformName(SocialPlatform platform);
// Absent or unknown names read as twitterX.
SocialPlatform socialPlatformFromFirestore(const std::optional<QString>& name);

struct SocialHandle {
    // The same value that an absent or unknown name reads as.
    SocialPlatform platform = SocialPlatform::twitterX;
    QString handle;

    static SocialHandle fromJson(const ValueMap& json);
    ValueMap toJson() const;  // "platform" (name), "handle"

    bool operator==(const SocialHandle&) const = default;
};

}  // namespace quorvel
