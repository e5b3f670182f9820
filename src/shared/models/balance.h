#pragma once

#include <QString>

namespace quorvel {

// A member's net balance in the display currency: positive when he is owed money, negative when he owes.
// Kept at full precision; only its display is rounded.
struct Balance {
    QString userId;
    double amount = 0.0;

    bool operator==(const Balance&) const = default;
};

}  // namespace quorvel
