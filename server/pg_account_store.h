/*
 * Declares an account store that reaches its database through a shared connection pool. Accounts
 * are looked up by uid, e-mail key or Google subject. Sessions and e-mail tokens are addressed by
 * a token hash, so callers hash a token before they come here.
 */
#pragma once

#include "shared/auth/auth_account_store.h"

#include <memory>

namespace quorvel {
// A forward declaration is enough, since the class holds the pool only through a shared_ptr.
class PgConnectionPool;
}

namespace quorvel::server {

// The accounts in PostgreSQL ("auth_*" tables beside the documents), so that every server process sharing
// the database sees the same accounts, sessions, links, throttling and second factors.
class PgAccountStore : public AccountStore {
  public:
    static constexpr int kSchemaVersion = 1;

    // Creates or migrates the tables. Throws StoreError("unavailable") when the database cannot be used.
    explicit PgAccountStore(std::shared_ptr<PgConnectionPool> pool);
    ~PgAccountStore() override;

    std::optional<AccountRecord> accountByUid(const QString& uid) override;
    std::optional<AccountRecord> accountByEmailKey(const QString& emailKey) override;
    std::optional<AccountRecord> accountByGoogleSubject(const QString& subject) override;
    std::vector<AccountRecord> allAccounts() override;
    // Unlike updateAccount, this reports its outcome in the return value, so a caller has to look
    // at it.
    bool insertAccount(const AccountRecord& account) override;
    void updateAccount(const AccountRecord& account) override;
    void setDisplayName(const QString& uid, const std::optional<QString>& displayName) override;
    void deleteAccount(const QString& uid) override;

    void insertSession(const QByteArray& tokenHash, const QString& uid, qint64 signedInAt) override;
    std::optional<SessionRecord> session(const QByteArray& tokenHash) override;
    void deleteSession(const QByteArray& tokenHash) override;

    void insertEmailToken(const QByteArray& tokenHash, const EmailTokenRecord& token, qint64 now) override;
    std::optional<EmailTokenRecord> emailToken(const QByteArray& tokenHash) override;
    bool applyEmailVerification(const QByteArray& tokenHash, const QString& uid) override;
    bool applyPasswordReset(const QByteArray& tokenHash, const QString& uid,
                            const QString& passwordHash) override;
    bool emailTokenUsed(const QByteArray& tokenHash) override;

    // The time comes from the caller, as it does for `since` in countAttempts, so both must use
    // the same clock and unit.
    void recordAttempt(const QString& kind, const QString& subject, qint64 at) override;
    int countAttempts(const QString& kind, const QString& subject, qint64 since) override;
    void clearAttempts(const QString& kind, const QString& subject) override;

    void insertTotpFactor(const TotpFactorRecord& factor) override;
    std::vector<TotpFactorRecord> totpFactorsOf(const QString& uid) override;
    bool claimTotpStep(const QString& enrolmentId, qint64 step) override;

  private:
    // Shared ownership keeps the pool alive for as long as this store exists, whoever else lets go
    // of it.
    std::shared_ptr<PgConnectionPool> pool_;
};

}  // namespace quorvel::server
