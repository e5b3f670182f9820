#include "shared/store/store_file_check.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace quorvel {

namespace {

// Only an answer that the file is not a database or is corrupt counts as damage.
bool isDamage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

StoreFileCheck::State StoreFileCheck::inspect(const QString& path, int schemaVersion) {
    // Everything goes through SQLite, never a plain open of the file: closing a descriptor of the file drops
    // every POSIX lock this process holds on it, those of its open connections included. Another process
    // would then take itself for the last user and delete the write-ahead log under them.
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0) return State::usable;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return State::usable;  // the ordinary open reports why it cannot be opened
    }
    State state = State::usable;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_int(statement, 0) > schemaVersion) state = State::newerVersion;
    } else if (isDamage(rc)) {
        state = State::damaged;
    }
    sqlite3_finalize(statement);
    // The schema read finds damage beyond the header.
    if (state == State::usable &&
        isDamage(sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr)))
        state = State::damaged;
    sqlite3_close(db);
    return state;
}

}  // namespace quorvel
