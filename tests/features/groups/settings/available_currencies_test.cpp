/*
 * Passes enabled codes and custom currencies to availableCurrencies and compares what comes back.
 * The first test compares codes alone through codes(); the second looks at symbol and name,
 * because its two entries share one code.
 */
#include "features/groups/settings/available_currencies.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

QStringList codes(const std::vector<Currency>& currencies) {
    QStringList result;
    for (const Currency& c : currencies) result << c.code;
    return result;
}

TEST(AvailableCurrenciesTest, KeepsTheEnabledCodesInListOrderWithCustomCurrenciesLast) {
    // XBT is custom but not enabled, so its absence below shows that custom currencies are
    // filtered by the enabled codes too.
    const std::vector<Currency> custom{{"XBT", "₿", "Bitcoin", {}}, {"KES", "KSh", "Kenyan Shilling", {}}};
    // The order of the enabled codes does not matter; the list's order does.
    EXPECT_EQ(codes(availableCurrencies({"KES", "USD", "GBP"}, custom)), QStringList({"GBP", "USD", "KES"}));
    // "NOPE" matches no currency and is dropped, leaving one entry rather than a placeholder.
    EXPECT_EQ(codes(availableCurrencies({"GBP", "NOPE"}, {})), QStringList{"GBP"});
    EXPECT_TRUE(availableCurrencies({}, custom).empty());
}

TEST(AvailableCurrenciesTest, ACustomCurrencyRepeatingABuiltInCodeShowsTwice) {
    const std::vector<Currency> custom{{"EUR", "EUR", "My euro", {}}};
    const std::vector<Currency> available = availableCurrencies({"EUR"}, custom);
    ASSERT_EQ(available.size(), 2u);
    EXPECT_EQ(available[0].symbol, QStringLiteral("€"));
    EXPECT_EQ(available[1].name, QStringLiteral("My euro"));
}

}  // namespace
}  // namespace quorvel
