#pragma once

#include "shared/models/group_activity.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QString>

#include <memory>
#include <vector>

namespace quorvel {

// The activity log of one group ("groups"/{groupId}/"activity"). Synchronous; store errors reach the caller.
class ActivityRepository {
  public:
    static constexpr int kRecentLimit = 20;

    ActivityRepository(std::shared_ptr<DocumentDatabase> db, QString groupId,
                       std::shared_ptr<Clock> clock = Clock::system());

    // Stored under a new id, stamped with the server's time.
    void addActivity(const GroupActivity& activity) const;
    // The 20 newest entries, newest first.
    std::vector<GroupActivity> getRecentActivities() const;

  private:
    QString activityPath() const;

    std::shared_ptr<DocumentDatabase> db_;
    QString groupId_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
