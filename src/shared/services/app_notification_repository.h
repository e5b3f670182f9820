#pragma once

#include "shared/auth/auth_service.h"
#include "shared/models/app_notification.h"
#include "shared/store/document_database.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// The signed-in user's in-app notifications ("users"/{uid}/"notifications"), written outside the program.
class AppNotificationRepository {
  public:
    AppNotificationRepository(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth);

    // Live list of unread notifications, newest first, leaving out archived and deleted ones.
    // Throws AuthError("no-current-user") when nobody is signed in.
    ListenerRegistration streamUnread(QObject* context,
                                      std::function<void(const std::vector<AppNotification>&)> onChange,
                                      ListenErrorHandler onError = {}) const;
    // The same for the user uid, whoever is signed in when it starts.
    ListenerRegistration streamUnreadOf(const QString& uid, QObject* context,
                                        std::function<void(const std::vector<AppNotification>&)> onChange,
                                        ListenErrorHandler onError = {}) const;

  private:
    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<AuthService> auth_;
};

}  // namespace quorvel
