#pragma once

#include "shared/store/value.h"

#include <QByteArray>
#include <QStringList>

namespace quorvel {

class PgConnection;

// The index of ordered fields of the PostgreSQL store, as the embedded store keeps one (OrderIndex): once an
// ordered, limited query asks for a (collection id, field) pair, every document of such a collection has a
// row in order_keys with a sort key of that field, written in the same transaction as the document. The query
// then reads the newest keys through an index instead of ordering the whole collection.
//
// A key orders like compareValues(): a type byte, then the number as ordered double bits, the timestamp's
// microseconds, or the whole string in UTF-8 (code point order); lists and maps keep only their type, which
// the store settles by reading without the limit.
class PgOrderKeys {
  public:
    static QByteArray sortKey(const Value& value);
    // Null when the document lacks the field.
    static QByteArray sortKeyOf(const ValueMap& data, const QStringList& fieldSegments);

    // Starts keeping (collectionId, field), filling it from the documents already stored. Runs inside the
    // caller's transaction, which must hold documents in SHARE mode so that no writer misses the new field.
    static void keep(PgConnection& connection, const QString& collectionId, const QString& field);
    // The fields kept for one collection id.
    static QStringList fieldsOf(PgConnection& connection, const QString& collectionId);
    // Brings one document's keys up to date inside the caller's transaction; data null = deleted.
    static void update(PgConnection& connection, const QString& path, const QString& parent,
                       const QStringList& fields, const ValueMap* data);
};

}  // namespace quorvel
