#pragma once

#include "shared/auth/auth_service.h"

#include <memory>

namespace quorvel {

// Hands the signed-in user to every subscriber: the current one at once, then every change, each delivery
// queued to the subscriber's context thread. Deliveries stop when the registration ends or the context dies.
class AuthStateFeed {
  public:
    explicit AuthStateFeed(std::optional<AuthUser> initial = std::nullopt);
    ~AuthStateFeed();
    AuthStateFeed(const AuthStateFeed&) = delete;
    AuthStateFeed& operator=(const AuthStateFeed&) = delete;

    ListenerRegistration subscribe(QObject* context, AuthStateListener listener);
    // Records the new state and delivers it to every subscriber, in the order publish is called.
    void publish(const std::optional<AuthUser>& user);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel
