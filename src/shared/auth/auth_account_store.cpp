/*
 * Keeps accounts, sign-in sessions, email tokens, attempt counts and TOTP factors in one SQLite
 * database. Opening sets the connection up and creates absent tables; after that each public
 * operation passes a lambda to inTransaction, which holds the mutex, begins, runs the lambda's
 * Statements and commits, or rolls back when anything throws. The connection is shared state, so
 * the helpers that take it rely on the caller's transaction. Absent rows and lost claims come back
 * as nullopt or false, while database errors become AuthStoreError.
 */
#include "shared/auth/auth_account_store.h"

#include <QFile>

#include <limits>

#include <sqlite3.h>

namespace quorvel {

namespace {

// How long SQLite keeps retrying a lock held by another connection before the call fails, here ten
// seconds.
constexpr int kBusyTimeoutMs = 10'000;
// The lowest possible value, so that the "less than" test in claimTotpStep lets the first real
// step of a new factor through.
constexpr qint64 kNeverUsedStep = std::numeric_limits<qint64>::min();
// Times are in microseconds: 24 hours make 86,400,000,000, too much for a 32-bit int, hence the LL
// on the first factor.
constexpr qint64 kAttemptRetentionMicros = 24LL * 3600 * 1'000'000;
// Counted from a token's expiry, not from its use: 30 days, or 2,592,000,000,000 microseconds.
constexpr qint64 kUsedTokenMemoryMicros = 30LL * 24 * 3600 * 1'000'000;

// Reads the connection's latest error, so it must be called before another SQLite call on that
// connection replaces the message.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw AuthStoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// For fixed SQL without parameters. One string may hold several statements, as in createSchema;
// SQLite stops at the first that fails.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before sqlite3_free, because the text belongs to SQLite.
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw AuthStoreError(std::string("Account database: ") + message);
    }
}

// One prepared statement; parameters are always bound, never spliced into the SQL.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // Throwing here skips the destructor, but a failed prepare leaves stmt_ null, so there is
        // nothing to finalize.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "Account database");
    }
    // Statements are locals of the transaction lambdas, so they are finalized before COMMIT or
    // ROLLBACK runs. The null of an unprepared statement is a harmless no-op.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
        // returns. A null QString is bound as empty text, not as NULL; only the optional overload
        // writes NULL.
        sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Stores nullopt as SQL NULL. UNIQUE columns accept many NULLs, so any number of accounts can
    // go without a google_subject, whereas a second empty string would collide.
    Statement& bind(int index, const std::optional<QString>& text) {
        if (text) return bind(index, *text);
        sqlite3_bind_null(stmt_, index);
        return *this;
    }
    Statement& bind(int index, qint64 value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& bindBlob(int index, const QByteArray& bytes) {
        sqlite3_bind_blob(stmt_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row.
    bool step() {
        // Anything other than a row or the end throws, including a lock still held after the busy
        // timeout and a constraint violation.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "Account database");
    }
    // For inserts that may hit a unique key: false on a constraint violation.
    bool tryRun() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) return true;
        // The low byte is the primary code, so the extended codes match too: a unique violation
        // may arrive as 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT. Other kinds of constraint
        // also give false.
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) return false;
        fail(db_, "Account database");
    }
    // Steps to the end and drops any rows. A constraint violation throws here, unlike in tryRun.
    void run() {
        while (step()) {
        }
    }
    // Result columns count from 0, while bound parameters count from 1. NULL reads as an empty
    // string here; use optionalText where the two must be told apart.
    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)),
                                 sqlite3_column_bytes(stmt_, column));
    }
    std::optional<QString> optionalText(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return text(column);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    QByteArray blob(int column) const {
        // Copies the bytes, since SQLite's pointer is valid only until the next step or finalize.
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, column)),
                          sqlite3_column_bytes(stmt_, column));
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The order is shared: readAccount picks these columns by index 0 to 10 and insertAccount binds
// them as ?1 to ?11. Adding or moving one means changing both.
constexpr const char* kAccountColumns =
    "uid, email, email_key, password_hash, email_verified, display_name, photo_url, providers, "
    "google_subject, "
    "disabled, created_at";

AccountRecord readAccount(const Statement& s) {
    AccountRecord a;
    a.uid = s.text(0);
    a.email = s.optionalText(1);
    a.emailKey = s.text(2);
    a.passwordHash = s.optionalText(3);
    a.emailVerified = s.integer(4) != 0;
    a.displayName = s.optionalText(5);
    a.photoUrl = s.optionalText(6);
    const QString providers = s.text(7);
    // Providers are stored joined by single spaces, so a name must not contain one. Splitting an
    // empty string would give a list with one empty entry, hence the separate case.
    a.providers = providers.isEmpty() ? QStringList() : providers.split(QLatin1Char(' '));
    a.googleSubject = s.optionalText(8);
    a.disabled = s.integer(9) != 0;
    a.createdAt = s.integer(10);
    return a;
}

// The where text goes into the SQL as is, so it must be a fixed condition using ?1; only value is
// bound. The callers filter on unique columns, so one step finds the sole match.
std::optional<AccountRecord> queryAccount(sqlite3* db, const char* where, const QString& value) {
    const std::string sql = std::string("SELECT ") + kAccountColumns + " FROM auth_users WHERE " + where;
    Statement s(db, sql.c_str());
    s.bind(1, value);
    if (!s.step()) return std::nullopt;
    return readAccount(s);
}

// The indexes follow the SELECT in totpFactorsOf and must change along with it.
TotpFactorRecord readFactor(const Statement& s) {
    return TotpFactorRecord{s.text(0), s.text(1), s.text(2), s.blob(3), s.integer(4), s.integer(5)};
}

}  // namespace

// Runs work as one transaction and returns its result. It must not be nested, because SQLite
// refuses a BEGIN inside a transaction. Only an exception rolls back: a lambda that returns false
// still commits whatever it has written.
template <typename F>
auto AuthAccountStore::inTransaction(F&& work, bool writes) {
    // Held until after COMMIT or ROLLBACK. The connection is opened with NOMUTEX, so this lock is
    // what keeps threads from using it at once or slipping statements into each other's
    // transactions.
    std::lock_guard lock(mutex_);
    // A writer takes the write lock up front (IMMEDIATE), so two processes never deadlock upgrading a read;
    // a reader does not hold up the other writers of the file.
    exec(db_, writes ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            exec(db_, "COMMIT");
        } else {
            // Handed out only after COMMIT succeeds; if the commit fails, the caller gets the
            // exception instead of a result that was not stored.
            auto result = work();
            exec(db_, "COMMIT");
            return result;
        }
    } catch (...) {
        // Called directly and its outcome ignored, because exec could throw here and hide the
        // error that caused the rollback.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

AuthAccountStore::AuthAccountStore(const QString& databasePath) {
    const QByteArray path = QFile::encodeName(databasePath);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.constData(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open can still yield a handle, which holds the message and has to be closed;
        // the text is copied before the close.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw AuthStoreError("Cannot open the account database: " + message);
    }
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed here.
    try {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // In WAL mode readers and a writer do not block each other, which suits several processes
        // sharing the file.
        exec(db_, "PRAGMA journal_mode=WAL");
        // Syncs the log at each commit, so a finished change, such as a spent token, survives a
        // power cut.
        exec(db_, "PRAGMA synchronous=FULL");
        createSchema();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

AuthAccountStore::~AuthAccountStore() { sqlite3_close(db_); }

// Runs at every open and leaves existing tables and the stored schema_version untouched. A column
// added to the SQL below would therefore not reach a database that already has the table. No
// foreign keys are declared, so deleteAccount clears the dependent rows itself.
void AuthAccountStore::createSchema() {
    inTransaction([this] {
        exec(db_,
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
    return inTransaction([&] { return queryAccount(db_, "uid = ?1", uid); }, false);
}

std::optional<AccountRecord> AuthAccountStore::accountByEmailKey(const QString& emailKey) {
    return inTransaction([&] { return queryAccount(db_, "email_key = ?1", emailKey); }, false);
}

std::optional<AccountRecord> AuthAccountStore::accountByGoogleSubject(const QString& subject) {
    return inTransaction([&] { return queryAccount(db_, "google_subject = ?1", subject); }, false);
}

// Sorted by email_key, which is unique, so the order is fully determined.
std::vector<AccountRecord> AuthAccountStore::allAccounts() {
    return inTransaction(
        [&] {
            const std::string sql =
                std::string("SELECT ") + kAccountColumns + " FROM auth_users ORDER BY email_key";
            Statement s(db_, sql.c_str());
            std::vector<AccountRecord> accounts;
            while (s.step()) accounts.push_back(readAccount(s));
            return accounts;
        },
        false);
}

// Returns false, with nothing stored, when the uid, the email_key or a non-null google_subject is
// already taken.
bool AuthAccountStore::insertAccount(const AccountRecord& a) {
    return inTransaction([&] {
        const std::string sql = std::string("INSERT INTO auth_users(") + kAccountColumns +
                                ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
        Statement s(db_, sql.c_str());
        s.bind(1, a.uid).bind(2, a.email).bind(3, a.emailKey).bind(4, a.passwordHash);
        s.bind(5, qint64(a.emailVerified ? 1 : 0)).bind(6, a.displayName).bind(7, a.photoUrl);
        s.bind(8, a.providers.join(QLatin1Char(' '))).bind(9, a.googleSubject);
        s.bind(10, qint64(a.disabled ? 1 : 0)).bind(11, a.createdAt);
        return s.tryRun();
    });
}

// Writes back every column except created_at, so the record should be freshly read: an old copy
// would undo later changes. An unknown uid changes nothing, and an email_key or google_subject
// taken by another account throws.
void AuthAccountStore::updateAccount(const AccountRecord& a) {
    inTransaction([&] {
        Statement s(
            db_,
            "UPDATE auth_users SET email = ?2, email_key = ?3, password_hash = ?4, email_verified = ?5,"
            " display_name = ?6, photo_url = ?7, providers = ?8, google_subject = ?9, disabled = ?10"
            " WHERE uid = ?1");
        s.bind(1, a.uid).bind(2, a.email).bind(3, a.emailKey).bind(4, a.passwordHash);
        s.bind(5, qint64(a.emailVerified ? 1 : 0)).bind(6, a.displayName).bind(7, a.photoUrl);
        s.bind(8, a.providers.join(QLatin1Char(' '))).bind(9, a.googleSubject);
        s.bind(10, qint64(a.disabled ? 1 : 0));
        s.run();
    });
}

// Touches one column and so cannot overwrite other fields with old values; nullopt clears the
// name.
void AuthAccountStore::setDisplayName(const QString& uid, const std::optional<QString>& displayName) {
    inTransaction([&] {
        Statement s(db_, "UPDATE auth_users SET display_name = ?2 WHERE uid = ?1");
        s.bind(1, uid).bind(2, displayName);
        s.run();
    });
}

// Removes the account and its sessions, pending tokens and factors together, or nothing at all.
// Used-token rows carry no uid and stay until they age out.
void AuthAccountStore::deleteAccount(const QString& uid) {
    inTransaction([&] {
        for (const char* sql :
             {"DELETE FROM auth_sessions WHERE uid = ?1", "DELETE FROM auth_email_tokens WHERE uid = ?1",
              "DELETE FROM auth_totp_factors WHERE uid = ?1", "DELETE FROM auth_users WHERE uid = ?1"}) {
            Statement s(db_, sql);
            s.bind(1, uid);
            s.run();
        }
    });
}

// A token hash that is already present throws, as the hash is the primary key.
void AuthAccountStore::insertSession(const QByteArray& tokenHash, const QString& uid, qint64 signedInAt) {
    inTransaction([&] {
        Statement s(db_, "INSERT INTO auth_sessions(token_hash, uid, signed_in_at) VALUES(?1, ?2, ?3)");
        s.bindBlob(1, tokenHash).bind(2, uid).bind(3, signedInAt);
        s.run();
    });
}

std::optional<SessionRecord> AuthAccountStore::session(const QByteArray& tokenHash) {
    return inTransaction(
        [&]() -> std::optional<SessionRecord> {
            Statement s(db_, "SELECT uid, signed_in_at FROM auth_sessions WHERE token_hash = ?1");
            s.bindBlob(1, tokenHash);
            if (!s.step()) return std::nullopt;
            return SessionRecord{s.text(0), s.integer(1)};
        },
        false);
}

// Deleting an unknown session is not an error, so signing out twice is harmless.
void AuthAccountStore::deleteSession(const QByteArray& tokenHash) {
    inTransaction([&] {
        Statement s(db_, "DELETE FROM auth_sessions WHERE token_hash = ?1");
        s.bindBlob(1, tokenHash);
        s.run();
    });
}

// Clean-up of both token tables happens only here, in the same transaction as the insert.
void AuthAccountStore::insertEmailToken(const QByteArray& tokenHash, const EmailTokenRecord& token,
                                        qint64 now) {
    inTransaction([&] {
        // The comparison is strict: a token that expires exactly at now is still kept.
        Statement purge(db_, "DELETE FROM auth_email_tokens WHERE expires_at < ?1");
        purge.bind(1, now);
        purge.run();
        Statement forget(db_, "DELETE FROM auth_used_email_tokens WHERE expires_at < ?1");
        // A used token is remembered until 30 days after its expiry, so one that expired on day 10
        // is dropped after day 40.
        forget.bind(1, now - kUsedTokenMemoryMicros);
        forget.run();
        Statement s(
            db_,
            "INSERT INTO auth_email_tokens(token_hash, uid, purpose, expires_at) VALUES(?1, ?2, ?3, ?4)");
        s.bindBlob(1, tokenHash).bind(2, token.uid).bind(3, token.purpose).bind(4, token.expiresAt);
        s.run();
    });
}

// Expired tokens can still be returned, since they are purged only at the next insert; compare
// expiresAt before relying on one.
std::optional<EmailTokenRecord> AuthAccountStore::emailToken(const QByteArray& tokenHash) {
    return inTransaction(
        [&]() -> std::optional<EmailTokenRecord> {
            Statement s(db_, "SELECT uid, purpose, expires_at FROM auth_email_tokens WHERE token_hash = ?1");
            s.bindBlob(1, tokenHash);
            if (!s.step()) return std::nullopt;
            return EmailTokenRecord{s.text(0), s.text(1), s.integer(2)};
        },
        false);
}

// Opens no transaction of its own and must run inside the caller's, before the token row is
// deleted, because it copies the expiry from that row. If hash and uid do not match, it copies
// nothing.
void AuthAccountStore::rememberUsed(const QByteArray& tokenHash, const QString& uid) {
    Statement s(db_,
                "INSERT OR IGNORE INTO auth_used_email_tokens(token_hash, expires_at) "
                "SELECT token_hash, expires_at FROM auth_email_tokens WHERE token_hash = ?1 AND uid = ?2");
    s.bindBlob(1, tokenHash).bind(2, uid);
    s.run();
}

// Lets a caller tell a link that was already used from an unknown one, for as long as the
// used-token row is kept.
bool AuthAccountStore::emailTokenUsed(const QByteArray& tokenHash) {
    return inTransaction(
        [&] {
            Statement s(db_, "SELECT 1 FROM auth_used_email_tokens WHERE token_hash = ?1");
            s.bindBlob(1, tokenHash);
            return s.step();
        },
        false);
}

// Spends the token and marks the account verified as one change. The token is matched by hash and
// uid alone; its purpose and expiry are available from emailToken beforehand.
bool AuthAccountStore::applyEmailVerification(const QByteArray& tokenHash, const QString& uid) {
    return inTransaction([&] {
        rememberUsed(tokenHash, uid);
        Statement take(db_, "DELETE FROM auth_email_tokens WHERE token_hash = ?1 AND uid = ?2");
        take.bindBlob(1, tokenHash).bind(2, uid);
        take.run();
        // Must directly follow the DELETE, whose row count it reads. Of two calls with the same
        // token, the first sees 1 and goes on; the second sees 0 and returns false.
        if (sqlite3_changes(db_) != 1) return false;
        Statement verify(db_, "UPDATE auth_users SET email_verified = 1 WHERE uid = ?1");
        verify.bind(1, uid);
        verify.run();
        return true;
    });
}

// Spends the token, stores the new hash, cancels the account's other reset links and ends all its
// sessions, in one transaction. A token that is gone or belongs to another uid gives false and
// leaves the password alone.
bool AuthAccountStore::applyPasswordReset(const QByteArray& tokenHash, const QString& uid,
                                          const QString& passwordHash) {
    return inTransaction([&] {
        rememberUsed(tokenHash, uid);
        Statement take(db_, "DELETE FROM auth_email_tokens WHERE token_hash = ?1 AND uid = ?2");
        take.bindBlob(1, tokenHash).bind(2, uid);
        take.run();
        if (sqlite3_changes(db_) != 1) return false;
        Statement update(db_, "UPDATE auth_users SET password_hash = ?2 WHERE uid = ?1");
        update.bind(1, uid).bind(2, passwordHash);
        update.run();
        // These tokens are not passed to rememberUsed, so emailTokenUsed answers false for them.
        // Tokens with another purpose stay valid.
        Statement others(db_, "DELETE FROM auth_email_tokens WHERE uid = ?1 AND purpose = ?2");
        others.bind(1, uid).bind(2, QStringLiteral("resetPassword"));
        others.run();
        // Everyone signed in to the account, on whatever device, has to sign in again with the new
        // password.
        Statement sessions(db_, "DELETE FROM auth_sessions WHERE uid = ?1");
        sessions.bind(1, uid);
        sessions.run();
        return true;
    });
}

void AuthAccountStore::recordAttempt(const QString& kind, const QString& subject, qint64 at) {
    inTransaction([&] {
        // Drops old attempts of every kind and subject, not just this one, which keeps the table
        // small without a separate job.
        Statement purge(db_, "DELETE FROM auth_attempts WHERE at < ?1");
        purge.bind(1, at - kAttemptRetentionMicros);
        purge.run();
        Statement s(db_, "INSERT INTO auth_attempts(kind, subject, at) VALUES(?1, ?2, ?3)");
        s.bind(1, kind).bind(2, subject).bind(3, at);
        s.run();
    });
}

// Counts attempts strictly later than since. Rows over 24 hours old may already be purged, so a
// longer window can come out too low.
int AuthAccountStore::countAttempts(const QString& kind, const QString& subject, qint64 since) {
    return inTransaction(
        [&] {
            Statement s(db_,
                        "SELECT COUNT(*) FROM auth_attempts WHERE kind = ?1 AND subject = ?2 AND at > ?3");
            s.bind(1, kind).bind(2, subject).bind(3, since);
            // COUNT(*) yields exactly one row even when nothing matches, so the return value needs
            // no check.
            s.step();
            return static_cast<int>(s.integer(0));
        },
        false);
}

void AuthAccountStore::clearAttempts(const QString& kind, const QString& subject) {
    inTransaction([&] {
        Statement s(db_, "DELETE FROM auth_attempts WHERE kind = ?1 AND subject = ?2");
        s.bind(1, kind).bind(2, subject);
        s.run();
    });
}

void AuthAccountStore::insertTotpFactor(const TotpFactorRecord& f) {
    inTransaction([&] {
        Statement s(
            db_,
            "INSERT INTO auth_totp_factors(enrolment_id, uid, display_name, sealed_secret, last_used_step,"
            " created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        s.bind(1, f.enrolmentId).bind(2, f.uid).bind(3, f.displayName).bindBlob(4, f.sealedSecret);
        // A new factor starts as never used, whatever step the record carries.
        s.bind(5, kNeverUsedStep).bind(6, f.createdAt);
        s.run();
    });
}

// Oldest first; enrolment_id settles ties, so factors created at the same moment keep a stable
// order.
std::vector<TotpFactorRecord> AuthAccountStore::totpFactorsOf(const QString& uid) {
    return inTransaction(
        [&] {
            Statement s(db_,
                        "SELECT enrolment_id, uid, display_name, sealed_secret, last_used_step, created_at"
                        " FROM auth_totp_factors WHERE uid = ?1 ORDER BY created_at, enrolment_id");
            s.bind(1, uid);
            std::vector<TotpFactorRecord> factors;
            while (s.step()) factors.push_back(readFactor(s));
            return factors;
        },
        false);
}

// Accepts each time step at most once per factor, so a code cannot be replayed. With 100 stored,
// claiming 101 updates the row and returns true; claiming 101 again, or 100, matches no row and
// returns false. Test and write are a single UPDATE, so two simultaneous claims cannot both win.
// An unknown enrolmentId also gives false.
bool AuthAccountStore::claimTotpStep(const QString& enrolmentId, qint64 step) {
    return inTransaction([&] {
        Statement s(db_,
                    "UPDATE auth_totp_factors SET last_used_step = ?2 WHERE enrolment_id = ?1 AND "
                    "last_used_step < ?2");
        s.bind(1, enrolmentId).bind(2, step);
        s.run();
        return sqlite3_changes(db_) == 1;
    });
}

}  // namespace quorvel
