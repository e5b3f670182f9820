/*
 * Translates the profile sharing level to and from its stored name through one table.
 */
#include "shared/models/personal_data/profile_sharing.h"

#include "shared/models/enum_names.h"

namespace quorvel {

namespace {

constexpr EnumNames<ProfileSharing, 3> kNames{{{
    {ProfileSharing::public_, "public"},
    {ProfileSharing::minimal, "minimal"},
    {ProfileSharing::custom, "custom"},
}}};

}  // namespace

QString profileSharingName(ProfileSharing sharing) { return kNames.name(sharing); }

ProfileSharing profileSharingFromString(const std::optional<QString>& name) {
    if (!name) return ProfileSharing::public_;
    // A name the table lacks is not kept: writing the level back stores "public".
    return kNames.find(*name).value_or(ProfileSharing::public_);
}

}  // namespace quorvel
