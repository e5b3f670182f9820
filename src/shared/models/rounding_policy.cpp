#include "shared/models/rounding_policy.h"

namespace quorvel {

QString roundingPolicyName(RoundingPolicy policy) {
    switch (policy) {
        case RoundingPolicy::payer: return QStringLiteral("payer");
        case RoundingPolicy::firstUser: return QStringLiteral("firstUser");
        case RoundingPolicy::specificUser: return QStringLiteral("specificUser");
    }
    return QStringLiteral("payer");
}

RoundingPolicy roundingPolicyFromName(const QString& name) {
    for (auto policy : {RoundingPolicy::firstUser, RoundingPolicy::specificUser}) {
        if (roundingPolicyName(policy) == name) return policy;
    }
    return RoundingPolicy::payer;
}

}  // namespace quorvel
