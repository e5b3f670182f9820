#pragma once

#include "features/groups/list/group_list_housekeeping.h"
#include "shared/auth/auth_service.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <memory>
#include <vector>

namespace quorvel {

// A group of the user's that waits for its purge, as the "Recently Deleted" list shows it.
struct DeletedGroup {
    PendingDeletion entry;
    bool mayRestore = false;  // the user is one of its admins

    // "2 days left", "1 day left" or "less than a day left".
    QString daysLeftText() const;
};

// Reads and restores the user's soft-deleted groups still inside the retention period. Nothing here purges:
// that stays the group list's start-up work. Synchronous; run it off the UI thread.
class RecentlyDeleted {
  public:
    RecentlyDeleted(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                    std::shared_ptr<Clock> clock);

    // In delivery order; groups whose deletion time is not set yet or whose period has run out are left out.
    std::vector<DeletedGroup> list(const QString& userId) const;
    void restore(const QString& groupId) const;

  private:
    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
