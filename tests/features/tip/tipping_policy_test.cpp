/*
 * Checks the tipping tables and the lookups built on them: table sizes and region order, the
 * percentage and label derived from a policy, name, alias and currency lookups, and the rate text
 * for a service. Tests that need a whole policy fetch it through policyOf, so a country missing
 * from the table shows up as a failure naming it. The expected values are literals, so a change to
 * the tested rows of the tables has to be made here as well. The tests change no shared state and
 * can run in any order.
 */
#include "features/tip/tipping_policy.h"

#include <QSet>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A miss is recorded as a non-fatal failure and answered with a default policy, so the caller's
// remaining checks still run instead of reading an empty optional.
TipPolicy policyOf(const char* country) {
    const std::optional<TipPolicy> policy = findPolicyByName(QString::fromUtf8(country));
    EXPECT_TRUE(policy.has_value()) << country;
    return policy.value_or(TipPolicy{});
}

TEST(TippingPolicyTest, TablesHoldEveryCountryInRegionOrder) {
    // Fatal checks, because front() and back() below need tables that are not empty.
    ASSERT_EQ(kTippingPolicies.size(), 153u);
    ASSERT_EQ(kPolicyCurrencies.size(), 153u);
    ASSERT_EQ(kTipCountries.size(), 225u);
    EXPECT_EQ(kTippingPolicies.front().country, QStringLiteral("Algeria"));
    EXPECT_EQ(kTippingPolicies.back().region, QStringLiteral("Oceania"));
    EXPECT_EQ(kTipCountries.front(), (TipCountry{QStringLiteral("Afghanistan"), QStringLiteral("AF")}));
    EXPECT_EQ(kTipCountries.back(), (TipCountry{QStringLiteral("Palestine"), QStringLiteral("PS")}));

    // Regions come in blocks: Africa 53, Asia 48, Europe 31, Americas 15, Oceania 6.
    QStringList blocks;
    // Runs parallel to blocks: sizes[i] counts the rows of blocks[i].
    QList<int> sizes;
    QSet<QString> names;
    for (const TipPolicy& policy : kTippingPolicies) {
        // Only the previous row's region is compared, so a region split in two is listed twice: an
        // Africa row between two Asia rows would give Africa, Asia, Africa, Asia and fail the
        // comparison below.
        if (blocks.isEmpty() || blocks.back() != policy.region) {
            blocks.append(policy.region);
            sizes.append(0);
        }
        // The first row has always opened a block by now, so back() has an element.
        ++sizes.back();
        names.insert(policy.country);
        // The currency table is keyed by the policy's exact spelling; renaming a country in one
        // table alone fails here.
        EXPECT_TRUE(currencyCodeForCountry(policy.country).has_value()) << policy.country.toStdString();
    }
    EXPECT_EQ(blocks, (QStringList{"Africa", "Asia", "Europe", "Americas", "Oceania"}));
    EXPECT_EQ(sizes, (QList<int>{53, 48, 31, 15, 6}));
    // The blocks add up to 53 + 48 + 31 + 15 + 6 = 153 rows, and the set drops repeats, so 153
    // names means no country appears twice.
    EXPECT_EQ(names.size(), 153);
    EXPECT_EQ(kCountryByIso2().size(), 225);
}

struct PercentCase {
    const char* country;
    // Empty means no percentage is suggested, which is different from 0, shown as "No tip".
    std::optional<double> percent;
    std::optional<const char*> label;
};

TEST(TippingPolicyTest, SuggestedPercentagesAndLabels) {
    const PercentCase cases[] = {
        {"United States", 18, "18%"},
        {"Canada", 15, "15%"},
        {"Mexico", 10, "10%"},
        {"Bahamas", 15, "15%"},
        {"Hong Kong", 10, "10%"},
        {"Benin", 5, "5%"},
        {"Libya", 5, "5%"},
        {"Japan", 0, "No tip"},
        {"Singapore", 0, "No tip"},
        {"Denmark", 0, "No tip"},
        {"Malaysia", std::nullopt, std::nullopt},
        {"France", std::nullopt, std::nullopt},
        {"Australia", std::nullopt, std::nullopt},
    };
    for (const PercentCase& c : cases) {
        SCOPED_TRACE(c.country);
        const TipPolicy policy = policyOf(c.country);
        // Optionals are compared whole: Malaysia's empty value would not equal Japan's 0.
        EXPECT_EQ(policy.suggestedTipPercent(), c.percent);
        EXPECT_EQ(policy.suggestedTipLabel(),
                  c.label ? std::optional<QString>(QString::fromUtf8(*c.label)) : std::nullopt);
    }
    // Built by hand to test a fraction without depending on a table row: 12.5 must keep its
    // decimal in the label.
    const TipPolicy halves{QStringLiteral("Europe"), QStringLiteral("Nowhere"), TippingCustom::optional,
                           QStringLiteral("12.5%")};
    EXPECT_EQ(halves.suggestedTipLabel(), QStringLiteral("12.5%"));
}

TEST(TippingPolicyTest, NamesAliasesAndCurrencies) {
    // The lookup ignores case and surrounding spaces, and the policy it returns carries the
    // table's own spelling.
    EXPECT_EQ(policyOf("  united kingdom ").country, QStringLiteral("United Kingdom"));
    EXPECT_EQ(policyOf("Czechia").country, QStringLiteral("Czech Republic"));
    EXPECT_EQ(policyOf("Cote d'Ivoire").country, QStringLiteral("Ivory Coast"));
    EXPECT_EQ(policyOf("Democratic Republic of the Congo").country, QStringLiteral("Congo (DRC)"));
    EXPECT_EQ(policyOf("Sao Tome and Principe").country, QString::fromUtf8("São Tomé & Príncipe"));
    EXPECT_FALSE(findPolicyByName(QStringLiteral("Andorra")).has_value());
    EXPECT_FALSE(findPolicyByName(QStringLiteral("Atlantis")).has_value());

    // Unlike findPolicyByName, the currency lookup wants the table's exact spelling: an alias or
    // another letter case finds nothing. A name typed by a user therefore has to be resolved to
    // policy.country first.
    EXPECT_EQ(currencyCodeForCountry(QStringLiteral("Ivory Coast")), QStringLiteral("XOF"));
    EXPECT_EQ(currencyCodeForCountry(QStringLiteral("United States")), QStringLiteral("USD"));
    EXPECT_FALSE(currencyCodeForCountry(QString::fromUtf8("Côte d'Ivoire")).has_value());
    EXPECT_FALSE(currencyCodeForCountry(QStringLiteral("united states")).has_value());

    EXPECT_EQ(kCountryByIso2().value(QStringLiteral("DE")).name, QStringLiteral("Germany"));
    EXPECT_EQ(kCountryByIso2().value(QStringLiteral("XK")).name, QStringLiteral("Kosovo"));
    EXPECT_FALSE(kCountryByIso2().contains(QStringLiteral("DD")));
}

TEST(TippingPolicyTest, ServiceRates) {
    const TipPolicy japan = policyOf("Japan");
    for (ServiceType service : kAllServiceTypes)
        EXPECT_EQ(japan.serviceRate(service), QStringLiteral("Not customary"));
    const TipPolicy italy = policyOf("Italy");
    EXPECT_EQ(italy.serviceRate(ServiceType::restaurant), QStringLiteral("Round up"));
    const TipPolicy us = policyOf("United States");
    // The range is written with an en dash, so a plain hyphen would not match. Its lower end, 18,
    // is the percentage suggested for the same country above.
    EXPECT_EQ(us.serviceRate(ServiceType::restaurant), QString::fromUtf8("18–25%"));
    EXPECT_EQ(us.serviceRate(ServiceType::bar), QStringLiteral("Round up / small amount"));
    EXPECT_EQ(us.serviceRate(ServiceType::taxi), QStringLiteral("Round up"));
    EXPECT_EQ(us.serviceRate(ServiceType::hairdresser), QString::fromUtf8("5–10% where customary"));
    EXPECT_EQ(us.serviceRate(ServiceType::delivery), QStringLiteral("Optional small tip"));
    EXPECT_EQ(tippingCustomLabel(us.custom), QStringLiteral("Expected"));
}

}  // namespace
}  // namespace quorvel
