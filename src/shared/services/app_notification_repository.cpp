/*
 * Turns a live query on one user's notifications into lists of unread ones for a callback.
 * streamUnread resolves the signed-in user and hands over to streamUnreadOf, which builds the
 * query and filters each snapshot.
 */
#include "shared/services/app_notification_repository.h"

namespace quorvel {

AppNotificationRepository::AppNotificationRepository(std::shared_ptr<DocumentDatabase> db,
                                                     std::shared_ptr<AuthService> auth)
    : db_(std::move(db)), auth_(std::move(auth)) {}

ListenerRegistration AppNotificationRepository::streamUnread(
    QObject* context, std::function<void(const std::vector<AppNotification>&)> onChange,
    ListenErrorHandler onError) const {
    // The uid is read once, here: a later sign-in as somebody else does not redirect a stream that
    // is already running.
    const std::optional<AuthUser> user = auth_->currentUser();
    if (!user) throw AuthError(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in."));
    return streamUnreadOf(user->uid, context, std::move(onChange), std::move(onError));
}

ListenerRegistration AppNotificationRepository::streamUnreadOf(
    const QString& uid, QObject* context, std::function<void(const std::vector<AppNotification>&)> onChange,
    ListenErrorHandler onError) const {
    return db_->collection(QStringLiteral("users/") + uid + QStringLiteral("/notifications"))
        .whereEqualTo(QStringLiteral("isRead"), false)
        .orderByDescending(QStringLiteral("createdAt"))
        .listen(
            context,
            [onChange = std::move(onChange)](const QuerySnapshot& snapshot) {
                std::vector<AppNotification> unread;
                for (const DocumentSnapshot& doc : snapshot.docs) {
                    AppNotification notification = AppNotification::fromJson(doc.id(), doc.data());
                    // These two flags are checked here, not in the query, so a snapshot with
                    // documents can still give an empty list, and onChange is called with it all
                    // the same.
                    if (!notification.isArchived && !notification.isDeleted)
                        unread.push_back(std::move(notification));
                }
                onChange(unread);
            },
            std::move(onError));
}

}  // namespace quorvel
