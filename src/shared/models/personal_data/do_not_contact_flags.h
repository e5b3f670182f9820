#pragma once

#include "shared/store/value.h"

namespace quorvel {

// Channels the person must not be contacted through.
struct DoNotContactFlags {
    bool all = false;
    bool email = false;
    bool phone = false;
    bool whatsapp = false;
    bool messaging = false;
    bool social = false;

    // Each absent key reads false.
    static DoNotContactFlags fromJson(const ValueMap& json);
    ValueMap toJson() const;

    bool operator==(const DoNotContactFlags&) const = default;
};

}  // namespace quorvel
