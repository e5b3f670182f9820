#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quorvel {

// The rows of one statement; frees the libpq result when it goes.
class PgResult {
  public:
    PgResult() = default;
    explicit PgResult(pg_result* result) : result_(result) {}
    PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult();

    int rows() const;
    bool isNull(int row, int column) const;
    // The raw bytes of a field: text, or the binary form when the statement asked for binary results.
    const char* bytes(int row, int column, qsizetype& size) const;
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;  // a text-format integer column
    // Rows an INSERT, UPDATE or DELETE changed.
    qint64 affectedRows() const;

  private:
    pg_result* result_ = nullptr;
};

// The parameters of a statement, each sent as text (a null QByteArray as an empty one), never spliced into
// SQL.
using PgParams = std::vector<QByteArray>;

// One libpq connection. Statements with parameters are prepared once per connection and kept; values only
// ever travel as parameters. Failures throw StoreError: "unavailable" when the server cannot be reached or
// the connection broke, "aborted" for a serialization failure or deadlock (transaction() retries those),
// "internal" for anything else. Not thread-safe: one thread at a time (see PgConnectionPool).
class PgConnection {
  public:
    struct Notification {
        QString channel;
        QString payload;
    };

    explicit PgConnection(const QString& conninfo);
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection();

    // A statement without parameters (schema changes, BEGIN / COMMIT); several may be separated by ";".
    void execScript(const char* sql);
    // A statement with parameters ($1, $2, ...), prepared the first time this connection sees its text.
    // binaryResults: fields come back in binary form (bytea as raw bytes, text as UTF-8).
    PgResult exec(const char* sql, const PgParams& params = {}, bool binaryResults = false);

    // Runs work inside one REPEATABLE READ transaction, starting it again after a serialization failure or a
    // deadlock (with a short random pause), up to `attempts` times. Anything else work throws rolls back and
    // goes to the caller.
    void transaction(const std::function<void()>& work, int attempts = 64);

    // Starts listening on a channel (its name quoted as an identifier by libpq).
    void listen(const QString& channel);
    // Notifications that arrived; waits up to `timeout` for the first when none is there yet, and returns
    // early when `wakeFd` becomes readable (-1: none). Throws "unavailable" when the connection broke.
    std::vector<Notification> waitForNotifications(std::chrono::milliseconds timeout, int wakeFd = -1);

    bool isBroken() const;
    pg_conn* handle() const { return connection_; }

  private:
    // The session settings every connection starts with, again after a reset.
    void setUpSession();
    // After a statement failed because the connection was lost while no transaction was open: true when it
    // is open again (prepared statements are gone with the old session), so that the statement may run again.
    bool reopenAfterLoss(bool wasIdle);
    [[noreturn]] void fail(pg_result* result, const char* what);
    PgResult check(pg_result* result, const char* what);
    PgResult execPrepared(const char* sql, const PgParams& params, bool binaryResults);

    pg_conn* connection_ = nullptr;
    std::unordered_map<std::string, std::string> prepared_;  // SQL text -> statement name
};

}  // namespace quorvel
