/*
 * Finds a user's soft-deleted groups that are still within the retention period and restores one
 * by its id. list() queries the store on each call and keeps nothing, so the days left and
 * mayRestore describe the moment of that call. Restoring is passed on to a GroupRepository created
 * for the occasion.
 */
#include "features/groups/list/recently_deleted.h"

#include "shared/services/group_repository.h"
#include "shared/services/group_roles.h"

namespace quorvel {

QString DeletedGroup::daysLeftText() const {
    if (entry.daysLeft == 0) return QStringLiteral("less than a day left");
    return QString::number(entry.daysLeft) +
           (entry.daysLeft == 1 ? QStringLiteral(" day left") : QStringLiteral(" days left"));
}

RecentlyDeleted::RecentlyDeleted(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                                 std::shared_ptr<Clock> clock)
    : db_(std::move(db)), auth_(std::move(auth)), clock_(std::move(clock)) {}

std::vector<DeletedGroup> RecentlyDeleted::list(const QString& userId) const {
    std::vector<DeletedGroup> groups;
    if (userId.isEmpty()) return groups;
    const qint64 now = clock_->now().micros;
    // Timestamps count microseconds, hence the factor: one day of 86,400 seconds would be
    // 86,400,000,000.
    const qint64 cutoff = now - GroupListHousekeeping::kRetentionSeconds * 1'000'000;
    const QuerySnapshot deleted = db_->collection(GroupRepository::kCollection)
                                      .whereEqualTo(Group::kDeleted, true)
                                      .whereArrayContains(Group::kMembers, userId)
                                      .get();
    for (const DocumentSnapshot& doc : deleted.docs) {
        const std::optional<Timestamp> deletedAt = doc.get(Group::kDeletedAt).toTimestamp();
        // A group without a readable deletion time is left out; one deleted exactly at the cutoff
        // is still listed.
        if (!deletedAt || deletedAt->micros < cutoff) continue;
        const Value& name = doc.get(Group::kName);
        DeletedGroup group;
        group.entry = PendingDeletion{GroupListHousekeeping::daysLeft(deletedAt->micros, now), doc.id(),
                                      name.isString() ? name.toString() : QStringLiteral("Group")};
        group.mayRestore = GroupRoles::fromData(doc.data()).mayActForEveryone(userId);
        groups.push_back(std::move(group));
    }
    return groups;
}

void RecentlyDeleted::restore(const QString& groupId) const {
    GroupRepository(db_, auth_).restoreGroup(groupId);
}

}  // namespace quorvel
