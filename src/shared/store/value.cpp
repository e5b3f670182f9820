/*
 * Holds a document's field values in memory: a map that keeps insertion order, a tagged value over
 * a variant, and the equality and ordering used on them. A value is read through its kind tag, and
 * since several kinds share one payload type, the tag and not the variant decides what a reader
 * gets. Small maps are scanned; larger ones go through an index that has to change together with
 * the entries. Equality and compareValues are separate rules that both recurse through lists and
 * maps, and they differ for NaN and for the write-only kinds.
 */
#include "shared/store/value.h"

#include <QHash>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime) {
    // Saturate instead of overflowing for date-times beyond what microseconds since 1970 can hold.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    // Clamping comes before the multiplication because signed overflow is undefined. The limit is
    // 9223372036854775 ms, and a thousand times that, 9223372036854775000, still fits a qint64.
    const qint64 millis = std::clamp(dateTime.toMSecsSinceEpoch(), -limit, limit);
    return Timestamp{millis * 1000};
}

QDateTime Timestamp::toDateTime() const {
    // Floor division so that times before the epoch keep their millisecond.
    qint64 millis = micros / 1000;
    // Division truncates towards zero, so a negative remainder means the quotient is one too high:
    // -1500 gives -1 with remainder -500 and becomes -2, while -2000 has no remainder and stays
    // -2.
    if (micros % 1000 < 0) --millis;
    return QDateTime::fromMSecsSinceEpoch(millis);
}

namespace {

// Past this many entries a map keeps a hash index.
constexpr std::size_t kIndexFrom = 16;

}  // namespace

// Each key's insertion number, and the numbers of the entries in order: a key's place is found by a binary
// search, so that a removal renumbers nothing.
struct ValueMap::Index {
    // A number is not a position: once an earlier entry is removed, the two differ for the entries
    // behind it.
    QHash<QString, quint64> numbers;
    // Element i belongs to entries_[i], so both vectors must grow and shrink at the same place. It
    // stays ascending because new numbers are the highest so far and go to the back, which the
    // binary search relies on.
    std::vector<quint64> order;  // ascending, one per entry
    // Never goes back after a removal, so no two keys of a map can share a number.
    quint64 next = 0;
};

// Goes through insert, so a key listed twice keeps its first place and takes the last value.
ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    for (const auto& entry : entries) insert(entry.first, entry.second);
}

// The index holds keys and numbers but no pointers into the entries, so a plain copy of it fits
// the copied entries.
ValueMap::ValueMap(const ValueMap& other) : entries_(other.entries_) {
    if (other.index_) index_.reset(new Index(*other.index_));
}

ValueMap& ValueMap::operator=(const ValueMap& other) {
    if (this != &other) {
        entries_ = other.entries_;
        // When the other map has no index, the old one must go too: it would answer lookups with
        // places of the replaced entries.
        index_.reset(other.index_ ? new Index(*other.index_) : nullptr);
    }
    return *this;
}

// Stands here because Index is complete in this file alone; the header's unique_ptr can then hold
// an incomplete type.
void ValueMap::IndexDeleter::operator()(Index* index) const { delete index; }

qsizetype ValueMap::position(const QString& key) const {
    if (!index_) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == key) return static_cast<qsizetype>(i);
        }
        return -1;
    }
    const auto found = index_->numbers.constFind(key);
    if (found == index_->numbers.cend()) return -1;
    // With numbers 0, 1, 2, 3 and the second entry removed, order is 0, 2, 3; the key numbered 3
    // is then found at place 2, which is its place in the entries.
    const auto at = std::lower_bound(index_->order.begin(), index_->order.end(), *found);
    return at - index_->order.begin();
}

// The key must be absent, which insert and operator[] check first; a second entry for one key
// would break lookups and equality. The returned reference lasts until the entries are next moved
// by growth or a removal.
ValueMap::Entry& ValueMap::append(const QString& key, Value value) {
    entries_.emplace_back(key, std::move(value));
    if (index_) {
        index_->numbers.insert(key, index_->next);
        index_->order.push_back(index_->next++);
    } else if (entries_.size() > kIndexFrom) {
        // Reached at the 17th entry, which is already in the vector, so the loop numbers it along
        // with the others. Later removals keep the index even when the map shrinks below the
        // threshold.
        index_.reset(new Index);
        index_->numbers.reserve(static_cast<qsizetype>(entries_.capacity()));
        index_->order.reserve(entries_.capacity());
        for (const Entry& entry : entries_) {
            index_->numbers.insert(entry.first, index_->next);
            index_->order.push_back(index_->next++);
        }
    }
    return entries_.back();
}

const Value* ValueMap::find(const QString& key) const {
    const qsizetype at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].second;
}

Value* ValueMap::find(const QString& key) {
    const qsizetype at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].second;
}

// An absent key and a stored null look the same here; use find to tell them apart. The reference
// for an absent key is to one shared constant.
const Value& ValueMap::value(const QString& key) const {
    static const Value null;
    const Value* found = find(key);
    return found ? *found : null;
}

void ValueMap::insert(const QString& key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    append(key, std::move(value));
}

// Asking for an absent key adds it with a null value, so use find or value for a mere lookup.
Value& ValueMap::operator[](const QString& key) {
    if (Value* existing = find(key)) return *existing;
    return append(key, Value()).second;
}

bool ValueMap::remove(const QString& key) {
    const qsizetype at = position(key);
    if (at < 0) return false;
    entries_.erase(entries_.begin() + at);
    if (index_) {
        // The place was worked out before the erase. The hash, the order and the entries each lose
        // the same key; the entries behind it move down one place but keep their numbers.
        index_->numbers.remove(key);
        index_->order.erase(index_->order.begin() + at);
    }
    return true;
}

std::vector<QString> ValueMap::keys() const {
    std::vector<QString> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.first);
    return result;
}

// Keys are unique within a map, so equal sizes and finding each key of one side in the other are
// enough. A map holding NaN is unequal even to its own copy.
bool ValueMap::operator==(const ValueMap& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    for (const auto& entry : entries_) {
        const Value* theirs = other.find(entry.first);
        if (!theirs || !(*theirs == entry.second)) return false;
    }
    return true;
}

Value::Value(const QStringList& strings) : kind_(Kind::List) {
    ValueList list;
    list.reserve(strings.size());
    for (const QString& s : strings) list.emplace_back(s);
    data_ = std::move(list);
}

// The kind alone carries the meaning; the payload stays empty, so two of these compare equal.
Value Value::serverTimestamp() {
    Value v;
    v.kind_ = Kind::ServerTimestamp;
    return v;
}

Value Value::arrayUnion(ValueList elements) {
    Value v(std::move(elements));
    // The elements stay in the variant as an ordinary list and just the tag changes. That is why
    // toList gives nothing for this kind and specialElements must be used.
    v.kind_ = Kind::ArrayUnion;
    return v;
}

Value Value::arrayRemove(ValueList elements) {
    Value v(std::move(elements));
    v.kind_ = Kind::ArrayRemove;
    return v;
}

Value Value::deleteField() {
    Value v;
    v.kind_ = Kind::DeleteField;
    return v;
}

bool Value::toBool(bool fallback) const { return kind_ == Kind::Bool ? std::get<bool>(data_) : fallback; }

qint64 Value::toInt(qint64 fallback) const {
    if (kind_ == Kind::Integer) return std::get<qint64>(data_);
    if (kind_ == Kind::Double) {
        double d = std::get<double>(data_);
        // Converting a double outside the qint64 range is undefined, so the bound sits a little
        // below 2^63. 2.9 gives 2 and -2.9 gives -2; NaN, infinities and 1e19 give the fallback.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<qint64>(d);
    }
    return fallback;
}

double Value::toDouble(double fallback) const {
    if (kind_ == Kind::Double) return std::get<double>(data_);
    // Integers beyond 2^53 may be rounded here, which is why the comparisons treat two integers
    // apart.
    if (kind_ == Kind::Integer) return static_cast<double>(std::get<qint64>(data_));
    return fallback;
}

QString Value::toString(const QString& fallback) const& {
    return kind_ == Kind::String ? std::get<QString>(data_) : fallback;
}

QString Value::toString(const QString& fallback) && {
    return kind_ == Kind::String ? std::move(std::get<QString>(data_)) : fallback;
}

std::optional<Timestamp> Value::toTimestamp() const {
    if (kind_ == Kind::Timestamp) return std::get<Timestamp>(data_);
    return std::nullopt;
}

// Goes by the payload and not the kind, so it also reaches the elements of array unions and
// removes.
const ValueList& Value::toListUnchecked() const {
    static const ValueList empty;
    const ValueList* list = std::get_if<ValueList>(&data_);
    return list ? *list : empty;
}

const ValueList& Value::toList() const {
    static const ValueList empty;
    return kind_ == Kind::List ? toListUnchecked() : empty;
}

const ValueMap& Value::toMap() const {
    static const ValueMap empty;
    return kind_ == Kind::Map ? std::get<ValueMap>(data_) : empty;
}

// Elements that are not strings are skipped, so positions may differ from those in the list.
QStringList Value::toStringList() const {
    QStringList result;
    for (const Value& element : toList()) {
        if (element.isString()) result.append(element.toString());
    }
    return result;
}

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        // As doubles, 9007199254740993 and 9007199254740992 would be equal; integer comparison
        // keeps them apart.
        if (kind_ == Kind::Integer && other.kind_ == Kind::Integer) return toInt() == other.toInt();
        return toDouble() == other.toDouble();
    }
    // Must come before the payload comparison: a list and an array union with the same elements
    // hold equal payloads.
    if (kind_ != other.kind_) return false;
    return data_ == other.data_;
}

QString Value::debugString() const {
    switch (kind_) {
        case Kind::Null:
            return QStringLiteral("null");
        case Kind::Bool:
            return toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case Kind::Integer:
            return QString::number(toInt());
        case Kind::Double:
            // Seventeen significant digits tell any two doubles apart, at the price of 0.1 showing
            // as 0.10000000000000001.
            return QString::number(toDouble(), 'g', 17);
        case Kind::String:
            return QLatin1Char('"') + toString() + QLatin1Char('"');
        case Kind::Timestamp:
            return toTimestamp()->toDateTime().toUTC().toString(Qt::ISODateWithMs);
        case Kind::List:
        case Kind::ArrayUnion:
        case Kind::ArrayRemove: {
            QStringList parts;
            for (const Value& element : toListUnchecked()) parts.append(element.debugString());
            QString prefix = kind_ == Kind::ArrayUnion    ? QStringLiteral("arrayUnion")
                             : kind_ == Kind::ArrayRemove ? QStringLiteral("arrayRemove")
                                                          : QString();
            return prefix + QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case Kind::Map: {
            QStringList parts;
            for (const auto& [key, value] : toMap())
                parts.append(key + QStringLiteral(": ") + value.debugString());
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        case Kind::ServerTimestamp:
            return QStringLiteral("serverTimestamp");
        case Kind::DeleteField:
            return QStringLiteral("deleteField");
    }
    return {};
}

namespace {

// Integer and double share a rank so that they meet in compareNumbers. The ranks do not follow the
// enum, where String comes before Timestamp.
int typeOrder(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Null:
            return 0;
        case Value::Kind::Bool:
            return 1;
        case Value::Kind::Integer:
        case Value::Kind::Double:
            return 2;
        case Value::Kind::Timestamp:
            return 3;
        case Value::Kind::String:
            return 4;
        case Value::Kind::List:
            return 5;
        case Value::Kind::Map:
            return 6;
        default:
            return 7;
    }
}

template <typename T>
int threeWay(const T& a, const T& b) {
    // Uses nothing but "less than", so unordered operands would count as equal; NaN has to be
    // dealt with before.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareStrings(const QString& a, const QString& b) {
    // Code point order: UTF-16 order differs from it only for surrogates against U+E000..U+FFFF.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        bool xs = QChar::isSurrogate(x), ys = QChar::isSurrogate(y);
        // U+1F600 starts with the unit D83D, which is below FFFD, yet its code point is above
        // U+FFFD; the surrogate therefore wins.
        if (xs != ys) return xs ? 1 : -1;
        return x < y ? -1 : 1;
    }
    return threeWay(a.size(), b.size());
}

int compareNumbers(const Value& a, const Value& b) {
    if (a.isInteger() && b.isInteger()) return threeWay(a.toInt(), b.toInt());
    double x = a.toDouble(), y = b.toDouble();
    // NaN sorts before every other number, as the database does.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? (std::isnan(y) ? 0 : -1) : 1;
    return threeWay(x, y);
}

}  // namespace

int compareValues(const Value& a, const Value& b) {
    int ta = typeOrder(a.kind()), tb = typeOrder(b.kind());
    if (ta != tb) return ta < tb ? -1 : 1;
    // Equal ranks leave differing kinds just among numbers and among the special kinds, so looking
    // at a alone is enough.
    switch (a.kind()) {
        case Value::Kind::Null:
            return 0;
        case Value::Kind::Bool:
            return threeWay(a.toBool(), b.toBool());
        case Value::Kind::Integer:
        case Value::Kind::Double:
            return compareNumbers(a, b);
        case Value::Kind::Timestamp:
            return threeWay(a.toTimestamp()->micros, b.toTimestamp()->micros);
        case Value::Kind::String:
            return compareStrings(a.toString(), b.toString());
        case Value::Kind::List: {
            const ValueList& x = a.toList();
            const ValueList& y = b.toList();
            for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
                // The first differing element decides, whatever the lengths: [1, 9] comes before
                // [2]. If none differs, the shorter list comes first.
                if (int c = compareValues(x[i], y[i])) return c;
            }
            return threeWay(x.size(), y.size());
        }
        case Value::Kind::Map: {
            // Maps compare by their entries in key order.
            auto sortedKeys = [](const ValueMap& m) {
                std::vector<QString> keys = m.keys();
                std::sort(keys.begin(), keys.end(),
                          [](const QString& l, const QString& r) { return compareStrings(l, r) < 0; });
                return keys;
            };
            const ValueMap& x = a.toMap();
            const ValueMap& y = b.toMap();
            std::vector<QString> kx = sortedKeys(x), ky = sortedKeys(y);
            for (std::size_t i = 0; i < std::min(kx.size(), ky.size()); ++i) {
                // The key is compared before its value: {a: 1, b: 2} comes before {a: 1, c: 0}
                // because b is below c, and the values 2 and 0 are never looked at.
                if (int c = compareStrings(kx[i], ky[i])) return c;
                if (int c = compareValues(x.value(kx[i]), y.value(ky[i]))) return c;
            }
            return threeWay(kx.size(), ky.size());
        }
        default:
            // Special kinds tie with each other here, although operator== tells them apart.
            return 0;
    }
}

}  // namespace quorvel
