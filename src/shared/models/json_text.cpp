/*
 * Turns a ValueMap into compact JSON text and back. Writing appends to one byte array: writeMap
 * and writeValue call each other down through nested maps and lists, and keys and texts both go
 * through writeString. Reading lets QJsonDocument parse the bytes, then fromJsonValue rebuilds the
 * tree as Values. The two directions are not exact inverses: a timestamp comes back as a string,
 * and a non-finite number as an empty Value.
 */
#include "shared/models/json_text.h"

#include "shared/models/field_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace quorvel {

namespace {

// Declared ahead because writeMap calls it and it calls writeMap.
void writeValue(const Value& value, QByteArray& out);

void writeString(const QString& text, QByteArray& out) {
    // QJsonDocument escapes a one-element array correctly; strip its brackets.
    QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text ab the array is ["ab"], six bytes; starting at the second byte and taking two
    // fewer keeps "ab" with its quotes.
    out.append(quoted.constData() + 1, quoted.size() - 2);
}

void writeMap(const ValueMap& map, QByteArray& out) {
    out.append('{');
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out.append(',');
        first = false;
        writeString(key, out);
        out.append(':');
        writeValue(value, out);
    }
    out.append('}');
}

void writeValue(const Value& value, QByteArray& out) {
    switch (value.kind()) {
        case Value::Kind::Bool:
            out.append(value.toBool() ? "true" : "false");
            return;
        case Value::Kind::Integer:
            out.append(QByteArray::number(value.toInt()));
            return;
        case Value::Kind::Double: {
            double d = value.toDouble();
            if (!std::isfinite(d)) {
                out.append("null");
            } else {
                // Seventeen significant digits let every finite double be read back to the same
                // value; 0.1 comes out as 0.10000000000000001.
                out.append(QByteArray::number(d, 'g', 17));
            }
            return;
        }
        case Value::Kind::String:
            writeString(value.toString(), out);
            return;
        case Value::Kind::Timestamp:
            writeString(fields::isoDateTimeText(value.toTimestamp()->toDateTime().toUTC()), out);
            return;
        case Value::Kind::List: {
            out.append('[');
            bool first = true;
            for (const Value& element : value.toList()) {
                if (!first) out.append(',');
                first = false;
                writeValue(element, out);
            }
            out.append(']');
            return;
        }
        case Value::Kind::Map:
            writeMap(value.toMap(), out);
            return;
        default:
            out.append("null");
            return;
    }
}

Value fromJsonValue(const QJsonValue& json) {
    switch (json.type()) {
        case QJsonValue::Bool:
            return Value(json.toBool());
        case QJsonValue::Double: {
            double d = json.toDouble();
            // The bound lies just below 2^53, so a whole number that passes is exact and the cast
            // cannot overflow. 3.0 becomes the integer 3, while 2.5 stays a double.
            if (d == std::trunc(d) && std::fabs(d) < 9.0e15) return Value(static_cast<qint64>(d));
            return Value(d);
        }
        case QJsonValue::String:
            return Value(json.toString());
        case QJsonValue::Array: {
            ValueList list;
            for (const QJsonValue& element : json.toArray()) list.push_back(fromJsonValue(element));
            return Value(std::move(list));
        }
        case QJsonValue::Object: {
            ValueMap map;
            const QJsonObject object = json.toObject();
            // QJsonObject iterates in key order, so the order of the text is not kept:
            // {"b":1,"a":2} fills the map with a, then b.
            for (auto it = object.begin(); it != object.end(); ++it)
                map.insert(it.key(), fromJsonValue(it.value()));
            return Value(std::move(map));
        }
        default:
            return Value();
    }
}

}  // namespace

QByteArray JsonText::write(const ValueMap& map) {
    QByteArray out;
    writeMap(map, out);
    return out;
}

std::optional<ValueMap> JsonText::read(const QByteArray& text) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Valid JSON with an array at the top is turned down here just like malformed text.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return fromJsonValue(QJsonValue(document.object())).toMap();
}

}  // namespace quorvel
