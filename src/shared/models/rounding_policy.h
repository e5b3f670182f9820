#pragma once

#include <QString>

namespace quorvel {

// Who receives the leftover cents of a split. Stored by name.
enum class RoundingPolicy { payer, firstUser, specificUser };

QString roundingPolicyName(RoundingPolicy policy);
// Unknown or absent names read as payer.
RoundingPolicy roundingPolicyFromName(const QString& name);

}  // namespace quorvel
