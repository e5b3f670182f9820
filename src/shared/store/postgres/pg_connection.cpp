/*
 * Wraps libpq so that results free themselves and errors arrive as StoreError with a code callers
 * can act on. Statements go through execScript() or exec(), and check() either wraps the libpq
 * result or hands it to fail(), which throws. A statement that finds the connection lost outside a
 * transaction runs once more after reopenAfterLoss(); inside one, the error goes up to
 * transaction(), which repeats only "aborted" work. Prepared statement names belong to the server
 * session, so prepared_ must be emptied whenever that session is replaced.
 */
#include "shared/store/postgres/pg_connection.h"

#include "shared/store/store_error.h"

#include <QDebug>
#include <QRandomGenerator>

#include <libpq-fe.h>
#include <poll.h>

#include <cstring>
#include <thread>

namespace quorvel {

namespace {

// SQLSTATEs after which a transaction is simply run again.
bool isRetryable(const char* state) {
    return state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
}

// Class 08 (connection exception) and 57P0x (the server is shutting down or restarting).
bool isConnectionLoss(const char* state) {
    // Compares prefixes: 08006 matches on its first two characters and 57P01 on its first four,
    // while 57014, a cancelled query, does not match.
    return state && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P0", 4) == 0);
}

}  // namespace

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    // Moving onto itself would otherwise free the result and then keep the dangling pointer.
    if (this != &other) {
        if (result_) PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

PgResult::~PgResult() {
    if (result_) PQclear(result_);
}

int PgResult::rows() const { return result_ ? PQntuples(result_) : 0; }

bool PgResult::isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

// The pointer belongs to the result and dies with this object. Binary fields can contain zero
// bytes, so go by size, not by a terminator.
const char* PgResult::bytes(int row, int column, qsizetype& size) const {
    size = PQgetlength(result_, row, column);
    return PQgetvalue(result_, row, column);
}

// A NULL field comes back as an empty text too; only isNull() tells them apart.
QString PgResult::text(int row, int column) const {
    return QString::fromUtf8(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

// Parses libpq's buffer in place, without copying. NULL or anything that is not a number gives 0.
qint64 PgResult::integer(int row, int column) const {
    return QByteArray::fromRawData(PQgetvalue(result_, row, column), PQgetlength(result_, row, column))
        .toLongLong();
}

// libpq reports the count as text, such as "3", and as an empty string for commands that have
// none, which becomes 0.
qint64 PgResult::affectedRows() const { return result_ ? QByteArray(PQcmdTuples(result_)).toLongLong() : 0; }

PgConnection::PgConnection(const QString& conninfo) {
    connection_ = PQconnectdb(conninfo.toUtf8().constData());
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
        // A failed attempt still returns an object, and it holds the error text, so the text is
        // copied before PQfinish() frees it.
        const QString why = connection_ ? QString::fromUtf8(PQerrorMessage(connection_)).trimmed()
                                        : QStringLiteral("out of memory");
        if (connection_) PQfinish(connection_);
        connection_ = nullptr;
        throw StoreError(QStringLiteral("unavailable"),
                         QStringLiteral("Cannot connect to PostgreSQL: ") + why);
    }
    setUpSession();
}

void PgConnection::setUpSession() {
    // Text comes back the same whatever the server's defaults.
    check(PQexec(connection_,
                 "SET client_encoding='UTF8'; SET standard_conforming_strings=on; SET "
                 "client_min_messages=warning"),
          "session set-up failed");
}

bool PgConnection::reopenAfterLoss(bool wasIdle) {
    // An error on a healthy connection, such as a syntax error, also ends here with false, so it
    // is reported and not run again.
    if (!wasIdle || PQstatus(connection_) == CONNECTION_OK) return false;
    PQreset(connection_);
    if (PQstatus(connection_) != CONNECTION_OK) return false;
    // The new session knows none of the old names; a kept entry would make execPrepared() run a
    // statement the server does not have.
    prepared_.clear();
    try {
        setUpSession();
    } catch (const StoreError&) {
        return false;
    }
    return true;
}

PgConnection::~PgConnection() {
    if (connection_) PQfinish(connection_);
}

bool PgConnection::isBroken() const { return !connection_ || PQstatus(connection_) != CONNECTION_OK; }

// Takes over the result and frees it before throwing. The state points into that result, so the
// code and message are worked out first.
void PgConnection::fail(pg_result* result, const char* what) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_)).trimmed();
    if (message.isEmpty()) message = QString::fromUtf8(PQerrorMessage(connection_)).trimmed();
    QString code = QStringLiteral("internal");
    if (isRetryable(state)) {
        code = QStringLiteral("aborted");
    } else if (isConnectionLoss(state) || PQstatus(connection_) != CONNECTION_OK) {
        code = QStringLiteral("unavailable");
    }
    if (result) PQclear(result);
    throw StoreError(code, QStringLiteral("%1: %2").arg(QLatin1String(what), message));
}

// Takes ownership either way: the result is returned wrapped, or freed by fail(). A null result,
// which libpq gives when out of memory or unable to send, counts as a fatal error.
PgResult PgConnection::check(pg_result* result, const char* what) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result, what);
    return PgResult(result);
}

void PgConnection::execScript(const char* sql) {
    // A statement outside a transaction on a connection the server dropped meanwhile (a restart) runs again
    // on a fresh one; inside a transaction the loss is the caller's to handle, as the transaction is gone.
    const bool wasIdle = PQtransactionStatus(connection_) == PQTRANS_IDLE;
    // PQexec returns only the last result of a script; an error stops it there and is what comes back.
    pg_result* result = PQexec(connection_, sql);
    if (PQresultStatus(result) == PGRES_FATAL_ERROR && reopenAfterLoss(wasIdle)) {
        PQclear(result);
        result = PQexec(connection_, sql);
    }
    check(result, "statement failed");
}

PgResult PgConnection::exec(const char* sql, const PgParams& params, bool binaryResults) {
    // Asked before the statement runs, because a lost connection reports an unknown state
    // afterwards. For the same reason a connection already known to be broken is not reopened
    // here.
    const bool wasIdle = PQtransactionStatus(connection_) == PQTRANS_IDLE;
    try {
        return execPrepared(sql, params, binaryResults);
    } catch (const StoreError&) {
        if (!reopenAfterLoss(wasIdle)) throw;
    }
    // Prepares the statement again, as reopening emptied prepared_. A second failure goes to the
    // caller.
    return execPrepared(sql, params, binaryResults);
}

PgResult PgConnection::execPrepared(const char* sql, const PgParams& params, bool binaryResults) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // Numbered by the size of the map, so the first is "q1" and the next "q2". The entry is
        // stored only after the server accepted it, so a failed prepare leaves the name free.
        const std::string name = "q" + std::to_string(prepared_.size() + 1);
        check(PQprepare(connection_, name.c_str(), sql, static_cast<int>(params.size()), nullptr),
              "prepare failed");
        it = prepared_.emplace(sql, name).first;
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const QByteArray& param : params) {
        // libpq sends a null pointer as SQL NULL, so a null array is passed as "" to arrive as an
        // empty value.
        values.push_back(param.isNull() ? "" : param.constData());
        lengths.push_back(static_cast<int>(param.size()));
    }
    return check(PQexecPrepared(connection_, it->second.c_str(), static_cast<int>(params.size()),
                                values.data(), lengths.data(), nullptr, binaryResults ? 1 : 0),
                 "query failed");
}

// work may run several times, so anything it changes outside the database must bear repeating.
// COMMIT is inside the try because a serialization failure can also surface there.
void PgConnection::transaction(const std::function<void()>& work, int attempts) {
    for (int attempt = 1;; ++attempt) {
        execScript("BEGIN ISOLATION LEVEL REPEATABLE READ");
        try {
            work();
            execScript("COMMIT");
            return;
        } catch (const StoreError& error) {
            // Ends the failed transaction, so the next BEGIN starts clean; on a broken connection
            // there is no session left to roll back.
            if (!isBroken()) PQclear(PQexec(connection_, "ROLLBACK"));
            if (error.code() != QLatin1String("aborted") || attempt >= attempts) throw;
        } catch (...) {
            if (!isBroken()) PQclear(PQexec(connection_, "ROLLBACK"));
            throw;
        }
        // Writers that collided start again at different moments, so they do not collide again.
        const int pauseMs =
            static_cast<int>(QRandomGenerator::global()->bounded(1 + std::min(attempt, 10) * 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

void PgConnection::listen(const QString& channel) {
    const QByteArray name = channel.toUtf8();
    char* quoted = PQescapeIdentifier(connection_, name.constData(), static_cast<size_t>(name.size()));
    if (!quoted) fail(nullptr, "cannot quote channel name");
    const QByteArray sql = QByteArrayLiteral("LISTEN ") + quoted;
    // The quoted name is already copied into sql, and is freed before execScript() can throw.
    PQfreemem(quoted);
    execScript(sql.constData());
}

std::vector<PgConnection::Notification> PgConnection::waitForNotifications(std::chrono::milliseconds timeout,
                                                                           int wakeFd) {
    std::vector<Notification> notifications;
    auto drain = [&] {
        if (!PQconsumeInput(connection_)) fail(nullptr, "connection lost");
        while (PGnotify* notify = PQnotifies(connection_)) {
            notifications.push_back({QString::fromUtf8(notify->relname), QString::fromUtf8(notify->extra)});
            PQfreemem(notify);
        }
    };
    // libpq may have read notifications into its own buffer earlier, and poll() on the socket
    // would not report those, so they are collected before waiting.
    drain();
    if (!notifications.empty()) return notifications;
    pollfd fds[2] = {{PQsocket(connection_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (fds[0].fd < 0) fail(nullptr, "connection lost");
    const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    // Hang-ups and errors are drained too, so that PQconsumeInput() fails and the loss is thrown.
    // A timeout or a wake alone returns an empty list, and wakeFd is left for the caller to read.
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) drain();
    return notifications;
}

}  // namespace quorvel
