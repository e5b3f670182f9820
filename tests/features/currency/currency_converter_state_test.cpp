/*
 * Checks the converter's state by itself, without widgets, threads or network; the tests play the
 * part of the look-up by handing in its result. After open(), or setFrom() and setTo(),
 * startLookup() gives a number for the running look-up, and takeLookup() must be called with that
 * number and either a rate or nothing. The panel follows from this: waiting, then result or
 * manual. Manual rates and overrides are tried on a look-up that has ended.
 */
#include "features/currency/currency_converter_state.h"

#include "support/case_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

using Panel = CurrencyConverterState::Panel;

// A fixed moment lets the rate's date be compared exactly, and UTC keeps it independent of the
// machine's time zone.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);

BestRate liveRate(double rate) { return BestRate{RateQuality::live, rate, kNow}; }

// A converter opened on GBP → EUR with the given saved rates, its first look-up running.
CurrencyConverterState openedOnPoundsToEuros(const QMap<QString, double>& saved, std::uint64_t* lookup) {
    CurrencyConverterState state;
    state.open(QStringLiteral("GBP"), saved, {QStringLiteral("GBP"), QStringLiteral("EUR")});
    const std::optional<std::uint64_t> generation = state.startLookup(kNow);
    EXPECT_TRUE(generation.has_value());
    // If no look-up was started, the EXPECT above reports it but the code runs on, so the empty
    // optional is turned into zero and not dereferenced.
    if (lookup) *lookup = generation.value_or(0);
    return state;
}

// Empty texts for lastFrom and lastTo mean that no such code was saved; from and to are the
// expected pair.
struct OpeningCase {
    const char* name;
    const char* home;
    const char* lastFrom;
    const char* lastTo;
    const char* from;
    const char* to;
};

// gtest finds this overload through the namespace of its argument and uses it to print the
// parameter. Without it, the output would show the raw bytes of the struct.
void PrintTo(const OpeningCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class CurrencyConverterOpeningTest : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(CurrencyConverterOpeningTest, OpensOnTheLastPairElseTheHomeCurrency) {
    const OpeningCase& c = GetParam();
    CurrencyConverterState state;
    state.open(QString::fromLatin1(c.home), {},
               {QString::fromLatin1(c.lastFrom), QString::fromLatin1(c.lastTo)});
    EXPECT_EQ(state.from(), QString::fromLatin1(c.from));
    EXPECT_EQ(state.to(), QString::fromLatin1(c.to));
}

// The last row shows that a missing target is filled with the home currency when that differs from
// the source: EUR with home GBP opens as EUR to GBP. Where home would meet itself, USD takes the
// target side, or EUR for a dollar home.
INSTANTIATE_TEST_SUITE_P(Pairs, CurrencyConverterOpeningTest,
                         ::testing::Values(OpeningCase{"last pair", "GBP", "JPY", "CHF", "JPY", "CHF"},
                                           OpeningCase{"no last pair", "GBP", "", "", "GBP", "USD"},
                                           OpeningCase{"dollar home", "USD", "", "", "USD", "EUR"},
                                           OpeningCase{"only a last source", "GBP", "EUR", "", "EUR",
                                                       "GBP"}));

// startLookup() settles an equal pair itself: it sets a rate of one dated with the time it was
// given and returns no number, so there is nothing to hand to takeLookup().
TEST(CurrencyConverterStateTest, OneCodeTwiceNeedsNoLookUp) {
    CurrencyConverterState state;
    state.setFrom(QStringLiteral("EUR"));
    state.setTo(QStringLiteral("EUR"));
    EXPECT_FALSE(state.startLookup(kNow).has_value());
    EXPECT_EQ(state.rate(), std::optional<double>(1.0));
    EXPECT_EQ(state.rateDate(), std::optional<QDateTime>(kNow));
    EXPECT_EQ(state.qualityText(), QStringLiteral("Live rate"));
    EXPECT_EQ(state.panel(), Panel::result);
}

TEST(CurrencyConverterStateTest, AFoundRateIsShownWithItsQuality) {
    std::uint64_t lookup = 0;
    CurrencyConverterState state = openedOnPoundsToEuros({}, &lookup);
    EXPECT_EQ(state.panel(), Panel::waiting);
    // A stale rate leads to the result panel as a live one does; the quality changes only the text
    // beside it.
    ASSERT_TRUE(state.takeLookup(lookup, BestRate{RateQuality::stale, 1.17, kNow}));
    EXPECT_EQ(state.panel(), Panel::result);
    EXPECT_EQ(state.rate(), std::optional<double>(1.17));
    EXPECT_EQ(state.qualityText(), QStringLiteral("Offline — last known rate"));
}

// Starting the second look-up makes the first number outdated. The 1.17 was asked for EUR, and if
// it were accepted it would stand as the rate for USD, so takeLookup() returns false and the panel
// keeps waiting.
TEST(CurrencyConverterStateTest, AnOlderLookUpFinishingLateChangesNothing) {
    std::uint64_t first = 0;
    CurrencyConverterState state = openedOnPoundsToEuros({}, &first);
    state.setTo(QStringLiteral("USD"));
    const std::optional<std::uint64_t> second = state.startLookup(kNow);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(state.takeLookup(first, liveRate(1.17)));
    EXPECT_FALSE(state.rate().has_value());
    EXPECT_EQ(state.panel(), Panel::waiting);
    EXPECT_TRUE(state.takeLookup(*second, liveRate(1.27)));
    EXPECT_EQ(state.rate(), std::optional<double>(1.27));
}

TEST(CurrencyConverterStateTest, NoRateOffersTheSavedOneForThePair) {
    std::uint64_t lookup = 0;
    // Saved in the same direction as the pair, so 1.2 is offered as it stands.
    CurrencyConverterState state = openedOnPoundsToEuros({{QStringLiteral("GBP_EUR"), 1.2}}, &lookup);
    ASSERT_TRUE(state.takeLookup(lookup, std::nullopt));
    EXPECT_EQ(state.panel(), Panel::manual);
    EXPECT_TRUE(state.fetchFailed());
    EXPECT_EQ(state.offeredRate(), std::optional<double>(1.2));
    EXPECT_EQ(state.manualNote(), QStringLiteral("Last used: 1 GBP = EUR 1.200000"));
}

// The offer is 1 / 0.8 = 1.25, while the note quotes the 0.8 it was derived from. savedRate()
// stays empty, because it speaks only of a rate saved for this direction.
TEST(CurrencyConverterStateTest, NoRateOffersOneDerivedFromTheReversePair) {
    std::uint64_t lookup = 0;
    CurrencyConverterState state = openedOnPoundsToEuros({{QStringLiteral("EUR_GBP"), 0.8}}, &lookup);
    ASSERT_TRUE(state.takeLookup(lookup, std::nullopt));
    ASSERT_TRUE(state.offeredRate().has_value());
    EXPECT_DOUBLE_EQ(*state.offeredRate(), 1.25);
    EXPECT_FALSE(state.savedRate().has_value());
    EXPECT_EQ(state.manualNote(), QStringLiteral("Calculated from saved rate: 1 EUR = £0.800000"));
}

TEST(CurrencyConverterStateTest, NoRateAndNothingSavedOffersAnEmptyField) {
    std::uint64_t lookup = 0;
    CurrencyConverterState state = openedOnPoundsToEuros({}, &lookup);
    ASSERT_TRUE(state.takeLookup(lookup, std::nullopt));
    // Having nothing to offer is an empty optional and not a zero, which would otherwise appear in
    // the field as a rate.
    EXPECT_FALSE(state.offeredRate().has_value());
    EXPECT_TRUE(state.manualNote().isEmpty());
}

struct TypedRateCase {
    const char* text;
    bool taken;
};

void PrintTo(const TypedRateCase& c, std::ostream* out) { *out << testing::caseText(c.text); }

class CurrencyConverterManualRateTest : public ::testing::TestWithParam<TypedRateCase> {};

TEST_P(CurrencyConverterManualRateTest, OnlyAPositiveRateIsTaken) {
    std::uint64_t lookup = 0;
    CurrencyConverterState state = openedOnPoundsToEuros({}, &lookup);
    ASSERT_TRUE(state.takeLookup(lookup, std::nullopt));
    // The return value is the message for the user; an empty optional means that the rate was
    // taken.
    const std::optional<QString> refused = state.useManualRate(QString::fromUtf8(GetParam().text));
    if (GetParam().taken) {
        EXPECT_FALSE(refused.has_value());
        EXPECT_EQ(state.panel(), Panel::result);
        EXPECT_EQ(state.qualityText(), QStringLiteral("Manual rate"));
        EXPECT_TRUE(state.manualRates().contains(QStringLiteral("GBP_EUR")));
        // A look-up that was still running no longer replaces it.
        EXPECT_FALSE(state.takeLookup(lookup, liveRate(9.0)));
    } else {
        EXPECT_EQ(refused, std::optional<QString>(QStringLiteral("Please enter a valid positive rate.")));
        EXPECT_EQ(state.panel(), Panel::manual);
        // A refused text must not reach the saved rates, where it would be offered again later.
        EXPECT_TRUE(state.manualRates().isEmpty());
    }
}

// A decimal comma is read like a point. The text -1 is a number but not positive and abc is no
// number, yet both get the same message.
INSTANTIATE_TEST_SUITE_P(Texts, CurrencyConverterManualRateTest,
                         ::testing::Values(TypedRateCase{"1.18", true}, TypedRateCase{"1,18", true},
                                           TypedRateCase{"0", false}, TypedRateCase{"-1", false},
                                           TypedRateCase{"", false}, TypedRateCase{"abc", false}));

// The saved rate goes before the one in use: with 1.3 saved and 1.17 live the offer is 1.3, and
// with nothing saved it is 1.17.
TEST(CurrencyConverterStateTest, ADifferentRateIsOfferedTheSavedOneElseTheOneInUse) {
    std::uint64_t lookup = 0;
    CurrencyConverterState state = openedOnPoundsToEuros({}, &lookup);
    ASSERT_TRUE(state.takeLookup(lookup, liveRate(1.17)));
    state.requestOverride();
    EXPECT_EQ(state.panel(), Panel::manual);
    EXPECT_EQ(state.offeredRate(), std::optional<double>(1.17));
    // The live rate was kept during the override, so cancelling returns to it without another
    // look-up.
    state.cancelOverride();
    EXPECT_EQ(state.panel(), Panel::result);

    std::uint64_t again = 0;
    state = openedOnPoundsToEuros({{QStringLiteral("GBP_EUR"), 1.3}}, &again);
    ASSERT_TRUE(state.takeLookup(again, liveRate(1.17)));
    state.requestOverride();
    EXPECT_EQ(state.offeredRate(), std::optional<double>(1.3));
}

}  // namespace
}  // namespace quorvel
