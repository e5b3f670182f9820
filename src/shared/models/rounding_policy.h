#pragma once

#include <QString>

namespace quorvel {

// Who receives the leftover cents of a split; stored on the expense by name.
enum class RoundingPolicy {
    payer,
    firstUser,
    specificUser,  // read back from stored expenses, offered nowhere; splits treat it like payer
};

QString roundingPolicyName(RoundingPolicy policy);
// Unknown or empty names read as payer.
RoundingPolicy roundingPolicyFromName(const QString& name);

}  // namespace quorvel
