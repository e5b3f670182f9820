/*
 * Decides which documents belong to a query's result and in what order, working on values already
 * in memory. The constructor checks the query and splits its dotted field paths once; matches()
 * then tests one document at a time, and stopsAtLimit() tells the reading loop when further rows
 * cannot matter. Once the rows are collected, finish() sorts and cuts them.
 */
#include "shared/store/query_matcher.h"

#include <algorithm>

namespace quorvel {

namespace {

// Integers and doubles count as one class, so a filter on 3 can match a stored 3.0. Any other pair
// must be of the same kind, which keeps a range filter on a number from letting strings through.
bool sameTypeClass(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return true;
    return a.kind() == b.kind();
}

bool filterMatches(const Value& field, FieldFilter::Op op, const Value& wanted) {
    switch (op) {
        case FieldFilter::Op::Equal:
            return sameTypeClass(field, wanted) && compareValues(field, wanted) == 0;
        case FieldFilter::Op::ArrayContains: {
            if (!field.isList()) return false;
            const ValueList& list = field.toList();
            return std::any_of(list.begin(), list.end(), [&](const Value& element) {
                return sameTypeClass(element, wanted) && compareValues(element, wanted) == 0;
            });
        }
        // Together with LessThan this gives a half-open range: with >= 10 and < 20, a field of 10
        // passes and 20 does not.
        case FieldFilter::Op::GreaterOrEqual:
            return sameTypeClass(field, wanted) && compareValues(field, wanted) >= 0;
        case FieldFilter::Op::LessThan:
            return sameTypeClass(field, wanted) && compareValues(field, wanted) < 0;
    }
    return false;
}

}  // namespace

// Keeps a reference to `spec`, not a copy, and reads the limit from it later, so the spec must
// outlive the matcher.
QueryMatcher::QueryMatcher(const QuerySpec& spec) : spec_(spec) {
    if (spec.collectionGroup) {
        if (spec.collectionPath.isEmpty() || spec.collectionPath.contains(QLatin1Char('/'))) {
            throw StoreError(QStringLiteral("invalid-argument"),
                             QStringLiteral("Invalid collection id \"%1\"").arg(spec.collectionPath));
        }
    } else {
        validateCollectionPath(spec.collectionPath);
    }
    // A positive limit is what lets stopsAtLimit() and finish() cast it to an unsigned size
    // without wrapping.
    if (spec.limit && *spec.limit <= 0) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A query limit must be positive"));
    }
    for (const FieldFilter& filter : spec.filters) {
        if (filter.value.isSpecial()) {
            throw StoreError(QStringLiteral("invalid-argument"),
                             QStringLiteral("%1 cannot be used in a query").arg(filter.value.debugString()));
        }
        filters_.push_back({splitFieldPath(filter.field), filter.op, filter.value});
    }
    if (spec.orderByDescending) orderSegments_ = splitFieldPath(*spec.orderByDescending);
}

// For "a.b", {a: {b: 1}} gives the 1, while {a: 5} gives null because 5 is no map to descend into.
// The result points into `data` and is valid only as long as that is.
const Value* QueryMatcher::lookup(const ValueMap& data, const QStringList& segments) {
    const ValueMap* map = &data;
    const Value* current = nullptr;
    for (const QString& segment : segments) {
        if (!map) return nullptr;
        current = map->find(segment);
        if (!current) return nullptr;
        map = current->isMap() ? &current->toMap() : nullptr;
    }
    return current;
}

bool QueryMatcher::matches(const ValueMap& data) const {
    return matchesFilters(data) && (orderSegments_.isEmpty() || lookup(data, orderSegments_) != nullptr);
}

bool QueryMatcher::matchesFilters(const ValueMap& data) const {
    for (const Filter& filter : filters_) {
        const Value* field = lookup(data, filter.segments);
        if (!field || !filterMatches(*field, filter.op, filter.value)) return false;
    }
    return true;
}

// With an order asked, the last row read may sort first, so reading has to go on to the end.
bool QueryMatcher::stopsAtLimit(std::size_t matched) const {
    return orderSegments_.isEmpty() && spec_.limit && matched >= static_cast<std::size_t>(*spec_.limit);
}

// Documents at paths a, b, c with order values 5, 7, 5 come out as b, c, a; a limit of 2 then
// keeps b and c.
void QueryMatcher::finish(std::vector<DocumentSnapshot>& docs) const {
    if (!orderSegments_.isEmpty()) {
        std::vector<std::pair<const Value*, std::size_t>> keys;
        keys.reserve(docs.size());
        for (std::size_t i = 0; i < docs.size(); ++i)
            keys.emplace_back(lookup(docs[i].data(), orderSegments_), i);
        // Descending by the field, ties by path descending as well; docs arrive in ascending path order.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            // Dereferenced unchecked: every document must hold the order field, as matches()
            // ensures.
            const int c = compareValues(*a.first, *b.first);
            return c != 0 ? c > 0 : a.second > b.second;
        });
        std::vector<DocumentSnapshot> ordered;
        ordered.reserve(docs.size());
        for (const auto& key : keys) ordered.push_back(std::move(docs[key.second]));
        docs = std::move(ordered);
    }
    if (spec_.limit && docs.size() > static_cast<std::size_t>(*spec_.limit)) {
        docs.resize(static_cast<std::size_t>(*spec_.limit));
    }
}

}  // namespace quorvel
