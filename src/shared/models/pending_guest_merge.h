#pragma once

#include "shared/store/document_database.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel {

// Moves a pending guest's place in a group to the account that claimed him: his membership (the account
// joins "members" also where the guest was archived), admin role, split exclusion and contribution rate,
// budget-cap overflows that name him, the expenses he paid and the splits they record, his splits and his
// payments. One group's writes are one batch, planned from the group as it is now, so that a merge cut short
// is finished by running it again: a group that no longer holds the guest has nothing left to move. Used by
// the program on its own store and by the server's claim, each reading through its own database.
class PendingGuestMerge {
  public:
    // Every group whose "members" or "archivedMembers" holds the guest: those he was invited to first, in
    // that order, then the others.
    static QStringList groupsHolding(DocumentDatabase& db, const QString& pendingId,
                                     const QStringList& invitedTo);

    // The writes of one group's batch; none when the group does not hold the guest.
    static std::vector<WriteOperation> groupWrites(DocumentDatabase& db, const QString& groupId,
                                                   const QString& pendingId, const QString& uid);
};

}  // namespace quorvel
