/*
 * Holds one flag per profile field, all off until set, and converts the set to and from a map. A
 * new flag also needs a row in the table of the source file, or it is neither read nor written.
 */
#pragma once

#include "shared/store/value.h"

namespace quorvel {

// Which profile fields other users may see.
struct ContactFieldVisibility {
    bool phoneNumber = false;
    bool homeAddress = false;
    bool workAddress = false;
    bool whatsappNumber = false;
    bool messagingHandles = false;
    bool socialHandles = false;
    // Separate from birthYear, so the day can be shown while the year stays hidden.
    bool birthdayDayMonth = false;
    bool birthYear = false;
    bool photoUrl = false;
    bool company = false;
    bool jobTitle = false;
    bool department = false;
    bool website = false;
    bool tags = false;
    bool notes = false;
    bool preferredContactMethod = false;
    bool timeZone = false;

    // Each absent key reads false.
    static ContactFieldVisibility fromJson(const ValueMap& json);
    ValueMap toJson() const;

    bool operator==(const ContactFieldVisibility&) const = default;
};

}  // namespace quorvel
