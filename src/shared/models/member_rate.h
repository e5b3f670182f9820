#pragma once

#include "shared/store/value.h"

#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quorvel {

// How a member's contribution to equal splits is adjusted; stored by name.
enum class MemberRateType {
    percentageOfShare,
    weightedParticipant,
    budgetCap,
};

QString memberRateTypeName(MemberRateType type);
// The type of a stored name, none for an unknown name.
std::optional<MemberRateType> memberRateTypeFromName(const QString& name);

// A stored rate map that cannot be read: unknown type or no value.
class MemberRateError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

inline const QString kOverflowModeEqual = QStringLiteral("equal");
inline const QString kOverflowModeSpecific = QStringLiteral("specific");

// One member's rate, kept in the group document under "memberRates" keyed by the member's id.
struct MemberRate {
    QString userId;
    MemberRateType type = MemberRateType::percentageOfShare;
    double value = 0.0;                         // a percentage (share or weight) or a budget total
    QString overflowMode = kOverflowModeEqual;  // budget caps: "equal" or "specific"
    std::optional<QString> overflowUid;         // budget caps with "specific": who takes the overflow

    // Throws MemberRateError when the type is unknown or the value is missing.
    static MemberRate fromMap(const QString& userId, const ValueMap& map);
    ValueMap toMap() const;
    // The short text shown beside the member.
    QString badge() const;

    bool operator==(const MemberRate&) const = default;
};

// A group's rates by member id; a member has at most one.
using MemberRateMap = QHash<QString, MemberRate>;

}  // namespace quorvel
