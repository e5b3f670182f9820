/*
 * Converts a member's rate between its stored map and the MemberRate struct, and gives its short
 * label. Type names come from memberRateTypeName in both directions, the reverse lookup comparing
 * against its results. Reading is strict about the type and the value, which throw when unusable,
 * and lenient about the overflow fields, which fall back to defaults.
 */
#include "shared/models/member_rate.h"

#include <cmath>

namespace quorvel {

QString memberRateTypeName(MemberRateType type) {
    switch (type) {
        case MemberRateType::percentageOfShare:
            return QStringLiteral("percentageOfShare");
        case MemberRateType::weightedParticipant:
            return QStringLiteral("weightedParticipant");
        case MemberRateType::budgetCap:
            return QStringLiteral("budgetCap");
    }
    // Reached only for a value outside the enumerators, since the switch returns for each of them.
    return QStringLiteral("percentageOfShare");
}

std::optional<MemberRateType> memberRateTypeFromName(const QString& name) {
    // A new enumerator has to be added to this list too; otherwise toMap would store its name but
    // fromMap would throw on reading it.
    for (auto type : {MemberRateType::percentageOfShare, MemberRateType::weightedParticipant,
                      MemberRateType::budgetCap}) {
        if (memberRateTypeName(type) == name) return type;
    }
    return std::nullopt;
}

MemberRate MemberRate::fromMap(const QString& userId, const ValueMap& map) {
    const Value& typeValue = map.value(QStringLiteral("type"));
    const auto type = typeValue.isString() ? memberRateTypeFromName(typeValue.toString()) : std::nullopt;
    if (!type) {
        throw MemberRateError("Unknown member rate type: " + typeValue.debugString().toStdString());
    }
    const Value& value = map.value(QStringLiteral("value"));
    if (!value.isNumber()) throw MemberRateError("Member rate has no value");

    MemberRate rate;
    rate.userId = userId;
    rate.type = *type;
    rate.value = value.toDouble();
    rate.overflowMode = map.value(QStringLiteral("overflowMode")).toString(kOverflowModeEqual);
    const Value& overflowUid = map.value(QStringLiteral("overflowUid"));
    if (overflowUid.isString()) rate.overflowUid = overflowUid.toString();
    return rate;
}

ValueMap MemberRate::toMap() const {
    ValueMap map{{QStringLiteral("type"), memberRateTypeName(type)}, {QStringLiteral("value"), value}};
    // Overflow fields are stored for budget caps alone, so a share rate whose mode is "specific"
    // reads back with "equal" and no overflow member.
    if (type == MemberRateType::budgetCap) {
        map.insert(QStringLiteral("overflowMode"), overflowMode);
        if (overflowUid) map.insert(QStringLiteral("overflowUid"), *overflowUid);
    }
    return map;
}

QString MemberRate::badge() const {
    // Whole percent, halves away from zero; adding 0.0 turns a rounded -0 into 0.
    const QString whole = QString::number(std::round(value) + 0.0, 'f', 0);
    // A share of 33.5 reads "34% share". A budget cap leaves the number out, because its value is
    // a total and not a percentage.
    switch (type) {
        case MemberRateType::budgetCap:
            return QStringLiteral("Budget cap");
        case MemberRateType::weightedParticipant:
            return whole + QStringLiteral("% weighted");
        case MemberRateType::percentageOfShare:
            return whole + QStringLiteral("% share");
    }
    return whole;
}

}  // namespace quorvel
