#include "shared/store/value.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

TEST(ValueTest, LenientReadersFallBackOnOtherTypes) {
    Value text("12.5");
    EXPECT_EQ(text.toDouble(7.0), 7.0);
    EXPECT_EQ(text.toInt(3), 3);
    EXPECT_TRUE(text.toList().empty());
    EXPECT_EQ(Value(qint64{4}).toDouble(), 4.0);
    EXPECT_EQ(Value(4.75).toInt(), 4);
    EXPECT_EQ(Value(true).toString(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(Value(std::nan("")).toInt(9), 9);
}

TEST(ValueTest, IntegerAndDoubleKeepTheirKind) {
    EXPECT_TRUE(Value(5).isInteger());
    EXPECT_TRUE(Value(5.0).isDouble());
    EXPECT_TRUE(Value("a").isString());
    EXPECT_TRUE(Value(false).isBool());
    EXPECT_EQ(Value(5), Value(5.0));
}

TEST(ValueTest, CompareFollowsTypeOrderThenContents) {
    struct Case {
        Value a, b;
        int expected;
    } cases[] = {
        {Value(), Value(false), -1},
        {Value(true), Value(0), -1},
        {Value(2), Value(1.5), 1},
        {Value(Timestamp{5}), Value("a"), -1},
        {Value("abc"), Value("abd"), -1},
        {Value("\xEF\xA3\xBF"), Value("\xF0\x9F\x98\x80"), -1},  // U+F8FF before U+1F600 by code point
        {Value(ValueList{1, 2}), Value(ValueList{1}), 1},
        {Value(3), Value(3.0), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareValues(c.a, c.b), c.expected)
            << c.a.debugString().toStdString() << " vs " << c.b.debugString().toStdString();
        EXPECT_EQ(compareValues(c.b, c.a), -c.expected);
    }
}

TEST(ValueTest, MapKeepsInsertionOrderButComparesWithoutIt) {
    ValueMap a{{"b", 1}, {"a", 2}};
    a.insert("c", 3);
    a.insert("b", 4);
    std::vector<QString> expected{"b", "a", "c"};
    EXPECT_EQ(a.keys(), expected);
    EXPECT_EQ(a.value("b"), Value(4));
    ValueMap b{{"c", 3}, {"a", 2}, {"b", 4}};
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.value("missing").isNull());
}

TEST(ValueTest, TimestampKeepsMicrosecondsThroughDateTimeWithinAMillisecond) {
    Timestamp t{1'700'000'000'123'456};
    EXPECT_EQ(Timestamp::fromDateTime(t.toDateTime()).micros, 1'700'000'000'123'000);
    Timestamp before{-1'500};
    EXPECT_EQ(before.toDateTime().toMSecsSinceEpoch(), -2);
}
