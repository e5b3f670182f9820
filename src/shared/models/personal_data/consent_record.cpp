/*
 * Reads and writes the consent entry of a person's data as a map. The basis travels as a name
 * looked up in one table for both directions, and the two dates are written as Timestamp values.
 * Optional parts that are unset leave no key behind.
 */
#include "shared/models/personal_data/consent_record.h"

#include "shared/models/enum_names.h"
#include "shared/models/field_readers.h"

namespace quorvel {

namespace {

constexpr EnumNames<ConsentBasis, 4> kNames{{{
    {ConsentBasis::explicit_, "explicit"},
    {ConsentBasis::legitimateInterest, "legitimateInterest"},
    {ConsentBasis::contract, "contract"},
    {ConsentBasis::legalObligation, "legalObligation"},
}}};

}  // namespace

QString consentBasisName(ConsentBasis basis) { return kNames.name(basis); }

ConsentBasis consentBasisFromName(const std::optional<QString>& name) {
    if (!name) return ConsentBasis::explicit_;
    // The fallback loses the stored text: a record with an unknown basis is written back as
    // "explicit".
    return kNames.find(*name).value_or(ConsentBasis::explicit_);
}

ConsentRecord ConsentRecord::fromJson(const ValueMap& json, const Clock& clock) {
    ConsentRecord record;
    record.basis = consentBasisFromName(fields::optionalString(json, QStringLiteral("basis")));
    record.date = fields::dateOrNow(json, QStringLiteral("date"), clock);
    record.notes = fields::optionalString(json, QStringLiteral("notes"));
    record.withdrawnAt = fields::optionalTimestamp(json, QStringLiteral("withdrawnAt"));
    return record;
}

ValueMap ConsentRecord::toJson() const {
    ValueMap map;
    map.insert(QStringLiteral("basis"), consentBasisName(basis));
    map.insert(QStringLiteral("date"), Timestamp::fromDateTime(date));
    if (notes) map.insert(QStringLiteral("notes"), *notes);
    // A missing "withdrawnAt" is how a consent that was not withdrawn is stored; no null is
    // written.
    if (withdrawnAt) map.insert(QStringLiteral("withdrawnAt"), Timestamp::fromDateTime(*withdrawnAt));
    return map;
}

}  // namespace quorvel
