#pragma once

#include "shared/store/document_database.h"
#include "shared/store/postgres/pg_connection.h"

#include <QByteArray>
#include <QJsonObject>

namespace quorvel {

// Turns a query into one SQL statement on the documents table, with every value, field name and path as a
// parameter. The statement returns (path, body) of the candidate rows; the caller still runs QueryMatcher on
// the decoded documents, so SQL only has to narrow the rows, and must be exact only where it cuts them to a
// limit.
//
// How the order matches the embedded store's (compareValues(), which QueryMatcher and OrderIndex follow):
// - documents hold each value in its tagged form ({"integerValue":"12"}, {"doubleValue":2.5},
//   {"stringValue":"x"}, ...), so a field's type is known in SQL;
// - the order is by type first (null < bool < number < timestamp < string < list < map, the functions
//   quorvel_type_rank() etc. of the schema), then within numbers by value as float8 across integers and
//   doubles with NaN below every other number, timestamps by microseconds, booleans false < true, strings
//   by their UTF-8 bytes (COLLATE "C": code point order, as compareStrings()), ties by path descending;
// - paths are COLLATE "C" as well, so unordered results come in the same code point order;
// - lists and maps are ordered by their elements in compareValues(), which SQL does not repeat: when a
// limited
//   result holds one, the caller reads without the limit and orders in C++;
// - U+0000 stands as U+0001 in the data column (jsonb cannot hold it), so "a\0b" and "a\1b" tie there;
// - integers beyond 2^53 that round to the same double tie in SQL but not in compareValues(): in that rare
//   case a limit may cut between equal float8 keys by path instead.
// Documents lacking the order field are left out, as QueryMatcher does. An ordered query without a limit in
// SQL reads in path order and leaves the ordering to QueryMatcher; one with a limit reads through the order
// index (PgOrderKeys, the same order as bytes) where the field is kept, or orders by the functions above.
class PgQueryTranslator {
  public:
    struct Statement {
        QByteArray sql;
        PgParams params;
        // True when every filter went into SQL exactly, so a limit in SQL cuts correctly.
        bool exact = true;
        bool limitInSql = false;
    };

    // withLimit false: never cut in SQL (the caller's fallback after a cut it cannot trust). orderKept: the
    // query's order field is in the order index (PgOrderKeys), which an ordered, limited read then goes
    // through.
    static Statement translate(const QuerySpec& spec, bool withLimit = true, bool orderKept = false);

    // A document's field map in the tagged JSON form of the data column. Strings holding U+0000, which jsonb
    // cannot store, hold U+0001 there instead; the exact document is in the body column.
    static QByteArray dataJson(const ValueMap& data);
    // A dotted field path as a text[] literal for the #> operator: "a.b" -> {"a","mapValue","b"}.
    static QByteArray jsonPath(const QStringList& segments);
};

}  // namespace quorvel
