#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace quorvel::testing {

// Database files the program must refuse without changing them.

// A sound file in the rollback journal (opening it for writing would switch it to WAL, a change to its
// header), with one table of data and the given schema version.
inline void writeStoreFile(const QString& path, int schemaVersion) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const QByteArray sql = QStringLiteral(
                               "CREATE TABLE documents(parent TEXT, id TEXT, data BLOB);"
                               "INSERT INTO documents VALUES('groups', 'g1', x'00ff');"
                               "PRAGMA user_version=%1;")
                               .arg(schemaVersion)
                               .toUtf8();
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// What a file of another program (or a disk error) leaves: no SQLite header at all.
inline void writeNotADatabase(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(8192, 'x'));
}

// A sound header over a schema page overwritten with noise.
inline void writeDamagedSchema(const QString& path) {
    writeStoreFile(path, 1);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return;
    file.seek(100);
    file.write(QByteArray(400, '\xff'));
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace quorvel::testing
