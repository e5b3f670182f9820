/*
 * Checks the tagged JSON form in which document values travel. Values are encoded, in one case
 * sent through real JSON text, and decoded again, and both kind and content must come back.
 * Decoding takes a flag that admits the special values allowed only in writes, such as a server
 * timestamp; without it, and for malformed input, a StoreError is thrown.
 */
#include "shared/store/value_json.h"
#include "shared/store/store_error.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

// Wraps the text in an array because a JSON document from Qt has an array or object at its top,
// while some cases are bare values such as 42.
QJsonValue parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(ValueJsonTest, EveryKindSurvivesTheWireExactly) {
    // The qint64 limits catch integers that pass through a JSON number: a double holds 53
    // significant bits, so the maximum would come back changed.
    const ValueMap data{
        {QStringLiteral("null"), Value()},
        {QStringLiteral("flag"), true},
        {QStringLiteral("big"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("small"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("ratio"), 0.1},
        {QStringLiteral("whole double"), 2.0},
        {QStringLiteral("text"), QStringLiteral("Café ☕")},
        {QStringLiteral("when"), Timestamp::fromMicros(1'700'000'000'123'456)},
        {QStringLiteral("list"),
         ValueList{Value(1), Value(QStringLiteral("a")), Value(ValueMap{{QStringLiteral("x"), 1.5}})}},
        {QStringLiteral("map"), ValueMap{{QStringLiteral("inner"), ValueList{}}}},
    };
    const QByteArray wire = QJsonDocument(ValueJson::encodeMap(data)).toJson(QJsonDocument::Compact);
    const ValueMap back = ValueJson::decodeMap(QJsonDocument::fromJson(wire).object());
    EXPECT_EQ(back, data);
    // Value equality treats 2 and 2.0 as equal, so the comparison above would miss a changed kind.
    EXPECT_TRUE(back.value(QStringLiteral("whole double")).isDouble());
    EXPECT_TRUE(back.value(QStringLiteral("big")).isInteger());
    EXPECT_EQ(back.value(QStringLiteral("big")).toInt(), std::numeric_limits<qint64>::max());
}

TEST(ValueJsonTest, NonFiniteDoublesAndSpecialValues) {
    // NaN differs even from itself, so it needs isnan instead of an equality check.
    EXPECT_TRUE(std::isnan(ValueJson::decode(ValueJson::encode(Value(std::nan("")))).toDouble()));
    EXPECT_EQ(ValueJson::decode(ValueJson::encode(Value(-INFINITY))).toDouble(), -INFINITY);

    const Value union_ =
        ValueJson::decode(ValueJson::encode(Value::arrayUnion({Value(QStringLiteral("u1"))})), true);
    EXPECT_EQ(union_.kind(), Value::Kind::ArrayUnion);
    EXPECT_EQ(union_.specialElements(), (ValueList{Value(QStringLiteral("u1"))}));
    EXPECT_EQ(ValueJson::decode(ValueJson::encode(Value::serverTimestamp()), true).kind(),
              Value::Kind::ServerTimestamp);
    EXPECT_EQ(ValueJson::decode(ValueJson::encode(Value::deleteField()), true).kind(),
              Value::Kind::DeleteField);
    // Outside a write, special values are refused.
    EXPECT_THROW(ValueJson::decode(ValueJson::encode(Value::serverTimestamp())), StoreError);
}

TEST(ValueJsonTest, MalformedValuesAreInvalidArguments) {
    const char* cases[] = {
        "42",                                          // untagged
        "{}",                                          // no type
        "{\"stringValue\":\"a\",\"nullValue\":null}",  // two types
        "{\"integerValue\":\"12x\"}",
        "{\"integerValue\":1.5}",
        "{\"booleanValue\":\"yes\"}",
        "{\"mapValue\":[]}",
        "{\"arrayValue\":[{\"serverTimestamp\":true}]}",  // special inside a list
        "{\"increment\":1}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            // Special values are admitted here, so the timestamp inside a list is refused for its
            // place and not for its kind.
            ValueJson::decode(parse(text), true);
            ADD_FAILURE() << "accepted";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("invalid-argument"));
        }
    }
    // Deep nesting is refused rather than exhausting the stack.
    QByteArray deep;
    // Each round opens two objects, the tag and the map's content, so 100 levels need "}}" 100
    // times to close.
    for (int i = 0; i < 100; ++i) deep += "{\"mapValue\":{\"a\":";
    deep += "{\"nullValue\":null}";
    for (int i = 0; i < 100; ++i) deep += "}}";
    // Shows that the text is valid JSON that Qt itself accepts, so the exception below comes from
    // the decoder.
    ASSERT_TRUE(parse(deep.constData()).isObject());
    EXPECT_THROW(ValueJson::decode(parse(deep.constData())), StoreError);
}

}  // namespace
}  // namespace quorvel
