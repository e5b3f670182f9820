/*
 * Converts a rounding policy to its stored name and back, with payer as the result for whatever
 * has no branch of its own. A new policy must be added to both functions to survive a round trip.
 */
#include "shared/models/rounding_policy.h"

namespace quorvel {

QString roundingPolicyName(RoundingPolicy policy) {
    switch (policy) {
        case RoundingPolicy::firstUser:
            return QStringLiteral("firstUser");
        case RoundingPolicy::specificUser:
            return QStringLiteral("specificUser");
        case RoundingPolicy::payer:
            break;
    }
    return QStringLiteral("payer");
}

// Comparison is case-sensitive: "firstuser" reads as payer.
RoundingPolicy roundingPolicyFromName(const QString& name) {
    if (name == QLatin1String("firstUser")) return RoundingPolicy::firstUser;
    if (name == QLatin1String("specificUser")) return RoundingPolicy::specificUser;
    return RoundingPolicy::payer;
}

}  // namespace quorvel
