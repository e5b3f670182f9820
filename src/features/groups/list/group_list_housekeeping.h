#pragma once

#include "shared/auth/auth_service.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QString>

class QThreadPool;

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// A soft-deleted group still inside its retention period.
struct PendingDeletion {
    int daysLeft = 0;
    QString id;
    QString name;

    bool operator==(const PendingDeletion&) const = default;
    // "\"Trip\" will be permanently deleted in 2 days. Restore it from Recently Deleted to keep it."
    QString message() const;
};

// The background work the group list starts with: purging soft-deleted groups past their retention, the
// verified state of the signed-in user, and joining pending member records to the account. Synchronous and
// blocking; run it off the UI thread. Failures reach the caller.
class GroupListHousekeeping {
  public:
    static constexpr qint64 kRetentionSeconds = 259'200;  // 3 days
    static constexpr int kRetentionDays = 3;

    GroupListHousekeeping(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                          std::shared_ptr<Clock> clock);

    // The pool the start-up housekeeping runs on (purges, reloading the user, pending-account linking), apart
    // from Qt's shared pool, which painting waits on. It belongs to the application.
    static QThreadPool* workerPool();

    // Whole days of the retention period left for a group soft-deleted at deletedAt: the elapsed days rounded
    // towards zero, taken from the period, limited to 0 .. kRetentionDays.
    static int daysLeft(qint64 deletedAtMicros, qint64 nowMicros);
    // "3 days": the retention period as every text states it.
    static QString retentionText();

    // Google accounts count as verified; so does nobody signed in.
    static bool isVerified(const std::optional<AuthUser>& user);

    // Deletes for good the user's soft-deleted groups older than the retention period, in delivery order, and
    // lists the others. Groups whose deletion time is not set yet are skipped. Stops at the first failure.
    std::vector<PendingDeletion> checkExpiredSoftDeletions(const QString& userId) const;

    // The signed-in user as the account service now knows it; none when nobody is signed in.
    std::optional<AuthUser> reloadUser() const;
    // Joins the pending member records created for the user's address (when it has one) to the account.
    void linkPendingAccounts(const AuthUser& user) const;

    // Reloads the signed-in user; when its address is verified, joins the pending accounts and gives true.
    bool checkVerified() const;

    // Sends the verification e-mail. Nobody signed in fails with a plain error ("Not signed in"); the
    // service's refusals are AuthErrors.
    void resendVerification() const;

  private:
    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
