/*
 * Pins the names and labels of the split modes, and their order in kAllSplitModes, against one
 * table, and checks that names read back to their modes.
 */
#include "shared/models/split_mode.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(SplitModeTest, NamesAndLabelsInOrder) {
    struct Case {
        SplitMode mode;
        const char* name;
        const char* label;
    } cases[] = {
        {SplitMode::equal, "equal", "Equal"},
        {SplitMode::equalExceptPayer, "equalExceptPayer", "Equal except payer"},
        {SplitMode::customAmount, "customAmount", "Custom amounts"},
        {SplitMode::percentage, "percentage", "Percentages"},
    };
    // The loop indexes both arrays with the same i, so a differing length has to stop the test
    // here.
    ASSERT_EQ(kAllSplitModes.size(), std::size(cases));
    for (std::size_t i = 0; i < kAllSplitModes.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kAllSplitModes[i], c.mode);
        EXPECT_EQ(splitModeName(c.mode), QString(c.name));
        EXPECT_EQ(splitModeLabel(c.mode), QString(c.label));
        EXPECT_EQ(splitModeFromName(c.name), c.mode);
    }
}

TEST(SplitModeTest, OtherTextsMeanNoDefault) {
    // The match is exact: "Equal" is a label, not a name, so it gives no mode.
    for (const char* text : {"", "Equal", "custom", "percentages", "none"}) {
        EXPECT_FALSE(splitModeFromName(text).has_value()) << text;
    }
}
