#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace quorvel {

class AuthStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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

// The account tables ("auth_*") in the program's database file, on a connection of their own. Only secrets'
// hashes or sealed forms are stored. Thread-safe; every method is one transaction. Throws AuthStoreError.
class AuthAccountStore {
  public:
    explicit AuthAccountStore(const QString& databasePath);
    ~AuthAccountStore();
    AuthAccountStore(const AuthAccountStore&) = delete;
    AuthAccountStore& operator=(const AuthAccountStore&) = delete;

    std::optional<AccountRecord> accountByUid(const QString& uid);
    std::optional<AccountRecord> accountByEmailKey(const QString& emailKey);
    std::optional<AccountRecord> accountByGoogleSubject(const QString& subject);
    std::vector<AccountRecord> allAccounts();
    // False when the address (or Google subject) already belongs to an account.
    bool insertAccount(const AccountRecord& account);
    // Rewrites the changeable columns of the account with this uid.
    void updateAccount(const AccountRecord& account);
    void setDisplayName(const QString& uid, const std::optional<QString>& displayName);
    // The account with its sessions, mail tokens and second factors.
    void deleteAccount(const QString& uid);

    void insertSession(const QByteArray& tokenHash, const QString& uid, qint64 signedInAt);
    std::optional<SessionRecord> session(const QByteArray& tokenHash);
    void deleteSession(const QByteArray& tokenHash);

    void insertEmailToken(const QByteArray& tokenHash, const EmailTokenRecord& token, qint64 now);
    std::optional<EmailTokenRecord> emailToken(const QByteArray& tokenHash);
    // Uses the token up and marks the address verified; false when the token is gone already.
    bool applyEmailVerification(const QByteArray& tokenHash, const QString& uid);
    // Uses the token up, sets the new password hash and ends every session of the account (and every other
    // reset link); false when the token is gone already.
    bool applyPasswordReset(const QByteArray& tokenHash, const QString& uid, const QString& passwordHash);
    // Whether a token was used up by one of the two above (remembered for a month past its expiry), so that a
    // link clicked twice can be told from one that never existed.
    bool emailTokenUsed(const QByteArray& tokenHash);

    void recordAttempt(const QString& kind, const QString& subject, qint64 at);
    int countAttempts(const QString& kind, const QString& subject, qint64 since);
    void clearAttempts(const QString& kind, const QString& subject);

    void insertTotpFactor(const TotpFactorRecord& factor);
    std::vector<TotpFactorRecord> totpFactorsOf(const QString& uid);
    // Records `step` as used unless that step or a later one already was; false then (a replay).
    bool claimTotpStep(const QString& enrolmentId, qint64 step);

  private:
    template <typename F>
    auto inTransaction(F&& work, bool writes = true);
    void createSchema();
    void rememberUsed(const QByteArray& tokenHash, const QString& uid);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace quorvel
