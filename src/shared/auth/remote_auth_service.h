#pragma once

#include "shared/auth/auth_service.h"
#include "shared/auth/auth_state_feed.h"
#include "shared/store/remote/remote_endpoint.h"

#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

// Accounts kept by a quorvel-server: sign-in (with the second factor the server asks for), registration,
// password reset and verification mails, and the session token every other request carries. The session is
// kept in a private file (0600) so that it survives a restart; signing out ends it on the server too.
class RemoteAuthService : public AuthService {
  public:
    struct Session {
        QString token;
        QString uid;
        QString email;
        bool emailVerified = false;
        qint64 expiresAt = 0;  // microseconds since the epoch, as the server counts
        QString displayName;
    };

    // Reads a session kept in `sessionFile` by an earlier run.
    RemoteAuthService(std::shared_ptr<RemoteEndpoint> endpoint, QString sessionFile);
    ~RemoteAuthService() override;

    // The current session (its token is what the remote store sends); nullopt when signed out.
    std::optional<Session> session() const;
    // Called (on the calling thread) whenever the token changes: a sign-in, a refresh, a sign-out (empty).
    // It runs before the new state reaches the auth state listeners.
    void setTokenHandler(std::function<void(const QString& uid, const QString& token)> handler);
    // After the server refused `staleToken`: asks for a new session once. Returns the new token; the current
    // one when it is no longer `staleToken` or the server cannot be reached; empty when the server ended the
    // session, which signs the user out here too.
    QString refreshSession(const QString& staleToken);

    ListenerRegistration authStateChanges(QObject* context, AuthStateListener listener) override;
    std::optional<AuthUser> currentUser() const override;

    AuthUser signInWithEmailAndPassword(const QString& email, const QString& password) override;
    AuthUser createUserWithEmailAndPassword(const QString& email, const QString& password) override;
    void sendPasswordResetEmail(const QString& email) override;
    void sendEmailVerification() override;
    // Asks the server for a fresh session: a new token and the address's current verification state.
    std::optional<AuthUser> reload() override;
    void updateDisplayName(const QString& displayName) override;
    void deleteCurrentUser() override;
    void signOut() override;
    AuthUser signInWithGoogle(std::shared_ptr<SignInCancellation> cancellation = nullptr) override;
    // A server has no Google sign-in.
    bool googleSignInAvailable() const override { return false; }
    // The server moves the pending guests with this account's verified address into it; the moved groups
    // reach the store through the server's pokes. Throws AuthError ("email-not-verified", network errors).
    bool claimPendingAccounts() override;

  private:
    class TotpResolver;

    AuthUser signInWith(const QString& email, const QString& password, const QString& totpCode);
    AuthUser adopt(const QJsonObject& sessionJson);
    // A renewal of staleToken's session, kept only while that session is still the one in force (a sign-out
    // or another sign-in meanwhile wins); returns the user then in force.
    std::optional<AuthUser> adoptRenewal(const QJsonObject& sessionJson, const QString& staleToken);
    // Ends the session only while token is still its token.
    void endIfStill(const QString& token);
    void keep(const std::optional<Session>& session);
    // The swap and the file; changeMutex_ held.
    void store(const std::optional<Session>& session);
    // The token handler and the listeners, after a change.
    void announce(const std::optional<Session>& session);
    static Session sessionOf(const QJsonObject& sessionJson);
    QString bearer() const;
    // A request with the session token, renewed once when the server no longer takes it.
    RemoteReply authorized(const char* method, const QString& target, const QByteArray& body);
    static AuthUser userOf(const Session& session);

    std::shared_ptr<RemoteEndpoint> endpoint_;
    QString sessionFile_;
    mutable std::mutex mutex_;
    // Held across a change of session (the read it is made from, the swap and the file), so that changes
    // happen one at a time and the file always names the session in force; currentUser() takes only mutex_
    // and never waits for the file.
    std::mutex changeMutex_;
    std::mutex refreshMutex_;
    std::optional<Session> session_;
    std::function<void(const QString&, const QString&)> onToken_;
    AuthStateFeed feed_;
};

}  // namespace quorvel
