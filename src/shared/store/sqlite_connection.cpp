/*
 * Wraps one SQLite connection so that callers borrow prepared statements from its cache, bind,
 * step and read columns, while failures of stepping, preparing and plain execution surface as
 * StoreError. The connection owns the compiled statements; a borrowed one is only reset when its
 * borrower goes. Transactions run through the same cache and roll back unless committed.
 */
#include "shared/store/sqlite_connection.h"

#include "shared/store/store_error.h"

#include <sqlite3.h>

namespace quorvel {

namespace {

constexpr int kBusyTimeoutMs = 15000;

}  // namespace

// Reset alone keeps the bound values, so they are cleared too: a parameter the next borrower
// leaves unbound reads as NULL, not as an old value. Without the reset, a half-read SELECT would
// hold its read snapshot open.
SqliteStatement::~SqliteStatement() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

SqliteStatement& SqliteStatement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone before the statement is
    // stepped.
    sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QByteArray& blob) {
    sqlite3_bind_blob(statement_, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, qint64 number) {
    sqlite3_bind_int64(statement_, index, number);
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    connection_->fail("step", rc);
}

qint64 SqliteStatement::columnInt(int column) const { return sqlite3_column_int64(statement_, column); }

QString SqliteStatement::columnText(int column) const {
    // The text is fetched before its length, because the fetch may convert the value and change
    // its byte count.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement_, column));
}

// The pointer is SQLite's own memory, valid only until the next step or the end of the borrow; an
// empty blob gives null with size 0.
const char* SqliteStatement::columnBlob(int column, qsizetype& size) const {
    const void* blob = sqlite3_column_blob(statement_, column);
    size = sqlite3_column_bytes(statement_, column);
    return static_cast<const char*>(blob);
}

bool SqliteStatement::columnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

SqliteConnection::SqliteConnection(const QString& path, bool create) {
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed
        // after the message is copied.
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(QStringLiteral("unavailable"),
                         QStringLiteral("Cannot open %1: %2").arg(path, message));
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // Reads map the database file instead of copying it in a system call per page, and keep up to 16 MiB of
    // pages (the default is 2) for those that live in the write-ahead log. Writes still go through the log,
    // so a crash at any point keeps every commit whole.
    exec("PRAGMA mmap_size=268435456");
    // A negative size counts KiB rather than pages: 16384 KiB is 16 MiB.
    exec("PRAGMA cache_size=-16384");
}

SqliteConnection::~SqliteConnection() {
    // Statements go first, as sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

void SqliteConnection::exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw StoreError(QStringLiteral("unavailable"),
                         QStringLiteral("%1: %2").arg(QLatin1String(sql), message));
    }
}

// Statements are cached by the address of their text, which is always a string literal.
SqliteStatement SqliteConnection::prepare(const char* sql) {
    // Two live borrows of the same text would share one statement and disturb each other's
    // position and bindings.
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) fail("prepare", rc);
        it = statements_.emplace(sql, statement).first;
    }
    return SqliteStatement(*this, it->second);
}

qint64 SqliteConnection::queryInt(const char* sql) {
    SqliteStatement statement = prepare(sql);
    return statement.step() ? statement.columnInt(0) : 0;
}

void SqliteConnection::fail(const char* what, int rc) const {
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, SQLITE_IOERR, hence "unavailable".
    const int primary = rc & 0xFF;
    const QString code = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? QStringLiteral("data-loss")
                         : primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_IOERR ||
                                 primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
                                 primary == SQLITE_READONLY
                             ? QStringLiteral("unavailable")
                             : QStringLiteral("internal");
    throw StoreError(code, QStringLiteral("SQLite %1 failed: %2")
                               .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db_))));
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock up front, where the busy timeout applies; a read upgraded to
    // a write later could fail at once.
    connection_.prepare("BEGIN IMMEDIATE").run();
}

SqliteTransaction::~SqliteTransaction() {
    // Bypasses the throwing helpers, since a destructor may run while an exception is already
    // unwinding.
    if (!done_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    connection_.prepare("COMMIT").run();
    // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace quorvel
