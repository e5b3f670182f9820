/*
 * Converts a retention policy to and from a stored map, with the basis kept as a name and the
 * other three values optional. The basis does not decide which of the others are read or written,
 * so a date stored beside "ongoing" survives a round trip.
 */
#include "shared/models/personal_data/retention_policy.h"

#include "shared/models/enum_names.h"
#include "shared/models/field_readers.h"

namespace quorvel {

namespace {

constexpr EnumNames<RetentionBasis, 3> kNames{{{
    {RetentionBasis::ongoing, "ongoing"},
    {RetentionBasis::untilDate, "untilDate"},
    {RetentionBasis::inactivityMonths, "inactivityMonths"},
}}};

}  // namespace

QString retentionBasisName(RetentionBasis basis) { return kNames.name(basis); }

RetentionBasis retentionBasisFromName(const std::optional<QString>& name) {
    if (!name) return RetentionBasis::ongoing;
    return kNames.find(*name).value_or(RetentionBasis::ongoing);
}

// An empty map reads as ongoing with the three optional values unset, and toJson turns that back
// into a map with the basis alone.
RetentionPolicy RetentionPolicy::fromJson(const ValueMap& json) {
    RetentionPolicy policy;
    policy.basis = retentionBasisFromName(fields::optionalString(json, QStringLiteral("basis")));
    policy.retentionUntil = fields::optionalTimestamp(json, QStringLiteral("retentionUntil"));
    policy.inactivityMonths = fields::optionalInteger(json, QStringLiteral("inactivityMonths"));
    policy.legalBasis = fields::optionalString(json, QStringLiteral("legalBasis"));
    return policy;
}

// The basis is written in every case; an unset optional leaves its key out.
ValueMap RetentionPolicy::toJson() const {
    ValueMap map;
    map.insert(QStringLiteral("basis"), retentionBasisName(basis));
    // The date is wrapped as a Timestamp because fromJson reads this key back with the timestamp
    // reader.
    if (retentionUntil)
        map.insert(QStringLiteral("retentionUntil"), Timestamp::fromDateTime(*retentionUntil));
    // The test is for presence, not for a non-zero value, so a stored 0 is written back as 0.
    if (inactivityMonths) map.insert(QStringLiteral("inactivityMonths"), *inactivityMonths);
    if (legalBasis) map.insert(QStringLiteral("legalBasis"), *legalBasis);
    return map;
}

}  // namespace quorvel
