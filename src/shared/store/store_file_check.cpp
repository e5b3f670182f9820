#include "shared/store/store_file_check.h"

#include <QFile>
#include <QtEndian>

#include <sqlite3.h>

#include <cstring>

namespace quorvel {

namespace {

constexpr qsizetype kHeaderSize = 100;
constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: the first 16 bytes
constexpr qsizetype kUserVersionOffset = 60;

// Reads the schema through a read-only connection, which finds damage beyond the header. Only an answer
// that the file is not a database or is corrupt counts as damage: a file that merely cannot be opened here
// is left to the ordinary open, which says why.
bool schemaReadable(const QString& path) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (opened != SQLITE_OK) {
        sqlite3_close(db);
        return true;
    }
    const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const int primary = rc & 0xFF;
    return primary != SQLITE_NOTADB && primary != SQLITE_CORRUPT;
}

}  // namespace

StoreFileCheck::State StoreFileCheck::inspect(const QString& path, int schemaVersion) {
    QFile file(path);
    if (!file.exists() || file.size() == 0) return State::usable;
    if (!file.open(QIODevice::ReadOnly)) return State::usable;  // the ordinary open reports it
    const QByteArray header = file.read(kHeaderSize);
    file.close();
    if (header.size() < kHeaderSize || std::memcmp(header.constData(), kMagic, sizeof kMagic) != 0)
        return State::damaged;
    const auto version = qFromBigEndian<qint32>(header.constData() + kUserVersionOffset);
    if (version > schemaVersion) return State::newerVersion;
    return schemaReadable(path) ? State::usable : State::damaged;
}

}  // namespace quorvel
