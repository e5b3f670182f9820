/*
 * Writes entries to one group's activity collection and reads the newest ones back. Both
 * directions take their location from pathOf, so a writer with a batch of its own reaches the same
 * collection.
 */
#include "shared/services/activity_repository.h"

namespace quorvel {

// A null clock falls back to the system clock, so getRecentActivities can dereference clock_
// unchecked. db_ has no such fallback and must not be null.
ActivityRepository::ActivityRepository(std::shared_ptr<DocumentDatabase> db, QString groupId,
                                       std::shared_ptr<Clock> clock)
    : db_(std::move(db)), groupId_(std::move(groupId)), clock_(clock ? std::move(clock) : Clock::system()) {}

QString ActivityRepository::pathOf(const QString& groupId) {
    return QStringLiteral("groups/") + groupId + QStringLiteral("/activity");
}

void ActivityRepository::addActivity(const GroupActivity& activity) const {
    db_->collection(pathOf(groupId_)).add(activity.toFirestore());
}

std::vector<GroupActivity> ActivityRepository::getRecentActivities() const {
    const QuerySnapshot snapshot = db_->collection(pathOf(groupId_))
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
