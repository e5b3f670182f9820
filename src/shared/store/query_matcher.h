#pragma once

#include "shared/store/document_database.h"

namespace quorvel {

// Applies a query's filters, order and limit to documents read in path order, comparing values as the
// document database does: a filter only matches values of its own type class (numbers with numbers,
// strings with strings, ...), and an ordered query leaves out documents lacking the order field.
class QueryMatcher {
  public:
    // Throws StoreError("invalid-argument") for a malformed query.
    explicit QueryMatcher(const QuerySpec& spec);

    bool matches(const ValueMap& data) const;
    // matches() for a document already known to hold the order field.
    bool matchesFilters(const ValueMap& data) const;
    // True when rows can stop as soon as `limit` documents matched (no order asked).
    bool stopsAtLimit(std::size_t matched) const;
    // Orders (when asked) and cuts to the limit documents that all passed matches(), given in path order.
    void finish(std::vector<DocumentSnapshot>& docs) const;

    // The field under a dotted path, or null when any segment is missing.
    static const Value* lookup(const ValueMap& data, const QStringList& segments);

  private:
    struct Filter {
        QStringList segments;
        FieldFilter::Op op;
        Value value;
    };

    const QuerySpec& spec_;
    std::vector<Filter> filters_;
    QStringList orderSegments_;
};

}  // namespace quorvel
