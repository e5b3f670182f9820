/*
 * Keeps accounts, sessions, email tokens, attempts and TOTP factors in PostgreSQL. The constructor
 * brings the tables to kSchemaVersion in one transaction; after that a method leases a pooled
 * connection for the length of a call and runs its statements inside accountStoreCall. Values
 * travel as text parameters built by param and bytea, with casts in the SQL, and account rows come
 * back through readAccount. Statements that must stand or fall together share a transaction, and
 * single-use claims, on a token or a TOTP step, are decided by how many rows a statement changed.
 */
#include "pg_account_store.h"

#include "shared/store/postgres/pg_connection_pool.h"
#include "shared/store/store_error.h"

#include <limits>

namespace quorvel::server {

namespace {

// The smallest qint64, so the "last_used_step < step" test in claimTotpStep accepts a first step
// of any larger value, zero included.
constexpr qint64 kNeverUsedStep = std::numeric_limits<qint64>::min();
// One day in microseconds, 86,400,000,000. recordAttempt deletes older rows, so countAttempts
// cannot see further back than this once a new attempt has been recorded.
constexpr qint64 kAttemptRetentionMicros = 24LL * 3600 * 1'000'000;
// Counted from the token's own expiry, not from the moment it was used: 30 days in microseconds.
constexpr qint64 kUsedTokenMemoryMicros = 30LL * 24 * 3600 * 1'000'000;

// Entry i takes the tables from version i to i + 1. A database already past an entry never runs it
// again, so a schema change needs a new entry at the end and not an edit of an old one.
constexpr const char* kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE auth_users("
    "  uid text COLLATE \"C\" PRIMARY KEY, email text, email_key text COLLATE \"C\" NOT NULL UNIQUE, "
    "password_hash text,"
    "  email_verified boolean NOT NULL DEFAULT false, display_name text, photo_url text,"
    "  providers text NOT NULL DEFAULT '', google_subject text UNIQUE, disabled boolean NOT NULL DEFAULT "
    "false,"
    "  created_at bigint NOT NULL);"
    "CREATE TABLE auth_sessions(token_hash bytea PRIMARY KEY, uid text NOT NULL, signed_in_at bigint NOT "
    "NULL);"
    "CREATE INDEX auth_sessions_by_uid ON auth_sessions(uid);"
    "CREATE TABLE auth_email_tokens(token_hash bytea PRIMARY KEY, uid text NOT NULL, purpose text NOT NULL,"
    "  expires_at bigint NOT NULL);"
    "CREATE INDEX auth_email_tokens_by_uid ON auth_email_tokens(uid, purpose);"
    "CREATE TABLE auth_used_email_tokens(token_hash bytea PRIMARY KEY, expires_at bigint NOT NULL);"
    "CREATE TABLE auth_attempts(kind text NOT NULL, subject text NOT NULL, at bigint NOT NULL);"
    "CREATE INDEX auth_attempts_by_subject ON auth_attempts(kind, subject, at);"
    "CREATE TABLE auth_totp_factors(enrolment_id text PRIMARY KEY, uid text NOT NULL, display_name text NOT "
    "NULL,"
    "  sealed_secret bytea NOT NULL, last_used_step bigint NOT NULL, created_at bigint NOT NULL);"
    "CREATE INDEX auth_totp_factors_by_uid ON auth_totp_factors(uid);",
};
// Ties the list to the declared version: adding a step without raising kSchemaVersion, or the
// reverse, does not compile.
static_assert(std::size(kMigrations) == PgAccountStore::kSchemaVersion);

// readAccount reads these by position, so the order here and the indexes there must change
// together. The booleans are cast to int because it reads them with integer().
constexpr const char* kAccountColumns =
    "uid, email, email_key, password_hash, email_verified::int, display_name, photo_url, providers, "
    "google_subject, "
    "disabled::int, created_at";

QByteArray param(const QString& text) { return text.toUtf8(); }
// An absent value travels as an empty string, which the statements turn into NULL (NULLIF): the connection
// sends no NULL parameters, and an empty name or address means none anyway.
QByteArray param(const std::optional<QString>& text) { return text ? text->toUtf8() : QByteArray(""); }
// Decimal text; the statements cast it back with ::bigint.
QByteArray param(qint64 number) { return QByteArray::number(number); }
QByteArray param(bool flag) { return flag ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); }
// bytea travels in its hex text form.
QByteArray bytea(const QByteArray& bytes) { return QByteArrayLiteral("\\x") + bytes.toHex(); }
// Undoes bytea: the bytes 01 AB come back from the server as "\x01ab", and mid(2) drops the "\x"
// before the hex is decoded. This relies on the server's hex output format.
QByteArray fromBytea(const QString& text) { return QByteArray::fromHex(text.mid(2).toLatin1()); }

std::optional<QString> optionalText(const PgResult& r, int row, int column) {
    if (r.isNull(row, column)) return std::nullopt;
    return r.text(row, column);
}

AccountRecord readAccount(const PgResult& r, int row) {
    AccountRecord a;
    a.uid = r.text(row, 0);
    a.email = optionalText(r, row, 1);
    a.emailKey = r.text(row, 2);
    a.passwordHash = optionalText(r, row, 3);
    a.emailVerified = r.integer(row, 4) != 0;
    a.displayName = optionalText(r, row, 5);
    a.photoUrl = optionalText(r, row, 6);
    const QString providers = r.text(row, 7);
    // Splitting an empty string would give a list holding one empty entry, so no providers is
    // handled apart. Stored names are joined by single spaces, which means a provider name must
    // not contain one.
    a.providers = providers.isEmpty() ? QStringList() : providers.split(QLatin1Char(' '));
    a.googleSubject = optionalText(r, row, 8);
    a.disabled = r.integer(row, 9) != 0;
    a.createdAt = r.integer(row, 10);
    return a;
}

}  // namespace

PgAccountStore::PgAccountStore(std::shared_ptr<PgConnectionPool> pool) : pool_(std::move(pool)) {
    PgConnectionPool::Lease lease = pool_->acquire();
    PgConnection& connection = *lease;
    // The transaction covers the version check and all steps, so a failed step leaves neither
    // half-built tables nor a raised version. The advisory lock taken inside it is held until the
    // commit or rollback.
    connection.execScript("BEGIN");
    try {
        // Several processes opening a fresh database at once: one migrates, the others then find it done.
        connection.execScript(
            "SELECT pg_advisory_xact_lock(7256310042);"
            "CREATE TABLE IF NOT EXISTS schema_meta(name text PRIMARY KEY, version bigint NOT NULL)");
        // Read only after the lock is held: a process that waited for another's migration then
        // sees the version that one committed.
        PgResult current = connection.exec("SELECT version FROM schema_meta WHERE name = $1",
                                           {QByteArrayLiteral("accounts")});
        // No row means a fresh database, which starts at version 0 and runs the whole list.
        const qint64 version = current.rows() > 0 ? current.integer(0, 0) : 0;
        // Refuses to go on rather than write to tables whose layout this code does not know; the
        // throw passes through the rollback below.
        if (version > kSchemaVersion) {
            throw StoreError(
                QStringLiteral("unavailable"),
                QStringLiteral("The account tables were set up by a newer server (version %1)").arg(version));
        }
        // At version 0 this runs kMigrations[0] and reaches 1; at the current version the loop
        // does nothing.
        for (qint64 step = version; step < kSchemaVersion; ++step) connection.execScript(kMigrations[step]);
        connection.exec(
            "INSERT INTO schema_meta(name, version) VALUES($1, $2::bigint) ON CONFLICT(name) DO UPDATE SET "
            "version = excluded.version",
            {QByteArrayLiteral("accounts"), param(qint64(kSchemaVersion))});
        connection.execScript("COMMIT");
    } catch (...) {
        // A broken connection cannot carry the ROLLBACK, and trying could replace the original
        // error with a second one. The server itself drops an open transaction when its connection
        // ends.
        if (!connection.isBroken()) connection.execScript("ROLLBACK");
        throw;
    }
}

PgAccountStore::~PgAccountStore() = default;

namespace {

// The where text is pasted into the SQL, so it must be a constant from this code; the looked-up
// value goes in as the bound $1. The conditions passed test the primary key or a UNIQUE column, so
// there is at most one row and reading row 0 is enough.
std::optional<AccountRecord> queryAccount(PgConnectionPool& pool, const char* where, const QString& value) {
    return accountStoreCall([&]() -> std::optional<AccountRecord> {
        PgConnectionPool::Lease connection = pool.acquire();
        const std::string sql = std::string("SELECT ") + kAccountColumns + " FROM auth_users WHERE " + where;
        PgResult r = connection->exec(sql.c_str(), {param(value)});
        if (r.rows() == 0) return std::nullopt;
        return readAccount(r, 0);
    });
}

}  // namespace

std::optional<AccountRecord> PgAccountStore::accountByUid(const QString& uid) {
    return queryAccount(*pool_, "uid = $1", uid);
}

// The comparison is exact, byte for byte. No folding of case or spaces happens here, so the key
// must be built the same way as the one that was stored.
std::optional<AccountRecord> PgAccountStore::accountByEmailKey(const QString& emailKey) {
    return queryAccount(*pool_, "email_key = $1", emailKey);
}

// Accounts without a Google subject hold NULL, which "=" never matches, so an empty subject finds
// nobody.
std::optional<AccountRecord> PgAccountStore::accountByGoogleSubject(const QString& subject) {
    return queryAccount(*pool_, "google_subject = $1", subject);
}

std::vector<AccountRecord> PgAccountStore::allAccounts() {
    return accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        // email_key has the "C" collation, so the order follows byte values and does not depend on
        // the database's locale.
        const std::string sql =
            std::string("SELECT ") + kAccountColumns + " FROM auth_users ORDER BY email_key";
        PgResult r = connection->exec(sql.c_str());
        std::vector<AccountRecord> accounts;
        for (int row = 0; row < r.rows(); ++row) accounts.push_back(readAccount(r, row));
        return accounts;
    });
}

// Returns false when a row with the same uid, email key or Google subject exists, since ON
// CONFLICT names no column and so covers each unique one. Many accounts may lack a Google subject,
// because UNIQUE lets NULLs repeat.
bool PgAccountStore::insertAccount(const AccountRecord& a) {
    return accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        // A taken address or Google subject inserts nothing.
        PgResult r = connection->exec(
            "INSERT INTO auth_users(uid, email, email_key, password_hash, email_verified, display_name, "
            "photo_url, "
            "providers, google_subject, disabled, created_at) VALUES($1, NULLIF($2, ''), $3, NULLIF($4, ''), "
            "$5::boolean, "
            "NULLIF($6, ''), NULLIF($7, ''), $8, NULLIF($9, ''), $10::boolean, $11::bigint) ON CONFLICT DO "
            "NOTHING",
            {param(a.uid), param(a.email), param(a.emailKey), param(a.passwordHash), param(a.emailVerified),
             param(a.displayName), param(a.photoUrl), param(a.providers.join(QLatin1Char(' '))),
             param(a.googleSubject), param(a.disabled), param(a.createdAt)});
        return r.affectedRows() == 1;
    });
}

// Overwrites each column except uid and created_at, so the record must be complete: a field left
// empty clears the stored one. An unknown uid changes nothing and is not reported, while an email
// key or Google subject owned by another account makes the statement fail.
void PgAccountStore::updateAccount(const AccountRecord& a) {
    accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        connection->exec(
            "UPDATE auth_users SET email = NULLIF($2, ''), email_key = $3, password_hash = NULLIF($4, ''), "
            "email_verified = $5::boolean, display_name = NULLIF($6, ''), photo_url = NULLIF($7, ''), "
            "providers = $8, "
            "google_subject = NULLIF($9, ''), disabled = $10::boolean WHERE uid = $1",
            {param(a.uid), param(a.email), param(a.emailKey), param(a.passwordHash), param(a.emailVerified),
             param(a.displayName), param(a.photoUrl), param(a.providers.join(QLatin1Char(' '))),
             param(a.googleSubject), param(a.disabled)});
    });
}

// Touches one column, so unlike updateAccount it cannot put back stale values of the other fields.
// An absent or empty name is stored as NULL.
void PgAccountStore::setDisplayName(const QString& uid, const std::optional<QString>& displayName) {
    accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        connection->exec("UPDATE auth_users SET display_name = NULLIF($2, '') WHERE uid = $1",
                         {param(uid), param(displayName)});
    });
}

void PgAccountStore::deleteAccount(const QString& uid) {
    accountStoreCall([&] {
        PgConnectionPool::Lease lease = pool_->acquire();
        PgConnection& connection = *lease;
        // The tables have no foreign keys, so nothing cascades and each table with a uid is
        // cleared by hand. The transaction keeps a failure halfway from leaving an account without
        // its factors or sessions without an account. Used tokens and attempts carry no uid and
        // stay until their own sweeps.
        connection.transaction([&] {
            for (const char* sql :
                 {"DELETE FROM auth_sessions WHERE uid = $1", "DELETE FROM auth_email_tokens WHERE uid = $1",
                  "DELETE FROM auth_totp_factors WHERE uid = $1", "DELETE FROM auth_users WHERE uid = $1"}) {
                connection.exec(sql, {param(uid)});
            }
        });
    });
}

// The token hash is the primary key, so inserting the same hash twice is an error and not a
// replacement.
void PgAccountStore::insertSession(const QByteArray& tokenHash, const QString& uid, qint64 signedInAt) {
    accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        connection->exec(
            "INSERT INTO auth_sessions(token_hash, uid, signed_in_at) VALUES($1::bytea, $2, $3::bigint)",
            {bytea(tokenHash), param(uid), param(signedInAt)});
    });
}

// Looks up by hash alone. The session's age and the account's disabled flag are not looked at;
// signedInAt is returned so that the caller can judge the age.
std::optional<SessionRecord> PgAccountStore::session(const QByteArray& tokenHash) {
    return accountStoreCall([&]() -> std::optional<SessionRecord> {
        PgConnectionPool::Lease connection = pool_->acquire();
        PgResult r = connection->exec(
            "SELECT uid, signed_in_at FROM auth_sessions WHERE token_hash = $1::bytea", {bytea(tokenHash)});
        if (r.rows() == 0) return std::nullopt;
        return SessionRecord{r.text(0, 0), r.integer(0, 1)};
    });
}

// Deleting a hash that is not there succeeds without effect, so the call can be repeated.
void PgAccountStore::deleteSession(const QByteArray& tokenHash) {
    accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        connection->exec("DELETE FROM auth_sessions WHERE token_hash = $1::bytea", {bytea(tokenHash)});
    });
}

void PgAccountStore::insertEmailToken(const QByteArray& tokenHash, const EmailTokenRecord& token,
                                      qint64 now) {
    accountStoreCall([&] {
        PgConnectionPool::Lease lease = pool_->acquire();
        PgConnection& connection = *lease;
        connection.transaction([&] {
            // Old rows are swept here, on insert, as no other method removes them by age. The
            // comparison is strict: a token that expires exactly at now stays.
            connection.exec("DELETE FROM auth_email_tokens WHERE expires_at < $1::bigint", {param(now)});
            // A used token is remembered for 30 days past its expiry. One that expired on day 10
            // is forgotten by the first insert made after day 40.
            connection.exec("DELETE FROM auth_used_email_tokens WHERE expires_at < $1::bigint",
                            {param(now - kUsedTokenMemoryMicros)});
            connection.exec(
                "INSERT INTO auth_email_tokens(token_hash, uid, purpose, expires_at) VALUES($1::bytea, $2, "
                "$3, $4::bigint)",
                {bytea(tokenHash), param(token.uid), param(token.purpose), param(token.expiresAt)});
        });
    });
}

// May return a token that has already expired, since expired rows stay until the next insert
// sweeps them; the caller has to compare expiresAt.
std::optional<EmailTokenRecord> PgAccountStore::emailToken(const QByteArray& tokenHash) {
    return accountStoreCall([&]() -> std::optional<EmailTokenRecord> {
        PgConnectionPool::Lease connection = pool_->acquire();
        PgResult r = connection->exec(
            "SELECT uid, purpose, expires_at FROM auth_email_tokens WHERE token_hash = $1::bytea",
            {bytea(tokenHash)});
        if (r.rows() == 0) return std::nullopt;
        return EmailTokenRecord{r.text(0, 0), r.text(0, 1), r.integer(0, 2)};
    });
}

// Tells a token that was already taken from one that never existed, for as long as the used-token
// row is kept. Both are absent from emailToken.
bool PgAccountStore::emailTokenUsed(const QByteArray& tokenHash) {
    return accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        return connection
                   ->exec("SELECT 1 FROM auth_used_email_tokens WHERE token_hash = $1::bytea",
                          {bytea(tokenHash)})
                   .rows() > 0;
    });
}

namespace {

// Takes the token (remembering it as used); false when another request took it first.
bool takeToken(PgConnection& connection, const QByteArray& tokenHash, const QString& uid) {
    // Runs before the delete because it copies the expiry from the row the delete removes. With no
    // matching token the SELECT is empty and nothing is remembered. Both statements must share the
    // caller's transaction, or a failure between them could mark a token used without consuming
    // it.
    connection.exec(
        "INSERT INTO auth_used_email_tokens(token_hash, expires_at) SELECT token_hash, expires_at FROM "
        "auth_email_tokens WHERE token_hash = $1::bytea AND uid = $2 ON CONFLICT DO NOTHING",
        {bytea(tokenHash), param(uid)});
    // The deleted count decides the winner. Of two requests with the same token, the second waits
    // on the first one's uncommitted insert; after the commit it finds the token gone, deletes 0
    // rows and gets false. If the first rolls back, the second can still take it.
    return connection
               .exec("DELETE FROM auth_email_tokens WHERE token_hash = $1::bytea AND uid = $2",
                     {bytea(tokenHash), param(uid)})
               .affectedRows() == 1;
}

}  // namespace

// takeToken matches the hash and uid only, so purpose and expiry have to be judged beforehand from
// what emailToken returns.
bool PgAccountStore::applyEmailVerification(const QByteArray& tokenHash, const QString& uid) {
    return accountStoreCall([&] {
        PgConnectionPool::Lease lease = pool_->acquire();
        PgConnection& connection = *lease;
        bool applied = false;
        connection.transaction([&] {
            // Taking the token and setting the flag share one transaction, so a failed update also
            // gives the token back.
            applied = takeToken(connection, tokenHash, uid);
            if (applied)
                connection.exec("UPDATE auth_users SET email_verified = true WHERE uid = $1", {param(uid)});
        });
        return applied;
    });
}

bool PgAccountStore::applyPasswordReset(const QByteArray& tokenHash, const QString& uid,
                                        const QString& passwordHash) {
    return accountStoreCall([&] {
        PgConnectionPool::Lease lease = pool_->acquire();
        PgConnection& connection = *lease;
        bool applied = false;
        connection.transaction([&] {
            applied = takeToken(connection, tokenHash, uid);
            // When the token was not taken nothing has been changed yet, so leaving early needs no
            // undoing.
            if (!applied) return;
            connection.exec("UPDATE auth_users SET password_hash = $2 WHERE uid = $1",
                            {param(uid), param(passwordHash)});
            // Other reset links already sent for this account stop working too; tokens for other
            // purposes are kept.
            connection.exec("DELETE FROM auth_email_tokens WHERE uid = $1 AND purpose = $2",
                            {param(uid), QByteArrayLiteral("resetPassword")});
            // Ends all sessions of the account, so whoever signed in with the old password has to
            // sign in again with the new one.
            connection.exec("DELETE FROM auth_sessions WHERE uid = $1", {param(uid)});
        });
        return applied;
    });
}

void PgAccountStore::recordAttempt(const QString& kind, const QString& subject, qint64 at) {
    accountStoreCall([&] {
        PgConnectionPool::Lease lease = pool_->acquire();
        PgConnection& connection = *lease;
        connection.transaction([&] {
            // The sweep is measured from the attempt's own time and covers all kinds and subjects,
            // not just this one. It keeps the table to about a day of attempts without a separate
            // job.
            connection.exec("DELETE FROM auth_attempts WHERE at < $1::bigint",
                            {param(at - kAttemptRetentionMicros)});
            connection.exec("INSERT INTO auth_attempts(kind, subject, at) VALUES($1, $2, $3::bigint)",
                            {param(kind), param(subject), param(at)});
        });
    });
}

// The bound is exclusive: with attempts at 100, 200 and 300 and since = 200, the result is 1. A
// window longer than the 24 hours kept by recordAttempt can count too few.
int PgAccountStore::countAttempts(const QString& kind, const QString& subject, qint64 since) {
    return accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        PgResult r = connection->exec(
            "SELECT COUNT(*) FROM auth_attempts WHERE kind = $1 AND subject = $2 AND at > $3::bigint",
            {param(kind), param(subject), param(since)});
        return static_cast<int>(r.integer(0, 0));
    });
}

// Both kind and subject must match, so the same subject's attempts of another kind still count.
void PgAccountStore::clearAttempts(const QString& kind, const QString& subject) {
    accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        connection->exec("DELETE FROM auth_attempts WHERE kind = $1 AND subject = $2",
                         {param(kind), param(subject)});
    });
}

void PgAccountStore::insertTotpFactor(const TotpFactorRecord& f) {
    accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        // last_used_step starts at kNeverUsedStep whatever the record holds, so a new factor has
        // no step claimed.
        connection->exec(
            "INSERT INTO auth_totp_factors(enrolment_id, uid, display_name, sealed_secret, last_used_step, "
            "created_at) "
            "VALUES($1, $2, $3, $4::bytea, $5::bigint, $6::bigint)",
            {param(f.enrolmentId), param(f.uid), param(f.displayName), bytea(f.sealedSecret),
             param(kNeverUsedStep), param(f.createdAt)});
    });
}

std::vector<TotpFactorRecord> PgAccountStore::totpFactorsOf(const QString& uid) {
    return accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        // enrolment_id breaks ties between factors created in the same microsecond, so the order
        // is the same at each call.
        PgResult r = connection->exec(
            "SELECT enrolment_id, uid, display_name, sealed_secret, last_used_step, created_at FROM "
            "auth_totp_factors WHERE uid = $1 ORDER BY created_at, enrolment_id",
            {param(uid)});
        std::vector<TotpFactorRecord> factors;
        for (int row = 0; row < r.rows(); ++row) {
            // The fields are filled by position, so the SELECT's column order has to follow the
            // order of TotpFactorRecord's members.
            factors.push_back(TotpFactorRecord{r.text(row, 0), r.text(row, 1), r.text(row, 2),
                                               fromBytea(r.text(row, 3)), r.integer(row, 4),
                                               r.integer(row, 5)});
        }
        return factors;
    });
}

// Makes a step usable once. The test and the write are a single UPDATE, so two requests with the
// same code cannot both win. With last_used_step at 100, step 100 or 99 changes no row and gives
// false, while 101 is stored and gives true. Claiming a later step also shuts out the earlier
// ones, and an unknown enrolment gives false as well.
bool PgAccountStore::claimTotpStep(const QString& enrolmentId, qint64 step) {
    return accountStoreCall([&] {
        PgConnectionPool::Lease connection = pool_->acquire();
        return connection
                   ->exec(
                       "UPDATE auth_totp_factors SET last_used_step = $2::bigint WHERE enrolment_id = $1 AND "
                       "last_used_step < $2::bigint",
                       {param(enrolmentId), param(step)})
                   .affectedRows() == 1;
    });
}

}  // namespace quorvel::server
