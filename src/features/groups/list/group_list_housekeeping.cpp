/*
 * Decides from the stored deletion time whether a soft-deleted group is purged or listed with a
 * countdown, and ties the account's verified state to the joining of pending member records. Its
 * calls work in the caller's thread on the database, account service and clock handed to the
 * constructor. The purge reads the clock once, so that one run judges its groups by the same
 * moment.
 */
#include "features/groups/list/group_list_housekeeping.h"

#include "shared/platform/worker_pools.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <stdexcept>

namespace quorvel {

namespace {
// Timestamps here are in microseconds. The LL keeps the product, 86,400,000,000, from overflowing
// a 32-bit int.
constexpr qint64 kMicrosPerDay = 86'400LL * 1'000'000;
}

QString PendingDeletion::message() const {
    const QString left =
        daysLeft == 0
            ? QStringLiteral("less than a day")
            : QString::number(daysLeft) + (daysLeft == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
    return QStringLiteral("\"") + name + QStringLiteral("\" will be permanently deleted in ") + left +
           QStringLiteral(". Restore it from Recently Deleted to keep it.");
}

GroupListHousekeeping::GroupListHousekeeping(std::shared_ptr<DocumentDatabase> db,
                                             std::shared_ptr<AuthService> auth, std::shared_ptr<Clock> clock)
    : db_(std::move(db)), auth_(std::move(auth)), clock_(std::move(clock)) {}

QThreadPool* GroupListHousekeeping::workerPool() {
    return WorkerPools::pool(QStringLiteral("groupListHousekeeping"), 2);
}

int GroupListHousekeeping::daysLeft(qint64 deletedAtMicros, qint64 nowMicros) {
    // A group deleted two and a half days ago has 2 elapsed days and so 1 day left. A deletion
    // time ahead of the clock gives a value of zero or less, which the clamp keeps at the full
    // period.
    const qint64 elapsedDays = (nowMicros - deletedAtMicros) / kMicrosPerDay;  // towards zero
    return static_cast<int>(std::clamp<qint64>(kRetentionDays - elapsedDays, 0, kRetentionDays));
}

QString GroupListHousekeeping::retentionText() {
    return QString::number(kRetentionDays) +
           (kRetentionDays == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

bool GroupListHousekeeping::isVerified(const std::optional<AuthUser>& user) {
    return !user || user->countsAsVerified();
}

std::vector<PendingDeletion> GroupListHousekeeping::checkExpiredSoftDeletions(const QString& userId) const {
    std::vector<PendingDeletion> pending;
    if (userId.isEmpty()) return pending;
    const qint64 now = clock_->now().micros;
    // The comparison below is strict: a group deleted exactly the retention period ago is still
    // listed, with 0 days left, which message() words as "less than a day".
    const qint64 cutoff = now - kRetentionSeconds * 1'000'000;
    const QuerySnapshot deleted = db_->collection(GroupRepository::kCollection)
                                      .whereEqualTo(Group::kDeleted, true)
                                      .whereArrayContains(Group::kMembers, userId)
                                      .get();
    GroupRepository groups(db_, auth_);
    for (const DocumentSnapshot& doc : deleted.docs) {
        const std::optional<Timestamp> deletedAt = doc.get(Group::kDeletedAt).toTimestamp();
        if (!deletedAt) continue;  // the deletion time is not set yet
        if (deletedAt->micros < cutoff) {
            groups.permanentlyDeleteGroup(doc.id());
            continue;
        }
        // A missing name, or one that is not a string, must not stop the listing, so a general
        // word stands in for it.
        const Value& name = doc.get(Group::kName);
        pending.push_back(PendingDeletion{daysLeft(deletedAt->micros, now), doc.id(),
                                          name.isString() ? name.toString() : QStringLiteral("Group")});
    }
    return pending;
}

std::optional<AuthUser> GroupListHousekeeping::reloadUser() const { return auth_->reload(); }

bool GroupListHousekeeping::checkVerified() const {
    const std::optional<AuthUser> user = auth_->reload();
    // Tests the flag itself, not isVerified(): with nobody signed in this gives false, where
    // isVerified() gives true.
    if (!user || !user->emailVerified) return false;
    linkPendingAccounts(*user);
    return true;
}

void GroupListHousekeeping::resendVerification() const {
    if (!auth_->currentUser()) throw std::runtime_error("Not signed in");
    auth_->sendEmailVerification();
}

void GroupListHousekeeping::linkPendingAccounts(const AuthUser& user) const {
    if (user.email && !user.email->isEmpty()) {
        UserRepository(db_, auth_, clock_).linkPendingAccounts(*user.email);
    }
}

}  // namespace quorvel
