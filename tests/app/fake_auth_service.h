/*
 * Stands in for the account service in tests by keeping one optional user and a table of listeners
 * behind a single mutex. A sign-in or sign-out replaces the user and posts the new value to the
 * registered listeners as queued events, so a listener runs later from the event loop of its
 * context's thread and not inside the call that caused it. Tests therefore have to let events run
 * before they look at what a listener did.
 */
#pragma once

#include "shared/auth/auth_service.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace quorvel::testing {

// An AuthService whose state feed behaves like the real one: the current user at once (queued to the
// listener's thread), then after every sign-in and sign-out. Accounts are not checked.
class FakeAuthService : public AuthService {
  public:
    // Nothing is posted here because no listener exists yet; the starting user reaches a listener
    // when it registers.
    explicit FakeAuthService(std::optional<AuthUser> user = std::nullopt) : user_(std::move(user)) {}

    ListenerRegistration authStateChanges(QObject* context, AuthStateListener listener) override {
        std::lock_guard lock(mutex_);
        // Ids go up and are not reused, so cancelling an old registration cannot remove a newer
        // listener.
        const int id = nextId_++;
        auto active = std::make_shared<std::atomic<bool>>(true);
        listeners_[id] = Listener{QPointer<QObject>(context), listener, active};
        deliver(listeners_[id], user_);
        // Clearing the flag comes first: a delivery already queued checks it when it runs and
        // skips the callback, which erasing the map entry alone would not achieve. The function
        // uses this service, so it has to run while the service still exists.
        return ListenerRegistration([this, id, active] {
            *active = false;
            std::lock_guard inner(mutex_);
            listeners_.erase(id);
        });
    }
    std::optional<AuthUser> currentUser() const override {
        std::lock_guard lock(mutex_);
        return user_;
    }
    AuthUser signInWithEmailAndPassword(const QString& email, const QString&) override {
        AuthUser user{QStringLiteral("uid-") + email, email, true, std::nullopt, std::nullopt,
                      {kPasswordProviderId}};
        setUser(user);
        return user;
    }
    AuthUser createUserWithEmailAndPassword(const QString& email, const QString& password) override {
        return signInWithEmailAndPassword(email, password);
    }
    void sendPasswordResetEmail(const QString&) override {}
    void sendEmailVerification() override {}
    std::optional<AuthUser> reload() override { return currentUser(); }
    void updateDisplayName(const QString&) override {}
    void deleteCurrentUser() override { setUser(std::nullopt); }
    void signOut() override {
        ++signOutCalls;
        setUser(std::nullopt);
    }
    AuthUser signInWithGoogle(std::shared_ptr<SignInCancellation>) override {
        throw AuthError(QStringLiteral("popup-closed-by-user"), QStringLiteral("Closed"));
    }

    void setUser(std::optional<AuthUser> user) {
        // The lock is held while the deliveries are posted, so two threads changing the user
        // cannot queue their states in a different order from the one stored. Posting under the
        // lock cannot deadlock, since the callbacks run later and may call back into the service.
        std::lock_guard lock(mutex_);
        user_ = std::move(user);
        for (auto& [id, listener] : listeners_) deliver(listener, user_);
    }

    // Changes who is signed in without telling the listeners yet, as when a state change is still on its way
    // to them while another sign-in goes through.
    void replaceUserQuietly(std::optional<AuthUser> user) {
        std::lock_guard lock(mutex_);
        user_ = std::move(user);
    }

    std::atomic<int> signOutCalls{0};

  private:
    struct Listener {
        QPointer<QObject> context;
        AuthStateListener callback;
        std::shared_ptr<std::atomic<bool>> active;
    };

    static void deliver(const Listener& listener, const std::optional<AuthUser>& user) {
        if (!listener.context) return;
        QMetaObject::invokeMethod(
            listener.context,
            [callback = listener.callback, active = listener.active, user] {
                if (*active) callback(user);
            },
            Qt::QueuedConnection);
    }

    mutable std::mutex mutex_;
    std::optional<AuthUser> user_;
    std::map<int, Listener> listeners_;
    int nextId_ = 0;
};

inline AuthUser testUser(const QString& uid = QStringLiteral("alice"), bool verified = true,
                         std::optional<QString> email = QStringLiteral("alice@example.com")) {
    return AuthUser{uid,          std::move(email),     verified, QStringLiteral("Alice Example"),
                    std::nullopt, {kPasswordProviderId}};
}

}  // namespace quorvel::testing
