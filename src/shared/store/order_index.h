#pragma once

#include "shared/store/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace quorvel {

class SqliteConnection;

// The store's index of ordered fields: for a (collection id, field) pair once asked for, one row per document
// of such a collection holding a sort key of that field and a copy of the document's bytes, kept in the same
// transaction as every write. An ordered, limited query then reads its rows in key order instead of decoding
// the whole collection. Rows are cleared when a document changes by any other way (see the file's
// triggers); reads then go the long way until mend() has put them right.
//
// A sort key orders like compareValues() but may be coarser: a < b gives key(a) <= key(b), and equal keys
// are settled by comparing the values themselves. Strings are cut to their first bytes, lists and maps keep
// only their type, so a key stays small.
class OrderIndex {
  public:
    static QByteArray sortKey(const Value& value);
    // The key of the field under a dotted path, or a null array when the document lacks it.
    static QByteArray sortKeyOf(const ValueMap& data, const QStringList& fieldSegments);
    // Whether key is sortKey(value), without making the key.
    static bool hasSortKey(const Value& value, QByteArrayView key);

    // True once (collectionId, field) is indexed for every document.
    static bool isKept(SqliteConnection& connection, const QString& collectionId, const QString& field);
    // Starts keeping (collectionId, field), filling it from the documents already stored. Runs inside the
    // caller's write transaction; does nothing when already kept.
    static void keep(SqliteConnection& connection, const QString& collectionId, const QString& field);
    // The fields kept for one collection id.
    static QStringList fieldsOf(SqliteConnection& connection, const QString& collectionId);
    // Gives the rows of one collection (parent) and field that were cleared by a change outside the store
    // their keys and copies again, from the documents as they are now. Runs inside the caller's write
    // transaction.
    static void mend(SqliteConnection& connection, const QString& parent, const QString& field);
    // Brings one document's rows up to date inside the caller's write transaction; data null = deleted,
    // otherwise encoded holds its stored bytes.
    static void update(SqliteConnection& connection, const QString& parent, const QString& id,
                       const QStringList& fields, const ValueMap* data, const QByteArray& encoded);
};

}  // namespace quorvel
