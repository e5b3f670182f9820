/*
 * Checks a write and then computes the document it leaves behind, without any storage access or
 * kept state. Validation walks the written values and throws on the first one that may not be
 * stored. Applying relies on that check: it swaps special values for real ones wherever they sit
 * in maps, but copies lists as they are. Sets build the new document by recursing through maps,
 * while updates copy the old document and walk a field path to each leaf; both resolve single
 * values through the same function, which gets the old value so that array changes can build on
 * it.
 */
#include "shared/store/document_mutation.h"

#include <QHash>

#include <unordered_set>

namespace quorvel {

namespace {

[[noreturn]] void invalid(const QString& message) {
    throw StoreError(QStringLiteral("invalid-argument"), message);
}

// Plain values only: lists can hold neither special values nor anything the file cannot keep.
void validatePlain(const Value& value, const QString& where) {
    if (value.isSpecial())
        invalid(QStringLiteral("%1 cannot be used inside a list (%2)").arg(value.debugString(), where));
    // Recursion goes through maps as well, so a special value in a map inside a list, such as [{a:
    // server timestamp}], is refused too.
    if (value.isList()) {
        for (const Value& element : value.toList()) validatePlain(element, where);
    } else if (value.isMap()) {
        for (const auto& [key, element] : value.toMap()) {
            if (key.isEmpty()) invalid(QStringLiteral("Empty field name in %1").arg(where));
            validatePlain(element, where);
        }
    }
}

// A field value: plain, or a special value; maps may hold special values at any depth.
void validateField(const Value& value, const QString& where, bool allowDelete) {
    switch (value.kind()) {
        case Value::Kind::DeleteField:
            if (!allowDelete)
                invalid(QStringLiteral("deleteField is only allowed in set with merge or update (%1)")
                            .arg(where));
            return;
        case Value::Kind::ArrayUnion:
        case Value::Kind::ArrayRemove:
            // The elements end up in the stored list unresolved, so they must be as plain as list
            // elements.
            for (const Value& element : value.specialElements()) validatePlain(element, where);
            return;
        case Value::Kind::Map:
            for (const auto& [key, element] : value.toMap()) {
                if (key.isEmpty()) invalid(QStringLiteral("Empty field name in %1").arg(where));
                // The flag goes down unchanged, so under merge a nested field can be deleted at
                // any depth.
                validateField(element, where, allowDelete);
            }
            return;
        case Value::Kind::List:
            validatePlain(value, where);
            return;
        // Scalars and the server timestamp need no check.
        default:
            return;
    }
}

// A hash that equal values share: numbers hash by their value as doubles, since an integer equals the double
// of the same number.
std::size_t hashOf(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return 0x9E3779B9u;
        case Value::Kind::Bool:
            return value.toBool() ? 1 : 2;
        case Value::Kind::Integer:
        case Value::Kind::Double: {
            // Large integers that round to the same double merely collide here; ValueEqual still
            // tells them apart if they differ.
            const double d = value.toDouble();
            return d == 0 ? 3 : qHash(d);  // -0 equals 0
        }
        case Value::Kind::String:
            return qHash(value.toString());
        case Value::Kind::Timestamp:
            return qHash(value.toTimestamp()->micros) ^ 5;
        case Value::Kind::List: {
            std::size_t hash = 7;
            // Multiplying at each step makes order count: [true, false] gives (7 * 31 + 1) * 31 +
            // 2 = 6760, [false, true] gives 6790.
            for (const Value& element : value.toList()) hash = hash * 31 + hashOf(element);
            return hash;
        }
        case Value::Kind::Map: {
            // Maps equal whatever their key order.
            std::size_t hash = 11;
            for (const auto& [key, element] : value.toMap()) hash += qHash(key) ^ (hashOf(element) * 31);
            return hash;
        }
        default:
            return 13;
    }
}

// Hash and equality both look through the pointer, so the set finds equal values at different
// addresses.
struct ValueHash {
    std::size_t operator()(const Value* value) const { return hashOf(*value); }
};
struct ValueEqual {
    bool operator()(const Value* a, const Value* b) const { return *a == *b; }
};
// Values by pointer: they stay where they are while the set is used.
using ValueSet = std::unordered_set<const Value*, ValueHash, ValueEqual>;

// An absent or non-list field counts as an empty list. Old elements keep their order and their
// duplicates, and new ones go to the end: [1, 1] with [2, 2] gives [1, 1, 2].
Value applyArrayUnion(const Value* existing, const ValueList& elements) {
    ValueList result = existing && existing->isList() ? existing->toList() : ValueList{};
    // Room for every element first, so the pointers in the set stay good.
    result.reserve(result.size() + elements.size());
    ValueSet present(result.size() + elements.size());
    for (const Value& element : result) present.insert(&element);
    for (const Value& element : elements) {
        if (present.count(&element)) continue;
        result.push_back(element);
        // Recording the appended copy stops a repeat within `elements` from being added twice.
        present.insert(&result.back());
    }
    return Value(std::move(result));
}

// Drops every occurrence of a listed value: [1, 2, 1] without [1] gives [2]. An absent or non-list
// field becomes an empty list, so the field exists afterwards.
Value applyArrayRemove(const Value* existing, const ValueList& elements) {
    ValueList result;
    if (existing && existing->isList()) {
        ValueSet removed(elements.size());
        for (const Value& element : elements) removed.insert(&element);
        for (const Value& element : existing->toList()) {
            if (!removed.count(&element)) result.push_back(element);
        }
    }
    return Value(std::move(result));
}

// The stored value for `value` written over `existing` (which may be absent); nullopt deletes the field.
// Maps replace the old value as a whole unless `mergeMaps`.
std::optional<Value> resolve(const Value& value, const Value* existing, Timestamp commitTime, bool mergeMaps);

ValueMap resolveMap(const ValueMap& fields, const ValueMap* existing, Timestamp commitTime, bool mergeMaps) {
    ValueMap result = mergeMaps && existing ? *existing : ValueMap{};
    for (const auto& [key, value] : fields) {
        // Looked up even when maps are replaced, because an array union inside the new map still
        // builds on the old list. It points into `existing`, not `result`, so inserting below
        // cannot disturb it.
        const Value* old = existing ? existing->find(key) : nullptr;
        if (std::optional<Value> resolved = resolve(value, old, commitTime, mergeMaps)) {
            result.insert(key, std::move(*resolved));
        } else {
            // Matters under merge, where `result` began as a copy holding the old field.
            result.remove(key);
        }
    }
    return result;
}

std::optional<Value> resolve(const Value& value, const Value* existing, Timestamp commitTime,
                             bool mergeMaps) {
    switch (value.kind()) {
        case Value::Kind::DeleteField:
            return std::nullopt;
        case Value::Kind::ServerTimestamp:
            // All server timestamps in one write get the same time.
            return Value(commitTime);
        case Value::Kind::ArrayUnion:
            return applyArrayUnion(existing, value.specialElements());
        case Value::Kind::ArrayRemove:
            return applyArrayRemove(existing, value.specialElements());
        case Value::Kind::Map: {
            // An old value that is not a map counts as absent: merging {a: {b: 1}} over {a: 5}
            // gives {a: {b: 1}}.
            const ValueMap* old = existing && existing->isMap() ? &existing->toMap() : nullptr;
            return Value(resolveMap(value.toMap(), old, commitTime, mergeMaps));
        }
        default:
            return value;
    }
}

// Walks every segment but the last, then writes the leaf; `segments` must not be empty. A parent
// that is missing or not a map is replaced by an empty map, so setting a.b to 1 in {a: 5} gives
// {a: {b: 1}}.
void applyUpdateField(ValueMap& document, const QStringList& segments, const Value& value,
                      Timestamp commitTime) {
    ValueMap* map = &document;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        Value* child = map->find(segments[i]);
        if (!child || !child->isMap()) {
            // Like the hosted database: a deleted field under a missing parent changes nothing.
            if (value.kind() == Value::Kind::DeleteField) return;
            map->insert(segments[i], Value(ValueMap{}));
            // Looked up again, since `child` was null or referred to the value just replaced.
            child = map->find(segments[i]);
        }
        map = child->mapPtr();
    }
    const QString& leaf = segments.back();
    // No map merging here: a map written to a named field replaces the old one, and siblings
    // survive only when named by a longer path.
    if (std::optional<Value> resolved = resolve(value, map->find(leaf), commitTime, false)) {
        map->insert(leaf, std::move(*resolved));
    } else {
        map->remove(leaf);
    }
}

}  // namespace

void DocumentMutation::validate(const WriteOperation& write) {
    validateDocumentPath(write.documentPath);
    switch (write.kind) {
        case WriteOperation::Kind::Delete:
            return;
        case WriteOperation::Kind::Set:
        case WriteOperation::Kind::SetMerge: {
            const bool merge = write.kind == WriteOperation::Kind::SetMerge;
            for (const auto& [key, value] : write.data) {
                if (key.isEmpty()) invalid(QStringLiteral("Empty field name in %1").arg(write.documentPath));
                validateField(value, write.documentPath, merge);
            }
            return;
        }
        case WriteOperation::Kind::Update:
            // An empty set is allowed, in contrast, and yields an empty document.
            if (write.data.empty())
                invalid(QStringLiteral("Update of %1 names no fields").arg(write.documentPath));
            for (const auto& [fieldPath, value] : write.data) {
                // Called for its check alone; the segments are split again when the write is
                // applied.
                splitFieldPath(fieldPath);
                // Delete field is only meaningful for the named field itself, not inside a value.
                if (value.isMap()) {
                    validateField(value, write.documentPath, false);
                } else {
                    // Not a map, so the permission reaches just the named field; lists still
                    // refuse special values.
                    validateField(value, write.documentPath, true);
                }
            }
            return;
    }
}

std::optional<ValueMap> DocumentMutation::apply(const WriteOperation& write,
                                                const std::optional<ValueMap>& existing,
                                                Timestamp commitTime) {
    switch (write.kind) {
        case WriteOperation::Kind::Delete:
            return std::nullopt;
        case WriteOperation::Kind::Set:
            // The old document is deliberately not passed: an array union in a plain set starts
            // from an empty list.
            return resolveMap(write.data, nullptr, commitTime, false);
        case WriteOperation::Kind::SetMerge:
            return resolveMap(write.data, existing ? &*existing : nullptr, commitTime, true);
        case WriteOperation::Kind::Update: {
            if (!existing) {
                throw StoreError(QStringLiteral("not-found"),
                                 QStringLiteral("No document to update: %1").arg(write.documentPath));
            }
            // Work happens on a copy, so `existing` stays untouched.
            ValueMap document = *existing;
            for (const auto& [fieldPath, value] : write.data) {
                // Each field sees the changes of those before it, which matters when paths
                // overlap, such as a and a.b.
                applyUpdateField(document, splitFieldPath(fieldPath), value, commitTime);
            }
            return document;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
