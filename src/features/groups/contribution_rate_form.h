#pragma once

#include "features/groups/member_rate.h"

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
    // The parsed value; none when it does not parse or is zero or negative.
    std::optional<double> value() const;
};

}  // namespace quorvel
