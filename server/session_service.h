#pragma once

#include "shared/auth/account_policy.h"
#include "shared/auth/auth_account_store.h"
#include "shared/auth/auth_crypto.h"
#include "shared/auth/device_key.h"
#include "shared/auth/email_action_link.h"
#include "shared/platform/clock.h"
#include "shared/platform/mailer.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvel::server {

// A request the account side turns down, with the HTTP status and the code clients check.
class ServiceError : public std::runtime_error {
  public:
    ServiceError(int status, QString code, QString message)
        : std::runtime_error(message.toStdString()),
          status_(status),
          code_(std::move(code)),
          message_(std::move(message)) {}
    int status() const { return status_; }
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

  private:
    int status_;
    QString code_;
    QString message_;
};

struct IssuedSession {
    QString token;  // shown once; the server keeps only its hash
    QString uid;
    QString email;
    bool emailVerified = false;
    qint64 expiresAt = 0;  // microseconds since the epoch
};

// The accounts of the server's household, in the auth_* tables of its database: sign-up, sign-in with
// argon2id passwords, a TOTP second factor and throttling of failed attempts; bearer sessions stored as
// hashes that expire; and the mailed verification and reset links, which point at the server's own page.
class SessionService {
  public:
    struct Settings {
        AuthCrypto::PasswordCost passwordCost = AuthCrypto::interactiveCost();
        qint64 sessionLifetimeMicros = 30LL * 24 * 3600 * 1'000'000;
        QString deviceKeyPath;
        QString actionLinkBaseUrl;  // https://<server>/action
        MailerSettings mailer;
    };

    SessionService(const QString& databasePath, Settings settings, std::shared_ptr<Clock> clock);
    // Accounts kept elsewhere (PostgreSQL, shared by several server processes).
    SessionService(std::unique_ptr<AccountStore> accounts, Settings settings, std::shared_ptr<Clock> clock);

    // Makes the account and mails its verification link; a taken address gets a mail to its owner instead and
    // the same answer, so sign-up does not tell who has an account. `caller` is the client's address;
    // sign-ups are limited per caller and per address (429 "too-many-requests").
    void signUp(const QString& email, const QString& password, const QString& displayName,
                const QString& caller);
    // A disabled account's right password is refused as a wrong one; parallel attempts on one address are
    // counted one by one, so none gets past the limit.
    // Throws 401 "multi-factor-required" when the account has a second factor and no code came with it.
    IssuedSession signIn(const QString& email, const QString& password, const QString& totpCode);
    // A new token for a valid one, which stops working.
    IssuedSession refresh(const QString& token);
    void signOut(const QString& token);
    // The account a bearer token belongs to; 401 for a missing, unknown, expired or disabled one.
    // `expiresAt` receives when the session ends (microseconds since the epoch).
    AccountRecord authenticate(const QString& token, qint64* expiresAt = nullptr);
    qint64 nowMicros() const { return now(); }
    // Whether the session of a token hash still stands: not signed out, expired, or of a disabled account.
    bool sessionStands(const QByteArray& tokenHash);

    // Mails a reset link to a known, enabled address; at most a few per address an hour (429 beyond).
    void sendPasswordReset(const QString& email);
    // At most a few per account in a few minutes (429 beyond).
    void resendVerification(const AccountRecord& account);
    // The mode and address of a link's code; 400 "invalid-action-code" / "expired-action-code".
    std::pair<EmailActionLink::Mode, QString> checkActionCode(const QString& code);
    void applyVerification(const QString& code);
    // Returns the uid whose sessions the reset ended.
    QString applyPasswordReset(const QString& code, const QString& newPassword);

    AccountStore& accounts() { return *store_; }

  private:
    qint64 now() const { return clock_->now().micros; }
    IssuedSession issue(const AccountRecord& account);
    // Counts one attempt on `key` and says whether it is within the limit.
    bool claimAttempt(const AccountPolicy::AttemptLimit& limit, const QString& key);
    void sendActionMail(const AccountRecord& account, EmailActionLink::Mode mode);
    EmailTokenRecord requireToken(const QString& code, const QString& purpose);

    Settings settings_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<AccountStore> store_;
    Mailer mailer_;
    DeviceKey deviceKey_;
    QString dummyHash_;
};

}  // namespace quorvel::server
