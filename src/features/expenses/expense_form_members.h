#pragma once

#include "shared/models/member_rate.h"
#include "shared/models/split_mode.h"
#include "shared/models/user.h"
#include "shared/services/app_services.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The members a new expense of a group is offered to, as its form starts: every member (one whose document
// cannot be read under a placeholder name), who is ticked, who pays, the split settings that apply and the
// categories offered.
struct ExpenseFormMembers {
    std::vector<User> users;
    QStringList ticked;                    // the members not excluded from splits, in the group's order
    QString payer;                         // the signed-in user when a member, else the first member
    std::optional<SplitMode> defaultMode;  // the user's default split for this type of group
    QStringList excluded;
    MemberRateMap rates;
    QHash<QString, double> budgetUsed;  // read only when a member has a budget cap
    QStringList categories;             // the category choices, the group's own first

    // Reads the group, its members' users and the user's split defaults. Blocking and thread-safe: the form
    // runs it off the UI thread. Throws when the group cannot be read.
    static ExpenseFormMembers load(const AppServices& services, const QString& groupId,
                                   const QString& groupTypeName);
};

}  // namespace quorvel
