#pragma once

#include "shared/models/auth_user.h"
#include "shared/platform/coded_error.h"
#include "shared/store/document_database.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quorvel {

class SignInCancellation;

// A failed authentication call: a code callers check ("invalid-email", "wrong-password",
// "too-many-requests", "requires-recent-login", "popup-closed-by-user", ...) and a message they show.
class AuthError : public CodedError {
  public:
    using CodedError::CodedError;
};

struct MultiFactorInfo {
    QString uid;  // enrolment id
    QString displayName;
    QString factorId = QStringLiteral("totp");
};

struct MultiFactorAssertion {
    QString enrolmentId;
    QString code;
};

// Completes a sign-in that needs a second factor.
class MultiFactorResolver {
  public:
    virtual ~MultiFactorResolver() = default;
    // The enrolled time-based one-time-password factors.
    virtual std::vector<MultiFactorInfo> hints() const = 0;
    MultiFactorAssertion assertionForSignIn(const QString& enrolmentId, const QString& code) const {
        return MultiFactorAssertion{enrolmentId, code};
    }
    // Signs the user in when the assertion holds; throws AuthError otherwise.
    virtual AuthUser resolveSignIn(const MultiFactorAssertion& assertion) = 0;
};

// Thrown by a sign-in that needs a second factor; carries the resolver to finish it.
class MultiFactorError : public AuthError {
  public:
    explicit MultiFactorError(std::shared_ptr<MultiFactorResolver> resolver)
        : AuthError(QStringLiteral("multi-factor-auth-required"),
                    QStringLiteral("A second factor is required to sign in.")),
          resolver_(std::move(resolver)) {}
    const std::shared_ptr<MultiFactorResolver>& resolver() const { return resolver_; }

  private:
    std::shared_ptr<MultiFactorResolver> resolver_;
};

using AuthStateListener = std::function<void(const std::optional<AuthUser>&)>;

// Identity for the whole program. Every call is synchronous, may block (run it off the UI thread) and is
// safe from any thread; failures throw AuthError.
class AuthService {
  public:
    virtual ~AuthService() = default;

    // Delivers the current user (or none) at once, then on every sign-in and sign-out, queued to
    // context's thread, until the registration ends or context is destroyed.
    virtual ListenerRegistration authStateChanges(QObject* context, AuthStateListener listener) = 0;
    virtual std::optional<AuthUser> currentUser() const = 0;

    virtual AuthUser signInWithEmailAndPassword(const QString& email, const QString& password) = 0;
    virtual AuthUser createUserWithEmailAndPassword(const QString& email, const QString& password) = 0;
    virtual void sendPasswordResetEmail(const QString& email) = 0;
    virtual void sendEmailVerification() = 0;
    virtual std::optional<AuthUser> reload() = 0;
    virtual void updateDisplayName(const QString& displayName) = 0;
    virtual void deleteCurrentUser() = 0;
    virtual void signOut() = 0;
    // Interactive Google sign-in in the system browser. cancellation (may be null) stops the wait; a sign-in
    // cancelled before it began to finish throws the silent "cancelled-popup-request" and changes nothing.
    virtual AuthUser signInWithGoogle(std::shared_ptr<SignInCancellation> cancellation = nullptr) = 0;
    // Whether signInWithGoogle can work at all, so that the sign-in screen offers it only then.
    virtual bool googleSignInAvailable() const { return true; }
    // Where accounts live on a server, only the server may move the pending guests that carry the signed-in
    // user's verified address into the account: asks it to and returns true. False when this service does
    // not do it, and the caller merges the guests itself.
    virtual bool claimPendingAccounts() { return false; }
};

}  // namespace quorvel
