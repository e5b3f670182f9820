#pragma once

#include "shared/store/store_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quorvel {

class SqliteConnection;

class AuthStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs one operation of an account store, reporting a failure of the database under it as AuthStoreError.
template <typename F>
auto accountStoreCall(F&& work) {
    try {
        return work();
    } catch (const StoreError& error) {
        throw AuthStoreError("Account database: " + error.message().toStdString());
    }
}

struct AccountRecord {
    QString uid;
    std::optional<QString> email;
    QString emailKey;  // trimmed, lower-cased: what makes an address unique
    std::optional<QString> passwordHash;
    bool emailVerified = false;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    QStringList providers;
    std::optional<QString> googleSubject;
    bool disabled = false;
    qint64 createdAt = 0;  // microseconds since the epoch, like every time here
};

struct SessionRecord {
    QString uid;
    qint64 signedInAt = 0;
};

struct EmailTokenRecord {
    QString uid;
    QString purpose;
    qint64 expiresAt = 0;
};

struct TotpFactorRecord {
    QString enrolmentId;
    QString uid;
    QString displayName;
    QByteArray sealedSecret;
    qint64 lastUsedStep = 0;
    qint64 createdAt = 0;
};

// The server's and the program's account tables: accounts, bearer sessions (as hashes), mailed links,
// throttling and second factors. Only secrets' hashes or sealed forms are stored. Thread-safe; every method
// is one transaction. Throws AuthStoreError.
class AccountStore {
  public:
    virtual ~AccountStore() = default;

    virtual std::optional<AccountRecord> accountByUid(const QString& uid) = 0;
    virtual std::optional<AccountRecord> accountByEmailKey(const QString& emailKey) = 0;
    virtual std::optional<AccountRecord> accountByGoogleSubject(const QString& subject) = 0;
    virtual std::vector<AccountRecord> allAccounts() = 0;
    // False when the address (or Google subject) already belongs to an account.
    virtual bool insertAccount(const AccountRecord& account) = 0;
    // Rewrites the changeable columns of the account with this uid.
    virtual void updateAccount(const AccountRecord& account) = 0;
    virtual void setDisplayName(const QString& uid, const std::optional<QString>& displayName) = 0;
    // The account with its sessions, mail tokens and second factors.
    virtual void deleteAccount(const QString& uid) = 0;

    virtual void insertSession(const QByteArray& tokenHash, const QString& uid, qint64 signedInAt) = 0;
    virtual std::optional<SessionRecord> session(const QByteArray& tokenHash) = 0;
    virtual void deleteSession(const QByteArray& tokenHash) = 0;

    virtual void insertEmailToken(const QByteArray& tokenHash, const EmailTokenRecord& token, qint64 now) = 0;
    virtual std::optional<EmailTokenRecord> emailToken(const QByteArray& tokenHash) = 0;
    // Uses the token up and marks the address verified; false when the token is gone already.
    virtual bool applyEmailVerification(const QByteArray& tokenHash, const QString& uid) = 0;
    // Uses the token up, sets the new password hash and ends every session of the account (and every other
    // reset link); false when the token is gone already.
    virtual bool applyPasswordReset(const QByteArray& tokenHash, const QString& uid,
                                    const QString& passwordHash) = 0;
    // Whether a token was used up by one of the two above (remembered for a month past its expiry), so that a
    // link clicked twice can be told from one that never existed.
    virtual bool emailTokenUsed(const QByteArray& tokenHash) = 0;

    virtual void recordAttempt(const QString& kind, const QString& subject, qint64 at) = 0;
    virtual int countAttempts(const QString& kind, const QString& subject, qint64 since) = 0;
    virtual void clearAttempts(const QString& kind, const QString& subject) = 0;

    virtual void insertTotpFactor(const TotpFactorRecord& factor) = 0;
    virtual std::vector<TotpFactorRecord> totpFactorsOf(const QString& uid) = 0;
    // Records `step` as used unless that step or a later one already was; false then (a replay).
    virtual bool claimTotpStep(const QString& enrolmentId, qint64 step) = 0;
};

// The account tables ("auth_*") in the program's database file, on a connection of their own.
class AuthAccountStore : public AccountStore {
  public:
    explicit AuthAccountStore(const QString& databasePath);
    ~AuthAccountStore() override;
    AuthAccountStore(const AuthAccountStore&) = delete;
    AuthAccountStore& operator=(const AuthAccountStore&) = delete;

    std::optional<AccountRecord> accountByUid(const QString& uid) override;
    std::optional<AccountRecord> accountByEmailKey(const QString& emailKey) override;
    std::optional<AccountRecord> accountByGoogleSubject(const QString& subject) override;
    std::vector<AccountRecord> allAccounts() override;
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

    void recordAttempt(const QString& kind, const QString& subject, qint64 at) override;
    int countAttempts(const QString& kind, const QString& subject, qint64 since) override;
    void clearAttempts(const QString& kind, const QString& subject) override;

    void insertTotpFactor(const TotpFactorRecord& factor) override;
    std::vector<TotpFactorRecord> totpFactorsOf(const QString& uid) override;
    bool claimTotpStep(const QString& enrolmentId, qint64 step) override;

  private:
    // One writing transaction; a writer takes the write lock up front, so two processes never deadlock
    // upgrading a read.
    template <typename F>
    auto write(F&& work);
    // One reading statement, which SQLite runs on a consistent snapshot of its own.
    template <typename F>
    auto read(F&& work);
    void createSchema();
    // Uses up the account's mailed token, remembering it as used; false when it is gone already.
    bool takeEmailToken(const QByteArray& tokenHash, const QString& uid);

    std::mutex mutex_;
    std::unique_ptr<SqliteConnection> db_;
};

}  // namespace quorvel
