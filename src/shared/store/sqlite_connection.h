#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

class SqliteConnection;

// A prepared statement borrowed from a connection's cache; reset and unbound when the borrow ends.
class SqliteStatement {
  public:
    SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement)
        : connection_(&connection), statement_(statement) {}
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    SqliteStatement& bind(int index, const QString& text);
    SqliteStatement& bind(int index, const QByteArray& blob);
    SqliteStatement& bind(int index, qint64 number);
    // Steps once: true while a row is available; throws StoreError on failure.
    bool step();
    // Runs a statement that returns no rows.
    void run() { step(); }

    qint64 columnInt(int column) const;
    QString columnText(int column) const;
    const char* columnBlob(int column, qsizetype& size) const;
    bool columnIsNull(int column) const;

  private:
    SqliteConnection* connection_;
    sqlite3_stmt* statement_;
};

// One SQLite connection with its own cache of prepared statements. Used by one thread at a time.
class SqliteConnection {
  public:
    // Opens (creating when asked) the file with a busy timeout, WAL journal and full sync.
    SqliteConnection(const QString& path, bool create);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const char* sql);
    SqliteStatement prepare(const char* sql);
    // The first column of the first row of a query (or pragma) returning one number; 0 when no row.
    qint64 queryInt(const char* sql);
    sqlite3* handle() const { return db_; }

    [[noreturn]] void fail(const char* what, int rc) const;

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without commit().
class SqliteTransaction {
  public:
    explicit SqliteTransaction(SqliteConnection& connection);
    ~SqliteTransaction();
    void commit();

  private:
    SqliteConnection& connection_;
    bool done_ = false;
};

}  // namespace quorvel
