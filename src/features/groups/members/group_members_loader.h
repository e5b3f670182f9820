#pragma once

#include "features/groups/members/group_members_data.h"
#include "shared/services/app_services.h"

namespace quorvel {

// Reads one group's membership, balances and the people of the user's other groups. Synchronous; run it off
// the UI thread. Read errors of the expenses, splits or payments reach the caller.
class GroupMembersLoader {
  public:
    explicit GroupMembersLoader(AppServices services);

    GroupMembersData load(const QString& groupId) const;

  private:
    std::vector<User> otherGroupUsers(const QString& groupId, const QStringList& inThisGroup) const;

    AppServices services_;
};

}  // namespace quorvel
