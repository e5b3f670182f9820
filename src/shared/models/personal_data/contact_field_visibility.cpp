/*
 * Converts a set of per-field visibility flags to and from a stored map through one table that
 * pairs each key with a pointer to its bool member. Reading and writing both loop over that table,
 * so a key and its member cannot drift apart between the two directions. A flag that the map does
 * not set reads as false.
 */
#include "shared/models/personal_data/contact_field_visibility.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

using Flag = bool ContactFieldVisibility::*;

// The declared size must match the rows: an extra row fails to compile, but one row too few leaves
// a last entry of null pointers that both loops would use.
constexpr std::array<std::pair<const char*, Flag>, 17> kFields{{
    {"phoneNumber", &ContactFieldVisibility::phoneNumber},
    {"homeAddress", &ContactFieldVisibility::homeAddress},
    {"workAddress", &ContactFieldVisibility::workAddress},
    {"whatsappNumber", &ContactFieldVisibility::whatsappNumber},
    {"messagingHandles", &ContactFieldVisibility::messagingHandles},
    {"socialHandles", &ContactFieldVisibility::socialHandles},
    {"birthdayDayMonth", &ContactFieldVisibility::birthdayDayMonth},
    {"birthYear", &ContactFieldVisibility::birthYear},
    {"photoUrl", &ContactFieldVisibility::photoUrl},
    {"company", &ContactFieldVisibility::company},
    {"jobTitle", &ContactFieldVisibility::jobTitle},
    {"department", &ContactFieldVisibility::department},
    {"website", &ContactFieldVisibility::website},
    {"tags", &ContactFieldVisibility::tags},
    {"notes", &ContactFieldVisibility::notes},
    {"preferredContactMethod", &ContactFieldVisibility::preferredContactMethod},
    {"timeZone", &ContactFieldVisibility::timeZone},
}};

}  // namespace

ContactFieldVisibility ContactFieldVisibility::fromJson(const ValueMap& json) {
    ContactFieldVisibility visibility;
    // A map holding just phoneNumber = true gives that flag true and the other 16 false.
    for (const auto& [key, member] : kFields)
        visibility.*member = json.value(QString::fromLatin1(key)).toBool(false);
    return visibility;
}

// False flags are written too, so the result has all 17 keys even if the source map had one.
ValueMap ContactFieldVisibility::toJson() const {
    ValueMap map;
    for (const auto& [key, member] : kFields) map.insert(QString::fromLatin1(key), this->*member);
    return map;
}

}  // namespace quorvel
