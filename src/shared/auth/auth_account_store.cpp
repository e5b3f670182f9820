/*
 * Keeps accounts, sign-in sessions, mailed link tokens, attempt counts and TOTP factors in SQLite
 * tables. The methods reach the one shared connection through write or read, which hold the mutex;
 * write also wraps the work in a transaction. takeEmailToken is the exception: it takes neither
 * lock nor transaction and must be called from inside a write. Times are microseconds passed in by
 * the caller, and old rows are pruned only when new ones of their kind are inserted.
 */
#include "shared/auth/auth_account_store.h"

#include "shared/store/sqlite_connection.h"

#include <limits>

#include <sqlite3.h>

namespace quorvel {

namespace {

// Smaller than any real step, so the "last_used_step < ?2" test in claimTotpStep lets the first
// code through.
constexpr qint64 kNeverUsedStep = std::numeric_limits<qint64>::min();
// Must be no shorter than the longest window of an AttemptLimit, or attempts would vanish while
// they still count. The longest there is one hour.
constexpr qint64 kAttemptRetentionMicros = 24LL * 3600 * 1'000'000;
// Counted from the token's expiry, not from its use: a link that expires on day 3 is remembered
// until day 33.
constexpr qint64 kUsedTokenMemoryMicros = 30LL * 24 * 3600 * 1'000'000;

// The connection caches statements by the address of their text, so every query is one whole literal.
#define QUORVEL_ACCOUNT_COLUMNS                                                                  \
    "uid, email, email_key, password_hash, email_verified, display_name, photo_url, providers, " \
    "google_subject, disabled, created_at"

SqliteStatement& bindOptional(SqliteStatement& s, int index, const std::optional<QString>& text) {
    // An unbound parameter is NULL: the borrow of a cached statement starts with none bound.
    if (text) s.bind(index, *text);
    // Returned so that further binds can be chained onto the call.
    return s;
}

// Keeps NULL apart from an empty text, so an unset password hash or name does not come back as "".
std::optional<QString> optionalText(const SqliteStatement& s, int column) {
    if (s.columnIsNull(column)) return std::nullopt;
    return s.columnText(column);
}

QByteArray blobOf(const SqliteStatement& s, int column) {
    qsizetype size = 0;
    const char* bytes = s.columnBlob(column, size);
    // Copies the bytes, because SQLite's own buffer does not outlast the statement's current row.
    return QByteArray(bytes, size);
}

// The indexes follow QUORVEL_ACCOUNT_COLUMNS and start at 0, while bound parameters start at 1:
// email_key is column 2 here and ?3 in bindAccount. A changed column list has to be followed in
// both.
AccountRecord readAccount(const SqliteStatement& s) {
    AccountRecord a;
    a.uid = s.columnText(0);
    a.email = optionalText(s, 1);
    a.emailKey = s.columnText(2);
    a.passwordHash = optionalText(s, 3);
    a.emailVerified = s.columnInt(4) != 0;
    a.displayName = optionalText(s, 5);
    a.photoUrl = optionalText(s, 6);
    const QString providers = s.columnText(7);
    // Splitting an empty string would give a list with one empty name, not an empty list. Names
    // are joined with a space, so none may contain one.
    a.providers = providers.isEmpty() ? QStringList() : providers.split(QLatin1Char(' '));
    a.googleSubject = optionalText(s, 8);
    a.disabled = s.columnInt(9) != 0;
    a.createdAt = s.columnInt(10);
    return a;
}

// Binds the account's columns in the order of QUORVEL_ACCOUNT_COLUMNS, the uid first.
void bindAccount(SqliteStatement& s, const AccountRecord& a) {
    s.bind(1, a.uid);
    bindOptional(s, 2, a.email).bind(3, a.emailKey);
    bindOptional(s, 4, a.passwordHash).bind(5, qint64(a.emailVerified ? 1 : 0));
    bindOptional(s, 6, a.displayName);
    bindOptional(s, 7, a.photoUrl).bind(8, a.providers.join(QLatin1Char(' ')));
    // Stops at ?10: created_at is ?11 in the insert alone, and the update has no such parameter.
    bindOptional(s, 9, a.googleSubject).bind(10, qint64(a.disabled ? 1 : 0));
}

// Expects a query with the single parameter ?1 on a unique column, so one step finds the only
// possible row. The text must be a literal, as the statement cache goes by its address.
std::optional<AccountRecord> queryAccount(SqliteConnection& db, const char* sql, const QString& value) {
    SqliteStatement s = db.prepare(sql);
    s.bind(1, value);
    if (!s.step()) return std::nullopt;
    return readAccount(s);
}

// The order matches the SELECT in totpFactorsOf, which has to change along with it.
TotpFactorRecord readFactor(const SqliteStatement& s) {
    return TotpFactorRecord{s.columnText(0), s.columnText(1), s.columnText(2),
                            blobOf(s, 3),    s.columnInt(4),  s.columnInt(5)};
}

}  // namespace

// Runs the work as one transaction and returns its result. An exception from the work skips the
// commit, while a plain "return false" still commits whatever was written before it, so the work
// should refuse before it changes anything.
template <typename F>
auto AuthAccountStore::write(F&& work) {
    std::lock_guard lock(mutex_);
    return accountStoreCall([&] {
        SqliteTransaction transaction(*db_);
        // A void result cannot be held in a variable, hence the separate branch.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            transaction.commit();
        } else {
            // The result is kept until the commit has succeeded, so a caller never sees success
            // for a write that failed to commit. Statements local to the work are already released
            // by then.
            auto result = work();
            transaction.commit();
            return result;
        }
    });
}

// Takes the same lock as write but opens no transaction; each caller runs a single SELECT.
template <typename F>
auto AuthAccountStore::read(F&& work) {
    std::lock_guard lock(mutex_);
    return accountStoreCall(work);
}

// The connection must exist before createSchema, whose write begins a transaction on it.
AuthAccountStore::AuthAccountStore(const QString& databasePath) {
    accountStoreCall([&] { db_ = std::make_unique<SqliteConnection>(databasePath, true); });
    createSchema();
}

AuthAccountStore::~AuthAccountStore() = default;

void AuthAccountStore::createSchema() {
    write([this] {
        // Can run at each start: existing tables and the stored schema version stay as they are.
        // For the same reason a column added to these texts would not reach a table that already
        // exists. The uid columns are not foreign keys, so deleteAccount clears dependent rows
        // itself. Many accounts can lack a google_subject, since SQLite's UNIQUE treats NULLs as
        // distinct.
        db_->exec(
            "CREATE TABLE IF NOT EXISTS auth_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "INSERT OR IGNORE INTO auth_meta(key, value) VALUES('schema_version', '1');"
            "CREATE TABLE IF NOT EXISTS auth_users("
            " uid TEXT PRIMARY KEY, email TEXT, email_key TEXT NOT NULL UNIQUE, password_hash TEXT,"
            " email_verified INTEGER NOT NULL DEFAULT 0, display_name TEXT, photo_url TEXT,"
            " providers TEXT NOT NULL DEFAULT '', google_subject TEXT UNIQUE,"
            " disabled INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS auth_sessions("
            " token_hash BLOB PRIMARY KEY, uid TEXT NOT NULL, signed_in_at INTEGER NOT NULL);"
            "CREATE INDEX IF NOT EXISTS auth_sessions_by_uid ON auth_sessions(uid);"
            "CREATE TABLE IF NOT EXISTS auth_email_tokens("
            " token_hash BLOB PRIMARY KEY, uid TEXT NOT NULL, purpose TEXT NOT NULL, expires_at INTEGER NOT "
            "NULL);"
            "CREATE INDEX IF NOT EXISTS auth_email_tokens_by_uid ON auth_email_tokens(uid, purpose);"
            "CREATE TABLE IF NOT EXISTS auth_used_email_tokens("
            " token_hash BLOB PRIMARY KEY, expires_at INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS auth_attempts(kind TEXT NOT NULL, subject TEXT NOT NULL, at INTEGER "
            "NOT NULL);"
            "CREATE INDEX IF NOT EXISTS auth_attempts_by_subject ON auth_attempts(kind, subject, at);"
            "CREATE TABLE IF NOT EXISTS auth_totp_factors("
            " enrolment_id TEXT PRIMARY KEY, uid TEXT NOT NULL, display_name TEXT NOT NULL,"
            " sealed_secret BLOB NOT NULL, last_used_step INTEGER NOT NULL, created_at INTEGER NOT NULL);"
            "CREATE INDEX IF NOT EXISTS auth_totp_factors_by_uid ON auth_totp_factors(uid);");
    });
}

std::optional<AccountRecord> AuthAccountStore::accountByUid(const QString& uid) {
    return read([&] {
        return queryAccount(*db_, "SELECT " QUORVEL_ACCOUNT_COLUMNS " FROM auth_users WHERE uid = ?1", uid);
    });
}

// The key is compared exactly, so it must already have the form AccountPolicy::addressKey gives;
// an address with capitals would miss its lower-cased key.
std::optional<AccountRecord> AuthAccountStore::accountByEmailKey(const QString& emailKey) {
    return read([&] {
        return queryAccount(*db_, "SELECT " QUORVEL_ACCOUNT_COLUMNS " FROM auth_users WHERE email_key = ?1",
                            emailKey);
    });
}

std::optional<AccountRecord> AuthAccountStore::accountByGoogleSubject(const QString& subject) {
    return read([&] {
        return queryAccount(
            *db_, "SELECT " QUORVEL_ACCOUNT_COLUMNS " FROM auth_users WHERE google_subject = ?1", subject);
    });
}

std::vector<AccountRecord> AuthAccountStore::allAccounts() {
    return read([&] {
        SqliteStatement s =
            db_->prepare("SELECT " QUORVEL_ACCOUNT_COLUMNS " FROM auth_users ORDER BY email_key");
        std::vector<AccountRecord> accounts;
        while (s.step()) accounts.push_back(readAccount(s));
        return accounts;
    });
}

bool AuthAccountStore::insertAccount(const AccountRecord& a) {
    return write([&] {
        // A taken address, Google subject or uid leaves the row out instead of failing.
        SqliteStatement s = db_->prepare("INSERT OR IGNORE INTO auth_users(" QUORVEL_ACCOUNT_COLUMNS
                                         ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        bindAccount(s, a);
        s.bind(11, a.createdAt);
        s.run();
        // 1 when the row went in, 0 when it was left out. It is read under the same lock, before
        // another statement on this connection can replace the count.
        return sqlite3_changes(db_->handle()) == 1;
    });
}

// Overwrites all columns except uid and created_at, so the record must be complete: an unset
// optional clears its column. An unknown uid changes nothing and is not reported. A clash with
// another account's address or Google subject is an error here, not ignored as in insertAccount.
void AuthAccountStore::updateAccount(const AccountRecord& a) {
    write([&] {
        SqliteStatement s = db_->prepare(
            "UPDATE auth_users SET email = ?2, email_key = ?3, password_hash = ?4, email_verified = ?5,"
            " display_name = ?6, photo_url = ?7, providers = ?8, google_subject = ?9, disabled = ?10"
            " WHERE uid = ?1");
        bindAccount(s, a);
        s.run();
    });
}

// Touches this one column, so unlike updateAccount it cannot put back old values of the others. No
// name stores NULL.
void AuthAccountStore::setDisplayName(const QString& uid, const std::optional<QString>& displayName) {
    write([&] {
        SqliteStatement s = db_->prepare("UPDATE auth_users SET display_name = ?2 WHERE uid = ?1");
        s.bind(1, uid);
        bindOptional(s, 2, displayName);
        s.run();
    });
}

// The four deletions share a transaction, so no session or factor is left behind for an account
// that is gone. Hashes of used tokens carry no uid and stay until they are pruned.
void AuthAccountStore::deleteAccount(const QString& uid) {
    write([&] {
        for (const char* sql :
             {"DELETE FROM auth_sessions WHERE uid = ?1", "DELETE FROM auth_email_tokens WHERE uid = ?1",
              "DELETE FROM auth_totp_factors WHERE uid = ?1", "DELETE FROM auth_users WHERE uid = ?1"}) {
            db_->prepare(sql).bind(1, uid).run();
        }
    });
}

void AuthAccountStore::insertSession(const QByteArray& tokenHash, const QString& uid, qint64 signedInAt) {
    write([&] {
        db_->prepare("INSERT INTO auth_sessions(token_hash, uid, signed_in_at) VALUES(?1, ?2, ?3)")
            .bind(1, tokenHash)
            .bind(2, uid)
            .bind(3, signedInAt)
            .run();
    });
}

// Applies no age limit; the caller judges signedInAt, for example against
// AccountPolicy::kRecentSignInWindow.
std::optional<SessionRecord> AuthAccountStore::session(const QByteArray& tokenHash) {
    return read([&]() -> std::optional<SessionRecord> {
        SqliteStatement s = db_->prepare("SELECT uid, signed_in_at FROM auth_sessions WHERE token_hash = ?1");
        s.bind(1, tokenHash);
        if (!s.step()) return std::nullopt;
        return SessionRecord{s.columnText(0), s.columnInt(1)};
    });
}

void AuthAccountStore::deleteSession(const QByteArray& tokenHash) {
    write([&] { db_->prepare("DELETE FROM auth_sessions WHERE token_hash = ?1").bind(1, tokenHash).run(); });
}

void AuthAccountStore::insertEmailToken(const QByteArray& tokenHash, const EmailTokenRecord& token,
                                        qint64 now) {
    write([&] {
        // Clears the expired tokens of all accounts, not just this one's.
        db_->prepare("DELETE FROM auth_email_tokens WHERE expires_at < ?1").bind(1, now).run();
        db_->prepare("DELETE FROM auth_used_email_tokens WHERE expires_at < ?1")
            .bind(1, now - kUsedTokenMemoryMicros)
            .run();
        db_->prepare(
               "INSERT INTO auth_email_tokens(token_hash, uid, purpose, expires_at) VALUES(?1, ?2, ?3, ?4)")
            .bind(1, tokenHash)
            .bind(2, token.uid)
            .bind(3, token.purpose)
            .bind(4, token.expiresAt)
            .run();
    });
}

// Can return a token past its expiry, as such rows remain until the next insertEmailToken; the
// caller has to compare expiresAt with the present.
std::optional<EmailTokenRecord> AuthAccountStore::emailToken(const QByteArray& tokenHash) {
    return read([&]() -> std::optional<EmailTokenRecord> {
        SqliteStatement s =
            db_->prepare("SELECT uid, purpose, expires_at FROM auth_email_tokens WHERE token_hash = ?1");
        s.bind(1, tokenHash);
        if (!s.step()) return std::nullopt;
        return EmailTokenRecord{s.columnText(0), s.columnText(1), s.columnInt(2)};
    });
}

// Uses a token up: true for the first taker, false when the hash is unknown, already taken or
// belongs to another uid. It does not look at the expiry. The copy into the used table comes first
// because it reads the row that the deletion removes.
bool AuthAccountStore::takeEmailToken(const QByteArray& tokenHash, const QString& uid) {
    db_->prepare(
           "INSERT OR IGNORE INTO auth_used_email_tokens(token_hash, expires_at) "
           "SELECT token_hash, expires_at FROM auth_email_tokens WHERE token_hash = ?1 AND uid = ?2")
        .bind(1, tokenHash)
        .bind(2, uid)
        .run();
    db_->prepare("DELETE FROM auth_email_tokens WHERE token_hash = ?1 AND uid = ?2")
        .bind(1, tokenHash)
        .bind(2, uid)
        .run();
    // Refers to the DELETE, the last statement run, and not to the insert before it.
    return sqlite3_changes(db_->handle()) == 1;
}

// Lets a caller tell a link that has already worked from one that was never known.
bool AuthAccountStore::emailTokenUsed(const QByteArray& tokenHash) {
    return read([&] {
        SqliteStatement s = db_->prepare("SELECT 1 FROM auth_used_email_tokens WHERE token_hash = ?1");
        s.bind(1, tokenHash);
        return s.step();
    });
}

// Using up the token and setting the flag commit together, so a failure between them does not cost
// the user the link.
bool AuthAccountStore::applyEmailVerification(const QByteArray& tokenHash, const QString& uid) {
    return write([&] {
        if (!takeEmailToken(tokenHash, uid)) return false;
        db_->prepare("UPDATE auth_users SET email_verified = 1 WHERE uid = ?1").bind(1, uid).run();
        return true;
    });
}

bool AuthAccountStore::applyPasswordReset(const QByteArray& tokenHash, const QString& uid,
                                          const QString& passwordHash) {
    return write([&] {
        if (!takeEmailToken(tokenHash, uid)) return false;
        db_->prepare("UPDATE auth_users SET password_hash = ?2 WHERE uid = ?1")
            .bind(1, uid)
            .bind(2, passwordHash)
            .run();
        // Other reset links mailed to this account stop working too. They are not entered as used,
        // so emailTokenUsed gives false for them. The text must equal the purpose the tokens were
        // inserted with; verification tokens stay.
        db_->prepare("DELETE FROM auth_email_tokens WHERE uid = ?1 AND purpose = ?2")
            .bind(1, uid)
            .bind(2, QStringLiteral("resetPassword"))
            .run();
        // Ends all sign-ins of the account, so whoever knew the old password has to sign in again.
        db_->prepare("DELETE FROM auth_sessions WHERE uid = ?1").bind(1, uid).run();
        return true;
    });
}

void AuthAccountStore::recordAttempt(const QString& kind, const QString& subject, qint64 at) {
    write([&] {
        // Prunes across all kinds and subjects, taking the new attempt's time as the present.
        db_->prepare("DELETE FROM auth_attempts WHERE at < ?1").bind(1, at - kAttemptRetentionMicros).run();
        db_->prepare("INSERT INTO auth_attempts(kind, subject, at) VALUES(?1, ?2, ?3)")
            .bind(1, kind)
            .bind(2, subject)
            .bind(3, at)
            .run();
    });
}

// The bound is exclusive: with since = 100, an attempt at 100 is left out and one at 101 counts.
int AuthAccountStore::countAttempts(const QString& kind, const QString& subject, qint64 since) {
    return read([&] {
        SqliteStatement s =
            db_->prepare("SELECT COUNT(*) FROM auth_attempts WHERE kind = ?1 AND subject = ?2 AND at > ?3");
        s.bind(1, kind).bind(2, subject).bind(3, since);
        // COUNT(*) yields a row even when nothing matches, so the result of the step needs no
        // check.
        s.step();
        return static_cast<int>(s.columnInt(0));
    });
}

void AuthAccountStore::clearAttempts(const QString& kind, const QString& subject) {
    write([&] {
        db_->prepare("DELETE FROM auth_attempts WHERE kind = ?1 AND subject = ?2")
            .bind(1, kind)
            .bind(2, subject)
            .run();
    });
}

// A new factor starts at kNeverUsedStep, whatever step the record carries.
void AuthAccountStore::insertTotpFactor(const TotpFactorRecord& f) {
    write([&] {
        db_->prepare(
               "INSERT INTO auth_totp_factors(enrolment_id, uid, display_name, sealed_secret, last_used_step,"
               " created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, f.enrolmentId)
            .bind(2, f.uid)
            .bind(3, f.displayName)
            .bind(4, f.sealedSecret)
            .bind(5, kNeverUsedStep)
            .bind(6, f.createdAt)
            .run();
    });
}

std::vector<TotpFactorRecord> AuthAccountStore::totpFactorsOf(const QString& uid) {
    return read([&] {
        // The enrolment id breaks ties between equal times, which keeps the order stable from call
        // to call.
        SqliteStatement s = db_->prepare(
            "SELECT enrolment_id, uid, display_name, sealed_secret, last_used_step, created_at"
            " FROM auth_totp_factors WHERE uid = ?1 ORDER BY created_at, enrolment_id");
        s.bind(1, uid);
        std::vector<TotpFactorRecord> factors;
        while (s.step()) factors.push_back(readFactor(s));
        return factors;
    });
}

// Lets each time step be used once. After step 101 is claimed, a repeated 101 or a late 100
// changes no row and gives false, as does an unknown enrolment id. Test and update are one
// statement, so two sign-ins with the same code cannot both succeed.
bool AuthAccountStore::claimTotpStep(const QString& enrolmentId, qint64 step) {
    return write([&] {
        db_->prepare(
               "UPDATE auth_totp_factors SET last_used_step = ?2 WHERE enrolment_id = ?1 AND "
               "last_used_step < ?2")
            .bind(1, enrolmentId)
            .bind(2, step)
            .run();
        return sqlite3_changes(db_->handle()) == 1;
    });
}

}  // namespace quorvel
