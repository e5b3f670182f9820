/*
 * Compares a split result with a list of expected shares and prints the whole share map when a
 * comparison fails.
 */
#pragma once

#include "shared/services/split_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {

struct Share {
    const char* userId;
    double amount;
};

inline std::string describe(const ShareMap& shares) {
    std::string text;
    for (const auto& [userId, amount] : shares)
        text += userId.toStdString() + "=" + std::to_string(amount) + " ";
    return text;
}

// The shares, in order, each within a billionth of the expected amount.
inline void expectShares(const SplitResult& result, const std::vector<Share>& expected) {
    ASSERT_TRUE(result.isValid()) << result.error().value_or("").toStdString();
    // The sizes must match before the loop, or entry could run past the end. The expected shares
    // have to be listed in the map's own order, as they are compared pairwise.
    ASSERT_EQ(result.splits().size(), expected.size()) << describe(result.splits());
    auto entry = result.splits().begin();
    for (const Share& share : expected) {
        EXPECT_EQ(entry->first, share.userId) << describe(result.splits());
        EXPECT_NEAR(entry->second, share.amount, 1e-9) << share.userId << " in " << describe(result.splits());
        ++entry;
    }
}

}  // namespace quorvel
