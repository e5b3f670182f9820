#pragma once

#include "shared/store/document_database.h"

#include <optional>

namespace quorvel {

class QueryMatcher;
class SqliteConnection;

// Reads documents and queries from the documents table of one connection.
class DocumentRows {
  public:
    // The stored fields of a document, nullopt when absent; StoreError("data-loss") when they cannot be
    // decoded.
    static std::optional<ValueMap> load(SqliteConnection& connection, const QString& path);
    static DocumentSnapshot readDocument(SqliteConnection& connection, const QString& path);
    // A document that cannot be decoded is left out of the result (and logged), so the others still read.
    // orderKept: the caller knows the query's order is in the order index, which spares looking it up.
    // needsMending, when given, is set when the order index had rows cleared by a change outside the store
    // (the query was then read the long way); OrderIndex::mend() puts them right.
    static QuerySnapshot readQuery(SqliteConnection& connection, const QuerySpec& spec,
                                   bool orderKept = false, bool* needsMending = nullptr);
    // The same with the query's matcher already made (and the query so checked) by the caller.
    static QuerySnapshot readQuery(SqliteConnection& connection, const QuerySpec& spec,
                                   const QueryMatcher& matcher, bool orderKept, bool* needsMending = nullptr);
};

}  // namespace quorvel
