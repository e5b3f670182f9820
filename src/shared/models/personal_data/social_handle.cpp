/*
 * Converts a social platform and handle pair to and from a stored map, using one name table for
 * both directions. The table has no entry for an unlisted platform, so absent and unknown names
 * fall back to twitterX.
 */
#include "shared/models/personal_data/social_handle.h"

#include "shared/models/enum_names.h"
#include "shared/models/field_readers.h"

namespace quorvel {

namespace {

// Records hold these strings, so a changed spelling turns older records into twitterX when they
// are read.
constexpr EnumNames<SocialPlatform, 7> kNames{{{
    {SocialPlatform::twitterX, "twitterX"},
    {SocialPlatform::instagram, "instagram"},
    {SocialPlatform::linkedin, "linkedin"},
    {SocialPlatform::facebook, "facebook"},
    {SocialPlatform::tiktok, "tiktok"},
    {SocialPlatform::youtube, "youtube"},
    {SocialPlatform::snapchat, "snapchat"},
}}};

}  // namespace

QString socialPlatformName(SocialPlatform platform) { return kNames.name(platform); }

// The fallback is an ordinary platform, so afterwards it looks the same as a stored "twitterX",
// and toJson writes it as such.
SocialPlatform socialPlatformFromFirestore(const std::optional<QString>& name) {
    if (!name) return SocialPlatform::twitterX;
    return kNames.find(*name).value_or(SocialPlatform::twitterX);
}

SocialHandle SocialHandle::fromJson(const ValueMap& json) {
    SocialHandle handle;
    handle.platform = socialPlatformFromFirestore(fields::optionalString(json, QStringLiteral("platform")));
    handle.handle = fields::string(json, QStringLiteral("handle"));
    return handle;
}

ValueMap SocialHandle::toJson() const {
    return ValueMap{{QStringLiteral("platform"), socialPlatformName(platform)},
                    {QStringLiteral("handle"), handle}};
}

}  // namespace quorvel
