#pragma once

#include "shared/store/document_database.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel {

// Moves a pending guest's place in a group to the account that claimed him: his membership (the account
// joins "members" also where the guest was archived), admin role, split exclusion and contribution rate,
// budget-cap overflows that name him, the expenses he paid or whose recorded split names him, his splits and
// his payments. One group's writes are one batch, planned from the group as it is now, so that a merge cut
// short is finished by running it again: a group that no longer holds the guest has nothing left to move.
// Used by the program on its own store and by the server's claim, each reading through its own database.
class PendingGuestMerge {
  public:
    // The groups to merge: those he was invited to that still exist, in that order, then every other group
    // whose "members" or "archivedMembers" holds him.
    static QStringList groupsToMerge(DocumentDatabase& db, const QString& pendingId,
                                     const QStringList& invitedTo);

    // The writes of one group's batch; none when nothing in the group names the guest any more. In a group
    // he was removed from only his expenses, splits and payments move.
    static std::vector<WriteOperation> groupWrites(DocumentDatabase& db, const QString& groupId,
                                                   const QString& pendingId, const QString& uid);

  private:
    static std::vector<WriteOperation> membershipWrites(const QString& path, const ValueMap& group,
                                                        const QString& pendingId, const QString& uid);
    static void appendMoneyWrites(std::vector<WriteOperation>& writes, DocumentDatabase& db,
                                  const QString& path, const QString& pendingId, const QString& uid);
};

}  // namespace quorvel
