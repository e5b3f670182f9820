/*
 * Keeps a row in order_keys for each ordered field a document has, whose byte key PostgreSQL can
 * sort through an index. keep() registers a field in order_fields and fills in the keys of stored
 * documents; from then on a writer asks fieldsOf() for the fields and passes them to update().
 * Both paths build keys through sortKeyOf(), so old and new rows sort alike. The methods hold no
 * state and open no transaction of their own.
 */
#include "shared/store/postgres/pg_order_keys.h"

#include "shared/store/document_codec.h"
#include "shared/store/document_database.h"
#include "shared/store/order_index.h"
#include "shared/store/postgres/pg_connection.h"
#include "shared/store/query_matcher.h"

#include <QDebug>

namespace quorvel {

namespace {

// The hex text form of bytea: the bytes 01 ff become \x01ff.
QByteArray hexBytea(const QByteArray& bytes) { return QByteArrayLiteral("\\x") + bytes.toHex(); }

}  // namespace

QByteArray PgOrderKeys::sortKey(const Value& value) {
    if (!value.isString()) return OrderIndex::sortKey(value);
    // The whole string, so that keys never tie where values differ and a limit in SQL cuts exactly.
    const QByteArray start = OrderIndex::sortKey(Value(QString()));
    return start + value.toString().toUtf8();
}

QByteArray PgOrderKeys::sortKeyOf(const ValueMap& data, const QStringList& fieldSegments) {
    const Value* field = QueryMatcher::lookup(data, fieldSegments);
    return field ? sortKey(*field) : QByteArray();
}

QStringList PgOrderKeys::fieldsOf(PgConnection& connection, const QString& collectionId) {
    PgResult result =
        connection.exec("SELECT field FROM order_fields WHERE collection_id = $1", {collectionId.toUtf8()});
    QStringList fields;
    for (int row = 0; row < result.rows(); ++row) fields.append(result.text(row, 0));
    return fields;
}

void PgOrderKeys::keep(PgConnection& connection, const QString& collectionId, const QString& field) {
    const QStringList segments = splitFieldPath(field);
    // The insert doubles as the test for first use: the caller whose row goes in does the filling,
    // in the same transaction, so a listed field has its keys too.
    PgResult added = connection.exec(
        "INSERT INTO order_fields(collection_id, field) VALUES($1, $2) ON CONFLICT DO NOTHING",
        {collectionId.toUtf8(), field.toUtf8()});
    if (added.affectedRows() == 0) return;  // kept already
    PgResult rows =
        connection.exec("SELECT path, parent, body FROM documents WHERE collection_id = $1 AND NOT deleted",
                        {collectionId.toUtf8()}, true);
    for (int row = 0; row < rows.rows(); ++row) {
        ValueMap data;
        try {
            if (rows.isNull(row, 2)) continue;
            qsizetype size = 0;
            const char* bytes = rows.bytes(row, 2, size);
            data = DocumentCodec::decode(bytes, size);
        } catch (const StoreError& error) {
            // A damaged document has no key; its own reads report it.
            qWarning().noquote() << "PostgresDocumentStore: not indexing" << rows.text(row, 0)
                                 << error.message();
            continue;
        }
        const QByteArray key = sortKeyOf(data, segments);
        if (key.isNull()) continue;
        // No conflict clause is needed: update() writes keys just for fields listed in
        // order_fields, and this one was not listed before.
        connection.exec(
            "INSERT INTO order_keys(path, field, parent, key) VALUES($1, $2, $3, $4::bytea)",
            {rows.text(row, 0).toUtf8(), field.toUtf8(), rows.text(row, 1).toUtf8(), hexBytea(key)});
    }
}

void PgOrderKeys::update(PgConnection& connection, const QString& path, const QString& parent,
                         const QStringList& fields, const ValueMap* data) {
    for (const QString& field : fields) {
        // A deleted document and one that lost the field both end in a null key, which removes the
        // row; without that, the index would still lead to a document that has nothing to order
        // by.
        const QByteArray key = data ? sortKeyOf(*data, splitFieldPath(field)) : QByteArray();
        if (key.isNull()) {
            connection.exec("DELETE FROM order_keys WHERE path = $1 AND field = $2",
                            {path.toUtf8(), field.toUtf8()});
        } else {
            connection.exec(
                "INSERT INTO order_keys(path, field, parent, key) VALUES($1, $2, $3, $4::bytea) "
                "ON CONFLICT(path, field) DO UPDATE SET key = excluded.key",
                {path.toUtf8(), field.toUtf8(), parent.toUtf8(), hexBytea(key)});
        }
    }
}

}  // namespace quorvel
