/*
 * Converts a messaging platform and handle pair to and from a stored map, with the platform kept
 * as a name from one table. Reading goes through a fallback to other, so a record with an unknown
 * platform still loads.
 */
#include "shared/models/personal_data/messaging_handle.h"

#include "shared/models/enum_names.h"
#include "shared/models/field_readers.h"

namespace quorvel {

namespace {

// These strings are the stored form. Changing one makes records saved under the old spelling read
// as other.
constexpr EnumNames<MessagingPlatform, 8> kNames{{{
    {MessagingPlatform::signal, "signal"},
    {MessagingPlatform::telegram, "telegram"},
    {MessagingPlatform::discord, "discord"},
    {MessagingPlatform::skype, "skype"},
    {MessagingPlatform::teams, "teams"},
    {MessagingPlatform::line, "line"},
    {MessagingPlatform::viber, "viber"},
    {MessagingPlatform::other, "other"},
}}};

}  // namespace

QString messagingPlatformName(MessagingPlatform platform) { return kNames.name(platform); }

// An absent name and one that is not in the table give the same result, so callers cannot tell
// them apart.
MessagingPlatform messagingPlatformFromFirestore(const std::optional<QString>& name) {
    if (!name) return MessagingPlatform::other;
    return kNames.find(*name).value_or(MessagingPlatform::other);
}

MessagingHandle MessagingHandle::fromJson(const ValueMap& json) {
    MessagingHandle handle;
    handle.platform =
        messagingPlatformFromFirestore(fields::optionalString(json, QStringLiteral("platform")));
    handle.handle = fields::string(json, QStringLiteral("handle"));
    return handle;
}

// A platform that was read through the fallback is written as "other"; its earlier name is not
// kept.
ValueMap MessagingHandle::toJson() const {
    return ValueMap{{QStringLiteral("platform"), messagingPlatformName(platform)},
                    {QStringLiteral("handle"), handle}};
}

}  // namespace quorvel
