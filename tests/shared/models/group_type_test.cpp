/*
 * Ties each group type to its stored name, its label and its place in values(), and checks that
 * names outside that list read as other.
 */
#include "shared/models/group_type.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(GroupTypeTest, NamesAndLabelsRoundTrip) {
    struct Case {
        GroupType type;
        const char* name;
        const char* label;
    } cases[] = {
        {GroupType::home, "home", "Home"},       {GroupType::college, "college", "College"},
        {GroupType::trip, "trip", "Trip"},       {GroupType::meal, "meal", "Meal"},
        {GroupType::couple, "couple", "Couple"}, {GroupType::other, "other", "Other"},
    };
    // The loop indexes values() by position, so the sizes must agree before it starts.
    ASSERT_EQ(GroupTypeX::values().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(GroupTypeX::values()[i], c.type);
        EXPECT_EQ(GroupTypeX::name(c.type), QString::fromUtf8(c.name));
        EXPECT_EQ(GroupTypeX::label(c.type), QString::fromUtf8(c.label));
        EXPECT_EQ(GroupTypeX::fromFirestore(QString::fromUtf8(c.name)), c.type);
    }
}

TEST(GroupTypeTest, UnknownNamesReadAsOther) {
    // Matching is exact: the label "Home", other capitals and the leading space in " trip" all
    // miss.
    for (const char* stored : {"", "Home", "HOME", "house", "holiday", " trip"}) {
        EXPECT_EQ(GroupTypeX::fromFirestore(QString::fromUtf8(stored)), GroupType::other) << stored;
    }
}
