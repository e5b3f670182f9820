#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

// A point in time with microsecond precision, counted from the Unix epoch in UTC.
struct Timestamp {
    qint64 micros = 0;

    static Timestamp fromDateTime(const QDateTime& dateTime);
    static Timestamp fromMicros(qint64 micros) { return Timestamp{micros}; }
    // Local date-time (milliseconds are the finest QDateTime keeps; use micros for the rest).
    QDateTime toDateTime() const;
    auto operator<=>(const Timestamp&) const = default;
};

class Value;

using ValueList = std::vector<Value>;

// Lists and maps nest at most this deep below a document's top-level fields (which are at depth 0), in the
// file and on the wire alike: the wire's reader, in every program that ever spoke to a server, stops there.
constexpr int kMaxValueDepth = 63;

// A document's field map. Keeps the order in which keys were first inserted, so that a writer's key order
// survives a round trip. Small maps (what documents hold) are searched in order; a large one keeps a hash
// index beside them, so that building, searching and changing it never costs a pass per key. Reading a map
// changes nothing in it, so several threads may read one map.
class ValueMap {
  public:
    using Entry = std::pair<QString, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);
    ValueMap(const ValueMap& other);
    ValueMap(ValueMap&& other) noexcept = default;
    ValueMap& operator=(const ValueMap& other);
    ValueMap& operator=(ValueMap&& other) noexcept = default;

    bool contains(const QString& key) const { return find(key) != nullptr; }
    const Value* find(const QString& key) const;
    Value* find(const QString& key);
    // The value under key, or null when absent.
    const Value& value(const QString& key) const;
    // Inserts or replaces; a new key goes to the end.
    void insert(const QString& key, Value value);
    Value& operator[](const QString& key);
    bool remove(const QString& key);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void reserve(std::size_t count) { entries_.reserve(count); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    std::vector<QString> keys() const;

    // Equal when both hold the same keys with equal values, whatever their order.
    bool operator==(const ValueMap& other) const;

  private:
    struct Index;
    // Where the key's entry is, -1 when absent.
    qsizetype position(const QString& key) const;
    Entry& append(const QString& key, Value value);

    std::vector<Entry> entries_;
    struct IndexDeleter {
        void operator()(Index* index) const;
    };
    std::unique_ptr<Index, IndexDeleter> index_;  // only for maps past a few entries
};

// One field value of a document: null, bool, 64-bit integer, double, string, timestamp, list or map, plus
// the write-only special values (server timestamp, array union, array remove, delete field).
class Value {
  public:
    enum class Kind : std::uint8_t {
        Null,
        Bool,
        Integer,
        Double,
        String,
        Timestamp,
        List,
        Map,
        ServerTimestamp,
        ArrayUnion,
        ArrayRemove,
        DeleteField,
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : kind_(Kind::Bool), data_(b) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) Value(T i)
        : kind_(Kind::Integer), data_(static_cast<qint64>(i)) {}
    Value(double d) : kind_(Kind::Double), data_(d) {}
    Value(const QString& s) : kind_(Kind::String), data_(s) {}
    Value(QString&& s) : kind_(Kind::String), data_(std::move(s)) {}
    Value(const char* s) : kind_(Kind::String), data_(QString::fromUtf8(s)) {}
    Value(Timestamp t) : kind_(Kind::Timestamp), data_(t) {}
    Value(const QDateTime& dateTime) : Value(Timestamp::fromDateTime(dateTime)) {}
    Value(ValueList list) : kind_(Kind::List), data_(std::move(list)) {}
    Value(ValueMap map) : kind_(Kind::Map), data_(std::move(map)) {}
    Value(const QStringList& strings);

    static Value serverTimestamp();
    static Value arrayUnion(ValueList elements);
    static Value arrayRemove(ValueList elements);
    static Value deleteField();

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isInteger() const { return kind_ == Kind::Integer; }
    bool isDouble() const { return kind_ == Kind::Double; }
    bool isNumber() const { return kind_ == Kind::Integer || kind_ == Kind::Double; }
    bool isString() const { return kind_ == Kind::String; }
    bool isTimestamp() const { return kind_ == Kind::Timestamp; }
    bool isList() const { return kind_ == Kind::List; }
    bool isMap() const { return kind_ == Kind::Map; }
    // Server timestamp, array union, array remove or delete field: only meaningful in a write.
    bool isSpecial() const { return kind_ >= Kind::ServerTimestamp; }

    // Lenient readers: the stored value when it has the asked type, otherwise the fallback.
    bool toBool(bool fallback = false) const;
    qint64 toInt(qint64 fallback = 0) const;       // integers, and doubles truncated
    double toDouble(double fallback = 0.0) const;  // integers and doubles
    QString toString(const QString& fallback = {}) const&;
    QString toString(const QString& fallback = {}) &&;  // moves the text out
    std::optional<Timestamp> toTimestamp() const;
    const ValueList& toList() const;   // empty when not a list
    const ValueMap& toMap() const;     // empty when not a map
    QStringList toStringList() const;  // the string elements of a list
    // Elements of array union / array remove.
    const ValueList& specialElements() const { return toListUnchecked(); }

    ValueList* listPtr() { return std::get_if<ValueList>(&data_); }
    ValueMap* mapPtr() { return std::get_if<ValueMap>(&data_); }

    // Same kind and equal contents; integers and doubles of the same number are equal, as the database
    // compares them.
    bool operator==(const Value& other) const;

    // A short readable form for messages and debugging.
    QString debugString() const;

  private:
    const ValueList& toListUnchecked() const;

    Kind kind_ = Kind::Null;
    std::variant<std::monostate, bool, qint64, double, QString, Timestamp, ValueList, ValueMap> data_;
};

// Ordering of values as the document database orders them in queries: null < bool < number < timestamp
// < string < list < map; numbers compare by value across integer and double, strings by code point.
int compareValues(const Value& a, const Value& b);

}  // namespace quorvel
