/*
 * Maps a contact method to its stored name and back through one table, keeping "no preference
 * recorded" apart from "any method".
 */
#include "shared/models/personal_data/preferred_contact_method.h"

#include "shared/models/enum_names.h"

namespace quorvel {

namespace {

constexpr EnumNames<PreferredContactMethod, 6> kNames{{{
    {PreferredContactMethod::email, "email"},
    {PreferredContactMethod::phone, "phone"},
    {PreferredContactMethod::whatsapp, "whatsapp"},
    {PreferredContactMethod::signal, "signal"},
    {PreferredContactMethod::telegram, "telegram"},
    {PreferredContactMethod::any, "any"},
}}};

}  // namespace

QString preferredContactMethodName(PreferredContactMethod method) { return kNames.name(method); }

std::optional<PreferredContactMethod> preferredContactMethodFromFirestore(
    const std::optional<QString>& name) {
    // This test comes first because the name is dereferenced next. An unknown name gives a filled
    // optional holding any, while an absent one gives an empty optional.
    if (!name) return std::nullopt;
    return kNames.find(*name).value_or(PreferredContactMethod::any);
}

}  // namespace quorvel
