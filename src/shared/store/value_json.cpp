/*
 * Translates values to JSON and back, each value being an object whose single key names its type.
 * Encoding and decoding both recurse through lists and maps, and decoding counts the depth on the
 * way down. Input that does not fit ends in a thrown StoreError, so a caller gets a whole value or
 * none. The write-only kinds are read where the caller allows them, and never inside a list.
 */
#include "shared/store/value_json.h"

#include "shared/store/store_error.h"

#include <QJsonArray>

#include <cmath>

namespace quorvel {

namespace {

// A document's top-level fields are at depth 1 here.
constexpr int kMaxDepth = kMaxValueDepth + 1;

// Never returns, so the decoders may end with a call to it instead of a return value.
[[noreturn]] void malformed(const QString& why) {
    throw StoreError(QStringLiteral("invalid-argument"), QStringLiteral("Malformed value: ") + why);
}

QJsonArray encodeList(const ValueList& list) {
    QJsonArray array;
    for (const Value& element : list) array.append(ValueJson::encode(element));
    return array;
}

// JSON has no numbers for NaN and the infinities, so they travel as strings that decodeDouble
// matches exactly.
QJsonValue encodeDouble(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return d;
}

qint64 decodeInteger(const QJsonValue& json) {
    if (json.isString()) {
        bool ok = false;
        // The conversion fails for text that is no number and for numbers outside the qint64
        // range; both then reach the error at the end.
        const qint64 number = json.toString().toLongLong(&ok);
        if (ok) return number;
    } else if (json.isDouble()) {
        const double d = json.toDouble();
        // Plain JSON numbers are accepted as well, if whole and below 2^53, where a double still
        // holds each integer exactly: 3.0 gives 3, while 1.5 is refused.
        if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) return static_cast<qint64>(d);
    }
    malformed(QStringLiteral("not an integer"));
}

double decodeDouble(const QJsonValue& json) {
    if (json.isDouble()) return json.toDouble();
    // Anything but a string yields an empty text here, which matches none of the names and is
    // refused. A number written as a string, such as "1.5", is refused too.
    const QString text = json.toString();
    if (text == QLatin1String("NaN")) return std::nan("");
    if (text == QLatin1String("Infinity")) return INFINITY;
    if (text == QLatin1String("-Infinity")) return -INFINITY;
    malformed(QStringLiteral("not a double"));
}

Value decodeAt(const QJsonValue& json, bool allowSpecial, int depth);

ValueList decodeList(const QJsonValue& json, bool allowSpecial, int depth) {
    if (!json.isArray()) malformed(QStringLiteral("not a list"));
    ValueList list;
    const QJsonArray array = json.toArray();
    list.reserve(array.size());
    // Special values never stand inside a list.
    for (const QJsonValue& element : array) list.push_back(decodeAt(element, false, depth + 1));
    Q_UNUSED(allowSpecial);
    return list;
}

ValueMap decodeMapAt(const QJsonObject& object, bool allowSpecial, int depth) {
    // A document's map enters at 0 and its fields are read at 1, so the deepest value accepted is
    // at 64, which is 63 levels below the top-level fields.
    if (depth > kMaxDepth) malformed(QStringLiteral("nested too deeply"));
    ValueMap map;
    map.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), decodeAt(it.value(), allowSpecial, depth + 1));
    return map;
}

Value decodeAt(const QJsonValue& json, bool allowSpecial, int depth) {
    if (depth > kMaxDepth) malformed(QStringLiteral("nested too deeply"));
    if (!json.isObject()) malformed(QStringLiteral("a value must be an object with one type key"));
    const QJsonObject object = json.toObject();
    // An empty object names no type and one with two keys is ambiguous, so both are refused.
    if (object.size() != 1) malformed(QStringLiteral("a value must be an object with one type key"));
    const QString type = object.begin().key();
    const QJsonValue inner = object.begin().value();
    // What stands beside this key is not looked at; the same goes for serverTimestamp and
    // deleteField below.
    if (type == QLatin1String("nullValue")) return Value();
    if (type == QLatin1String("booleanValue")) {
        if (!inner.isBool()) malformed(QStringLiteral("not a bool"));
        return Value(inner.toBool());
    }
    if (type == QLatin1String("integerValue")) return Value(decodeInteger(inner));
    if (type == QLatin1String("doubleValue")) return Value(decodeDouble(inner));
    if (type == QLatin1String("stringValue")) {
        if (!inner.isString()) malformed(QStringLiteral("not a string"));
        return Value(inner.toString());
    }
    // Microseconds since the epoch, read under the same rules as an integer, so both the string
    // and the plain number form work.
    if (type == QLatin1String("timestampValue")) return Value(Timestamp::fromMicros(decodeInteger(inner)));
    if (type == QLatin1String("arrayValue")) return Value(decodeList(inner, allowSpecial, depth));
    if (type == QLatin1String("mapValue")) {
        if (!inner.isObject()) malformed(QStringLiteral("not a map"));
        // The depth is passed on unchanged because decodeMapAt adds one for the fields. The
        // permission is passed on too, so a field of a nested map may hold a special value, unless
        // a list lies in between.
        return Value(decodeMapAt(inner.toObject(), allowSpecial, depth));
    }
    // Without the permission these names fall through to the unknown type error, so stored data
    // cannot carry a write instruction.
    if (allowSpecial) {
        if (type == QLatin1String("serverTimestamp")) return Value::serverTimestamp();
        if (type == QLatin1String("deleteField")) return Value::deleteField();
        if (type == QLatin1String("arrayUnion")) return Value::arrayUnion(decodeList(inner, false, depth));
        if (type == QLatin1String("arrayRemove")) return Value::arrayRemove(decodeList(inner, false, depth));
    }
    malformed(QStringLiteral("unknown type \"%1\"").arg(type));
}

}  // namespace

QJsonValue ValueJson::encode(const Value& value) {
    const auto tagged = [](const char* type, QJsonValue inner) {
        return QJsonObject{{QLatin1String(type), std::move(inner)}};
    };
    switch (value.kind()) {
        case Value::Kind::Null:
            return tagged("nullValue", QJsonValue());
        case Value::Kind::Bool:
            return tagged("booleanValue", value.toBool());
        case Value::Kind::Integer:
            // Written as a string because many JSON readers keep numbers as doubles, which would
            // turn 9007199254740993 into 9007199254740992.
            return tagged("integerValue", QString::number(value.toInt()));
        case Value::Kind::Double:
            return tagged("doubleValue", encodeDouble(value.toDouble()));
        case Value::Kind::String:
            return tagged("stringValue", value.toString());
        case Value::Kind::Timestamp:
            return tagged("timestampValue", QString::number(value.toTimestamp()->micros));
        case Value::Kind::List:
            return tagged("arrayValue", encodeList(value.toList()));
        case Value::Kind::Map:
            return tagged("mapValue", encodeMap(value.toMap()));
        case Value::Kind::ServerTimestamp:
            return tagged("serverTimestamp", true);
        case Value::Kind::ArrayUnion:
            // toList would be empty for this kind and the elements would be lost without an error.
            return tagged("arrayUnion", encodeList(value.specialElements()));
        case Value::Kind::ArrayRemove:
            return tagged("arrayRemove", encodeList(value.specialElements()));
        case Value::Kind::DeleteField:
            return tagged("deleteField", true);
    }
    return tagged("nullValue", QJsonValue());
}

QJsonObject ValueJson::encodeMap(const ValueMap& map) {
    QJsonObject object;
    for (const auto& [key, value] : map) object.insert(key, encode(value));
    return object;
}

// A value decoded on its own starts at depth 0, one less than a document's field, so it may nest
// one level deeper than the same value read through decodeMap.
Value ValueJson::decode(const QJsonValue& json, bool allowSpecial) { return decodeAt(json, allowSpecial, 0); }

// Takes the bare field map, without a mapValue wrapper around it, as encodeMap writes it.
ValueMap ValueJson::decodeMap(const QJsonObject& json, bool allowSpecial) {
    return decodeMapAt(json, allowSpecial, 0);
}

}  // namespace quorvel
