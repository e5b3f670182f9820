/*
 * Reads and writes six contact-blocking flags by looping over one table of key and member pairs,
 * so both directions use the same keys. The flags are independent in storage: reading {all: true}
 * leaves email and the other channels false.
 */
#include "shared/models/personal_data/do_not_contact_flags.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

// Keep the size equal to the number of rows; a missing row would leave null pointers for both
// loops to follow.
constexpr std::array<std::pair<const char*, bool DoNotContactFlags::*>, 6> kFlags{{
    {"all", &DoNotContactFlags::all},
    {"email", &DoNotContactFlags::email},
    {"phone", &DoNotContactFlags::phone},
    {"whatsapp", &DoNotContactFlags::whatsapp},
    {"messaging", &DoNotContactFlags::messaging},
    {"social", &DoNotContactFlags::social},
}};

}  // namespace

DoNotContactFlags DoNotContactFlags::fromJson(const ValueMap& json) {
    DoNotContactFlags flags;
    for (const auto& [key, member] : kFlags)
        flags.*member = json.value(QString::fromLatin1(key)).toBool(false);
    return flags;
}

ValueMap DoNotContactFlags::toJson() const {
    ValueMap map;
    for (const auto& [key, member] : kFlags) map.insert(QString::fromLatin1(key), this->*member);
    return map;
}

}  // namespace quorvel
