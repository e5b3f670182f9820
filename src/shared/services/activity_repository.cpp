#include "shared/services/activity_repository.h"

namespace quorvel {

ActivityRepository::ActivityRepository(std::shared_ptr<DocumentDatabase> db, QString groupId,
                                       std::shared_ptr<Clock> clock)
    : db_(std::move(db)), groupId_(std::move(groupId)), clock_(clock ? std::move(clock) : Clock::system()) {}

QString ActivityRepository::activityPath() const {
    return QStringLiteral("groups/") + groupId_ + QStringLiteral("/activity");
}

void ActivityRepository::addActivity(const GroupActivity& activity) const {
    db_->collection(activityPath()).add(activity.toFirestore());
}

std::vector<GroupActivity> ActivityRepository::getRecentActivities() const {
    const QuerySnapshot snapshot = db_->collection(activityPath())
                                       .orderByDescending(QStringLiteral("timestamp"))
                                       .limit(kRecentLimit)
                                       .get();
    std::vector<GroupActivity> activities;
    activities.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs)
        activities.push_back(GroupActivity::fromFirestore(doc.data(), *clock_));
    return activities;
}

}  // namespace quorvel
