/*
 * Pins down the values that documents are made of: readers that return a fallback instead of
 * failing, an order across types, timestamps in microseconds and a map that remembers insertion
 * order. The large-map test runs the same changes on a map and on a plain list of pairs, then
 * compares the two at several sizes.
 */
#include "shared/store/value.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

TEST(ValueTest, LenientReadersFallBackOnOtherTypes) {
    // Text is not parsed as a number, even when it looks like one, so both numeric readers return
    // their fallbacks.
    Value text("12.5");
    EXPECT_EQ(text.toDouble(7.0), 7.0);
    EXPECT_EQ(text.toInt(3), 3);
    EXPECT_TRUE(text.toList().empty());
    EXPECT_EQ(Value(qint64{4}).toDouble(), 4.0);
    // The fraction is cut off, not rounded: 4.75 gives 4. NaN has no integer form, so it takes the
    // fallback below.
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
    // The pair of special characters tells code point order from UTF-16 order. The second one is
    // stored as surrogates starting at D83D, which is below F8FF, so comparing code units would
    // reverse the result.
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
        // Swapping the operands must flip the sign, which sorting relies on; equal values stay at
        // 0 both ways.
        EXPECT_EQ(compareValues(c.b, c.a), -c.expected);
    }
}

TEST(ValueTest, MapKeepsInsertionOrderButComparesWithoutIt) {
    ValueMap a{{"b", 1}, {"a", 2}};
    a.insert("c", 3);
    // Inserting an existing key replaces its value in place, so "b" stays first with the value 4.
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
    // A QDateTime holds whole milliseconds, so the last 456 microseconds are dropped.
    EXPECT_EQ(Timestamp::fromDateTime(t.toDateTime()).micros, 1'700'000'000'123'000);
    Timestamp before{-1'500};
    // Times before the epoch round down as well: -1.5 ms becomes -2, where plain integer division
    // would give -1.
    EXPECT_EQ(before.toDateTime().toMSecsSinceEpoch(), -2);
}

// Past a few keys a map is searched by its hash index: finds, replacements and removals must still give the
// answers and the order a plain list of entries gives, whatever the size and wherever the removals fall.
class LargeValueMapTest : public ::testing::TestWithParam<int> {};

TEST_P(LargeValueMapTest, BehavesLikeAnOrderedListOfEntries) {
    const int size = GetParam();
    quorvel::ValueMap map;
    std::vector<std::pair<QString, qint64>> expected;
    for (int i = 0; i < size; ++i) {
        map.insert(QStringLiteral("k%1").arg(i), i);
        expected.emplace_back(QStringLiteral("k%1").arg(i), i);
    }
    // Every third key removed, every fifth replaced, one removed key back at the end.
    for (int i = 0; i < size; i += 3) {
        EXPECT_TRUE(map.remove(QStringLiteral("k%1").arg(i)));
        EXPECT_FALSE(map.remove(QStringLiteral("k%1").arg(i)));
    }
    std::erase_if(expected, [](const auto& entry) { return entry.first.mid(1).toInt() % 3 == 0; });
    for (auto& [key, value] : expected) {
        if (key.mid(1).toInt() % 5 == 0) {
            map.insert(key, -value);
            value = -value;
        }
    }
    // A removed key that is inserted again counts as new and goes to the end, not back to its old
    // place.
    map.insert(QStringLiteral("k0"), 100);
    expected.emplace_back(QStringLiteral("k0"), 100);
    // The index operator creates a missing key, also at the end.
    map[QStringLiteral("new")] = 7;
    expected.emplace_back(QStringLiteral("new"), 7);

    ASSERT_EQ(map.size(), expected.size());
    std::size_t at = 0;
    for (const auto& [key, value] : map) {
        ASSERT_LT(at, expected.size());
        EXPECT_EQ(key, expected[at].first);
        EXPECT_EQ(value.toInt(), expected[at].second);
        ++at;
    }
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(map.find(key)) << key.toStdString();
        EXPECT_EQ(map.find(key)->toInt(), value);
    }
    // Even the smallest size has a k3 to remove, so this holds for every parameter.
    EXPECT_FALSE(map.contains(QStringLiteral("k3")));
    // A copy searches and changes on its own.
    quorvel::ValueMap copy = map;
    copy.remove(QStringLiteral("new"));
    EXPECT_TRUE(map.contains(QStringLiteral("new")));
    EXPECT_FALSE(copy.contains(QStringLiteral("new")));
    EXPECT_EQ(copy.value(QStringLiteral("k0")).toInt(), 100);
}

INSTANTIATE_TEST_SUITE_P(, LargeValueMapTest, ::testing::Values(5, 16, 17, 40, 5000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Keys" + std::to_string(info.param);
                         });
