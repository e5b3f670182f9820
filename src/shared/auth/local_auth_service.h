#pragma once

#include "shared/auth/auth_account_store.h"
#include "shared/auth/auth_service.h"
#include "shared/auth/auth_state_feed.h"
#include "shared/auth/device_key.h"
#include "shared/auth/email_action_link.h"
#include "shared/auth/google_sign_in_flow.h"
#include "shared/auth/local_auth_settings.h"
#include "shared/platform/clock.h"
#include "shared/platform/mailer.h"

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// An account as the operator tool lists it.
struct AccountSummary {
    QString uid;
    QString email;
    bool emailVerified = false;
    QString displayName;
    QStringList providers;
    bool disabled = false;
    int totpFactors = 0;
    Timestamp createdAt;
};

struct TotpEnrolment {
    QString enrolmentId;
    QString otpauthUri;
};

struct ActionCodeInfo {
    EmailActionLink::Mode mode = EmailActionLink::Mode::VerifyEmail;
    QString email;
};

// The account service of this program: accounts live in "auth_*" tables of the shared database file, so
// every copy of the program on that file shares them; each copy keeps its own session (a token file in its
// config folder). State-feed deliveries cover sign-ins and sign-outs made by this copy.
class LocalAuthService : public AuthService {
  public:
    LocalAuthService(const QString& databasePath, const QString& configDirectory,
                     std::shared_ptr<Clock> clock, LocalAuthSettings settings, MailerSettings mailerSettings);
    // With the program's own settings, database and config folder.
    static std::unique_ptr<LocalAuthService> fromAppConfig(std::shared_ptr<Clock> clock = Clock::system());
    ~LocalAuthService() override;

    ListenerRegistration authStateChanges(QObject* context, AuthStateListener listener) override;
    std::optional<AuthUser> currentUser() const override;

    AuthUser signInWithEmailAndPassword(const QString& email, const QString& password) override;
    AuthUser createUserWithEmailAndPassword(const QString& email, const QString& password) override;
    void sendPasswordResetEmail(const QString& email) override;
    void sendEmailVerification() override;
    std::optional<AuthUser> reload() override;
    void updateDisplayName(const QString& displayName) override;
    void deleteCurrentUser() override;
    void signOut() override;
    AuthUser signInWithGoogle(std::shared_ptr<SignInCancellation> cancellation = nullptr) override;
    // Only with a client id ("google/clientId").
    bool googleSignInAvailable() const override;

    // What a link's code is for; throws "invalid-action-code" / "expired-action-code".
    ActionCodeInfo checkActionCode(const QString& code);
    void applyEmailVerificationCode(const QString& code);
    // Sets the new password and ends every session of the account.
    void confirmPasswordReset(const QString& code, const QString& newPassword);
    // Whether the code belonged to a link that was already applied (both calls above then throw
    // "invalid-action-code").
    bool isUsedActionCode(const QString& code);

    // Operator actions.
    std::vector<AccountSummary> listAccounts();
    // Adds a TOTP factor (a fresh random secret unless one is given) and gives the address to scan.
    TotpEnrolment enrolTotp(const QString& email,
                            const QString& displayName = QStringLiteral("Authenticator app"),
                            const QByteArray& secret = {});
    void setAccountDisabled(const QString& email, bool disabled);

    // Where the browser part of Google sign-in goes (tests drive it without a browser).
    void setGoogleBrowserOpener(GoogleSignInFlow::BrowserOpener opener);

    static QString sessionFilePath(const QString& configDirectory);

  private:
    class Resolver;
    struct Session {
        AuthUser user;
        QByteArray tokenHash;
        qint64 signedInAt = 0;
    };

    qint64 nowMicros() const;
    // Puts `next` in force and gives the session it replaced.
    std::optional<Session> replaceSession(std::optional<Session> next);
    AuthUser startSession(const AccountRecord& account);
    // Ends the session in force; with expectedTokenHash, only while that session is still the one in force,
    // so a check that raced with a newer sign-in does not end the newer session.
    void endLocalSession(const std::optional<QByteArray>& expectedTokenHash = std::nullopt);
    void restoreSession();
    std::optional<Session> session() const;
    void refreshCurrentUser(const AccountRecord& account);
    void throwIfThrottled(const QString& emailKey);
    void recordFailedSignIn(const QString& emailKey);
    // Signs in, or throws a multi-factor error when the account has a second factor.
    AuthUser finishFirstFactor(const AccountRecord& account);
    AuthUser resolveSecondFactor(const QString& uid, const QString& emailKey,
                                 const MultiFactorAssertion& assertion);
    const DeviceKey& deviceKey();
    const QString& dummyPasswordHash();
    void sendActionMail(const AccountRecord& account, EmailActionLink::Mode mode);
    AccountRecord googleAccount(const GoogleIdentity& identity);
    AccountRecord requireAccountByEmail(const QString& email);
    EmailTokenRecord requireToken(const QString& code, const QString& purpose);

    template <typename F>
    auto guarded(F&& work);

    QString configDirectory_;
    std::shared_ptr<Clock> clock_;
    LocalAuthSettings settings_;
    Mailer mailer_;
    AuthAccountStore store_;
    AuthStateFeed feed_;
    GoogleSignInFlow::BrowserOpener browserOpener_;

    // Taken by every sign-in and sign-out across its file and database writes, so they happen one at a time;
    // sessionMutex_ guards only the session in memory, so a reader never waits for the disk.
    std::mutex sessionChangeMutex_;
    mutable std::mutex sessionMutex_;
    std::optional<Session> session_;

    std::mutex lazyMutex_;
    std::optional<DeviceKey> deviceKey_;
    std::optional<QString> dummyHash_;

    // Resolvers reach the service through this and stop working once it is gone.
    std::shared_ptr<LocalAuthService*> self_;
};

}  // namespace quorvel
