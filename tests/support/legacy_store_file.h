#pragma once

#include "shared/store/document_codec.h"
#include "shared/store/order_index.h"
#include "shared/store/value.h"

#include <QString>

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// Binds bytes to a statement's parameter, as text or as a blob.
inline void bindText(sqlite3_stmt* statement, int index, const QByteArray& bytes) {
    sqlite3_bind_text(statement, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}
inline void bindBlob(sqlite3_stmt* statement, int index, const QByteArray& bytes) {
    sqlite3_bind_blob(statement, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}
// Runs a bound insert and makes the statement ready for the next row.
inline void stepInsert(sqlite3* db, sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(statement);
}

// Writes a database file the way the first release of the store laid it out (schema version 1: documents in
// a rowid table with a unique path and indexes on parent and collection id, plus the change log), holding the
// given documents. Opening it with today's store must migrate it in place.
inline void writeFirstLayoutFile(const QString& file,
                                 const std::vector<std::pair<QString, ValueMap>>& documents) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create file");
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec(
        "PRAGMA journal_mode=WAL;"
        "BEGIN;"
        "CREATE TABLE documents(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent TEXT NOT NULL,"
        "  collection_id TEXT NOT NULL, data BLOB NOT NULL);"
        "CREATE INDEX documents_by_parent ON documents(parent, path);"
        "CREATE INDEX documents_by_collection ON documents(collection_id, path);"
        "CREATE TABLE changes(seq INTEGER PRIMARY KEY, parent TEXT NOT NULL, path TEXT NOT NULL);"
        "PRAGMA user_version=1;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO documents(path, parent, collection_id, data) VALUES(?1, ?2, ?3, ?4)",
                       -1, &insert, nullptr);
    for (const auto& [path, data] : documents) {
        const QByteArray pathBytes = path.toUtf8();
        const QByteArray parent = path.section(QLatin1Char('/'), 0, -2).toUtf8();
        const QByteArray collectionId = path.section(QLatin1Char('/'), -2, -2).toUtf8();
        const QByteArray bytes = DocumentCodec::encode(data);
        bindText(insert, 1, pathBytes);
        bindText(insert, 2, parent);
        bindText(insert, 3, collectionId);
        bindBlob(insert, 4, bytes);
        stepInsert(db, insert);
    }
    sqlite3_finalize(insert);
    exec("INSERT INTO changes(parent, path) VALUES('groups', 'groups/g1'); COMMIT;");
    sqlite3_close(db);
}

// Writes a file in the second layout (schema version 2: documents clustered by parent and id, and an order
// index holding only keys), with the given documents and with `field` of every `collectionId` collection
// kept in the index.
inline void writeSecondLayoutFile(const QString& file,
                                  const std::vector<std::pair<QString, ValueMap>>& documents,
                                  const QString& collectionId, const QString& field) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create file");
    auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec(
        "PRAGMA journal_mode=WAL;"
        "BEGIN;"
        "CREATE TABLE documents(parent TEXT NOT NULL, id TEXT NOT NULL, collection_id TEXT NOT NULL,"
        "  data BLOB NOT NULL, path TEXT GENERATED ALWAYS AS (parent || '/' || id) VIRTUAL,"
        "  PRIMARY KEY(parent, id)) WITHOUT ROWID;"
        "CREATE INDEX documents_by_collection ON documents(collection_id, parent);"
        "CREATE TABLE changes(seq INTEGER PRIMARY KEY, parent TEXT NOT NULL, path TEXT NOT NULL);"
        "CREATE TABLE order_fields(collection_id TEXT NOT NULL, field TEXT NOT NULL,"
        "  PRIMARY KEY(collection_id, field)) WITHOUT ROWID;"
        "CREATE TABLE order_keys(parent TEXT NOT NULL, field TEXT NOT NULL, id TEXT NOT NULL, key BLOB NOT "
        "NULL,"
        "  PRIMARY KEY(parent, field, id)) WITHOUT ROWID;"
        "CREATE INDEX order_keys_by_key ON order_keys(parent, field, key);"
        "PRAGMA user_version=2;");
    exec("INSERT INTO order_fields VALUES('" + collectionId.toStdString() + "', '" + field.toStdString() +
         "')");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO documents(parent, id, collection_id, data) VALUES(?1, ?2, ?3, ?4)",
                       -1, &insert, nullptr);
    sqlite3_stmt* key = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO order_keys(parent, field, id, key) VALUES(?1, ?2, ?3, ?4)", -1, &key,
                       nullptr);
    for (const auto& [path, data] : documents) {
        const QByteArray parent = path.section(QLatin1Char('/'), 0, -2).toUtf8();
        const QByteArray id = path.section(QLatin1Char('/'), -1).toUtf8();
        const QString collection = path.section(QLatin1Char('/'), -2, -2);
        const QByteArray bytes = DocumentCodec::encode(data);
        bindText(insert, 1, parent);
        bindText(insert, 2, id);
        bindText(insert, 3, collection.toUtf8());
        bindBlob(insert, 4, bytes);
        stepInsert(db, insert);
        if (collection != collectionId || !data.contains(field)) continue;
        bindText(key, 1, parent);
        bindText(key, 2, field.toUtf8());
        bindText(key, 3, id);
        bindBlob(key, 4, OrderIndex::sortKey(data.value(field)));
        stepInsert(db, key);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(key);
    exec("COMMIT;");
    sqlite3_close(db);
}

}  // namespace quorvel::testing
