#pragma once

#include "shared/store/document_codec.h"
#include "shared/store/value.h"

#include <QString>

#include <sqlite3.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace quorvel::testing {

// Writes a database file the way the first release of the store laid it out (schema version 1: documents in
// a rowid table with a unique path and indexes on parent and collection id, plus the change log), holding the
// given documents. Opening it with today's store must migrate it in place.
inline void writeFirstLayoutFile(const QString& file, const std::vector<std::pair<QString, ValueMap>>& documents) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) throw std::runtime_error("cannot create file");
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec("PRAGMA journal_mode=WAL;"
         "BEGIN;"
         "CREATE TABLE documents(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent TEXT NOT NULL,"
         "  collection_id TEXT NOT NULL, data BLOB NOT NULL);"
         "CREATE INDEX documents_by_parent ON documents(parent, path);"
         "CREATE INDEX documents_by_collection ON documents(collection_id, path);"
         "CREATE TABLE changes(seq INTEGER PRIMARY KEY, parent TEXT NOT NULL, path TEXT NOT NULL);"
         "PRAGMA user_version=1;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO documents(path, parent, collection_id, data) VALUES(?1, ?2, ?3, ?4)", -1,
                       &insert, nullptr);
    for (const auto& [path, data] : documents) {
        const QByteArray pathBytes = path.toUtf8();
        const QByteArray parent = path.section(QLatin1Char('/'), 0, -2).toUtf8();
        const QByteArray collectionId = path.section(QLatin1Char('/'), -2, -2).toUtf8();
        const QByteArray bytes = DocumentCodec::encode(data);
        sqlite3_bind_text(insert, 1, pathBytes.constData(), static_cast<int>(pathBytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, parent.constData(), static_cast<int>(parent.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, collectionId.constData(), static_cast<int>(collectionId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 4, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec("INSERT INTO changes(parent, path) VALUES('groups', 'groups/g1'); COMMIT;");
    sqlite3_close(db);
}

}  // namespace quorvel::testing
