/*
 * Finds people and balances in a loaded members snapshot, and builds the wording and the removal
 * test that go with them.
 */
#include "features/groups/members/group_members_data.h"

#include "shared/models/money.h"

#include <cmath>

namespace quorvel {

const User* GroupMembersData::user(const QString& id) const {
    for (const User& u : users) {
        if (u.id == id) return &u;
    }
    return nullptr;
}

// A missing id gives none, not 0.0, so a caller can tell an unknown balance from a settled one.
std::optional<double> GroupMembersData::balance(const QString& id) const {
    auto it = balanceMap.constFind(id);
    if (it == balanceMap.constEnd()) return std::nullopt;
    return *it;
}

QString memberLabel(const User& user) { return user.displayName.value_or(user.email); }

bool matchesMemberSearch(const User& user, const QString& query) {
    const QString q = query.toLower();
    if (q.isEmpty()) return true;
    if (user.displayName && user.displayName->toLower().contains(q)) return true;
    return user.email.toLower().contains(q);
}

QString memberBalanceText(double balance, const QString& currencySymbol) {
    return Money::signedText(currencySymbol, balance);
}

// The sign does not matter: -0.01 blocks as 0.01 does, while 0.004 passes.
bool balanceBlocksRemoval(double balance) { return std::abs(balance) >= 0.01; }

// The plus is put in front here for zero and above; a negative balance goes to Money::number with
// its sign.
QString outstandingBalanceMessage(const QString& label, double balance) {
    return label + QStringLiteral(" has an outstanding balance of ") +
           (balance >= 0 ? QStringLiteral("+") : QString()) + Money::number(balance) +
           QStringLiteral(". Please settle all balances before removing them.");
}

}  // namespace quorvel
