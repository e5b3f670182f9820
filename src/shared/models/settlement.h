#pragma once

#include <QString>

namespace quorvel {

// A proposed transfer that clears debt: the debtor pays the creditor a whole number of cents, at least 0.01.
struct Settlement {
    QString fromUserId;  // the debtor
    QString toUserId;    // the creditor
    double amount = 0.0;

    bool operator==(const Settlement&) const = default;
};

}  // namespace quorvel
