#pragma once

#include "shared/models/member_rate.h"
#include "shared/models/user.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// Everything the members screen shows, read in one load.
struct GroupMembersData {
    QStringList activeIds;    // "members", in stored order
    QStringList archivedIds;  // "archivedMembers"
    QStringList admins;
    QString balanceDisplay = QStringLiteral("inline");
    QHash<QString, double> balanceMap;  // in defaultCurrency
    QString defaultCurrency = QStringLiteral("GBP");
    MemberRateMap memberRates;
    std::vector<User> otherGroupUsers;  // people of the user's other groups who are not in this one
    QStringList splitExcluded;
    std::vector<User> users;  // the active and archived members that have a user document

    const User* user(const QString& id) const;
    std::optional<double> balance(const QString& id) const;
    bool tapToReveal() const { return balanceDisplay == QStringLiteral("tap"); }
};

// How a person is named on screen: the display name, or the e-mail address when there is none.
QString memberLabel(const User& user);
// Empty query matches everybody; otherwise the lower-cased display name, failing that the lower-cased e-mail
// address, must contain the lower-cased query.
bool matchesMemberSearch(const User& user, const QString& query);
// "+£12.50" for b >= 0, "-£3.00" for b < 0; no rounding of tiny values to zero.
QString memberBalanceText(double balance, const QString& currencySymbol);
// Removal needs the balance to be settled: a magnitude of 0.01 or more blocks it.
bool balanceBlocksRemoval(double balance);
// The text of the "Cannot remove member" dialog.
QString outstandingBalanceMessage(const QString& label, double balance);

}  // namespace quorvel
