#pragma once

#include "shared/models/member_rate.h"
#include "shared/models/typed_number.h"

#include <QString>

#include <optional>

namespace quorvel {

// What the contribution-rate dialog edits, prepared from the member's current rate.
struct ContributionRateForm {
    bool isFullShare = true;
    MemberRateType type = MemberRateType::percentageOfShare;
    QString valueText;  // shared by the three types
    QString overflowMode = kOverflowModeEqual;
    std::optional<QString> overflowUid;

    static ContributionRateForm fromRate(const std::optional<MemberRate>& rate);
    // The shortest decimal form that reads back as the same number, always with a fraction: 50 -> "50.0".
    static QString decimalText(double value);

    // What "Save" stores.
    enum class Outcome { clear, set, nothing };
    Outcome outcome() const;
    // The rate to store when outcome() is set; overflowShown is the member the "Overflow goes to" list shows
    // (none when it lists nobody).
    MemberRate rate(const QString& userId, const std::optional<QString>& overflowShown) const;
    // The parsed value; none when it is refused (see TypedNumber), zero or negative.
    std::optional<double> value() const;
    // A budget cap is a sum of money, a share a percentage of at most 100, a weight any percentage.
    NumberKind valueKind() const {
        switch (type) {
            case MemberRateType::budgetCap:
                return NumberKind::amount;
            case MemberRateType::weightedParticipant:
                return NumberKind::weight;
            default:
                return NumberKind::percentage;
        }
    }
};

}  // namespace quorvel
