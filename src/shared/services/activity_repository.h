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

    // "groups"/{groupId}/"activity", for writers that add an entry in a batch of their own.
    static QString pathOf(const QString& groupId);

    // Stored under a new id, stamped with the server's time.
    void addActivity(const GroupActivity& activity) const;
    // The 20 newest entries, newest first.
    std::vector<GroupActivity> getRecentActivities() const;

  private:
    std::shared_ptr<DocumentDatabase> db_;
    QString groupId_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
