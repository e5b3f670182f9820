#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// public is a C++ keyword, hence the trailing underscore; the stored name is "public".
enum class ProfileSharing { public_, minimal, custom };

QString profileSharingName(ProfileSharing sharing);
// Absent or unknown names read as public.
ProfileSharing profileSharingFromString(const std::optional<QString>& name);

}  // namespace quorvel
