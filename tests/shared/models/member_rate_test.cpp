/*
 * Checks the conversion of a member's rate from and to its stored map, along with its badge and
 * the names of its types. Reading is strict: a map without a known type and a numeric value throws
 * MemberRateError, while the overflow fields may be missing. The user id is not part of the map
 * and is passed in separately.
 */
#include "shared/models/member_rate.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(MemberRateTest, ReadsEveryFieldOfABudgetCap) {
    // The value is stored as an integer and must come back as a double, 250 as 250.0.
    const ValueMap map{
        {"type", "budgetCap"}, {"value", 250}, {"overflowMode", "specific"}, {"overflowUid", "bob"}};
    const MemberRate rate = MemberRate::fromMap("alice", map);
    EXPECT_EQ(rate.userId, "alice");
    EXPECT_EQ(rate.type, MemberRateType::budgetCap);
    EXPECT_DOUBLE_EQ(rate.value, 250.0);
    EXPECT_EQ(rate.overflowMode, "specific");
    EXPECT_EQ(rate.overflowUid, std::optional<QString>("bob"));
}

TEST(MemberRateTest, OverflowModeDefaultsToEqual) {
    const MemberRate rate =
        MemberRate::fromMap("a", ValueMap{{"type", "weightedParticipant"}, {"value", 150.5}});
    EXPECT_EQ(rate.type, MemberRateType::weightedParticipant);
    EXPECT_DOUBLE_EQ(rate.value, 150.5);
    EXPECT_EQ(rate.overflowMode, "equal");
    EXPECT_FALSE(rate.overflowUid.has_value());
}

TEST(MemberRateTest, UnreadableMapsRaise) {
    const ValueMap cases[] = {
        ValueMap{{"type", "fixedAmount"}, {"value", 10}},  // unknown type
        ValueMap{{"value", 10}},                           // no type
        ValueMap{{"type", 3}, {"value", 10}},              // type not a name
        ValueMap{{"type", "budgetCap"}},                   // no value
        ValueMap{{"type", "budgetCap"}, {"value", "10"}},  // value not a number
    };
    for (const ValueMap& map : cases) {
        EXPECT_THROW(MemberRate::fromMap("a", map), MemberRateError)
            << map.value("type").debugString().toStdString();
    }
}

TEST(MemberRateTest, ToMapWritesOverflowOnlyForBudgetCaps) {
    // The overflow fields are filled on purpose: a weighted rate must still write type and value
    // alone.
    MemberRate weighted{"a", MemberRateType::weightedParticipant, 50.0, "specific", QString("b")};
    EXPECT_EQ(weighted.toMap(), (ValueMap{{"type", "weightedParticipant"}, {"value", 50.0}}));

    MemberRate cap{"a", MemberRateType::budgetCap, 100.0, "equal", std::nullopt};
    // With no overflow user the overflowUid key is left out altogether, while the mode is written
    // even when it is the default.
    EXPECT_EQ(cap.toMap(), (ValueMap{{"type", "budgetCap"}, {"value", 100.0}, {"overflowMode", "equal"}}));

    cap.overflowMode = "specific";
    cap.overflowUid = "b";
    const ValueMap written = cap.toMap();
    EXPECT_EQ(written.value("overflowUid").toString(), "b");
    // The map holds no user, so "a" has to be given again for the two rates to be equal.
    EXPECT_EQ(MemberRate::fromMap("a", written), cap);
}

TEST(MemberRateTest, BadgeText) {
    // Percentages are shown as whole numbers, so 49.5 gives 50% and 33.4 gives 33%. A budget cap
    // shows no value at all.
    struct Case {
        MemberRateType type;
        double value;
        const char* badge;
    } cases[] = {
        {MemberRateType::budgetCap, 120.0, "Budget cap"},
        {MemberRateType::weightedParticipant, 150.0, "150% weighted"},
        {MemberRateType::weightedParticipant, 49.5, "50% weighted"},
        {MemberRateType::percentageOfShare, 50.0, "50% share"},
        {MemberRateType::percentageOfShare, 33.4, "33% share"},
    };
    for (const Case& c : cases) {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((MemberRate{"a", c.type, c.value, "equal", std::nullopt}.badge()), QString(c.badge))
            << c.value;
    }
}

TEST(MemberRateTest, TypeNamesRoundTrip) {
    for (auto type : {MemberRateType::percentageOfShare, MemberRateType::weightedParticipant,
                      MemberRateType::budgetCap}) {
        // The lookup gives an optional, so a name that is not recognised fails this comparison
        // too.
        EXPECT_EQ(memberRateTypeFromName(memberRateTypeName(type)), type);
    }
    // Names are case-sensitive: the stored form is budgetCap.
    EXPECT_FALSE(memberRateTypeFromName("BudgetCap").has_value());
}
