/*
 * Pins down the currency catalogue, the text form of exchange rates, the picker's search and the
 * stored form of a currency. Two sources stand behind the lookups: a short built-in list whose
 * entries carry aliases for searching, and a larger reference table without them. Custom
 * currencies are plain values that callers add to the list themselves. Much of the data is checked
 * literally, so a change to a list's size, order or names has to be made here as well.
 */
#include "shared/models/currency.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quorvel;

namespace {

// Reads the literal as UTF-8, which symbols such as £ or zł need; read as Latin-1 they would turn
// into several wrong characters.
QString q(const char* text) { return QString::fromUtf8(text); }

// The name becomes part of the GoogleTest test name, so it must be unique and use only letters,
// digits and underscores.
struct RateTextCase {
    const char* name;
    double rate;
    const char* text;
};

void PrintTo(const RateTextCase& c, std::ostream* out) { *out << c.name; }

class FormatRateTest : public ::testing::TestWithParam<RateTextCase> {};

TEST_P(FormatRateTest, FourDecimalsOrFourSignificantFiguresWhereTheyWouldReadZero) {
    EXPECT_EQ(formatRate(GetParam().rate), QLatin1String(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FormatRateTest,
    ::testing::Values(RateTextCase{"Ordinary", 0.8, "0.8000"}, RateTextCase{"Yen", 1.0 / 193.47, "0.0052"},
                      RateTextCase{"JustAboveZeroAtFourDecimals", 0.00005, "0.0001"},
                      RateTextCase{"Rupiah", 1.0 / 20543.87, "0.00004868"},
                      RateTextCase{"SmallerStill", 1.234567e-7, "0.0000001235"},
                      RateTextCase{"Large", 20543.87, "20543.8700"}, RateTextCase{"Zero", 0.0, "0.0000"}),
    [](const ::testing::TestParamInfo<RateTextCase>& info) { return std::string(info.param.name); });

}  // namespace

TEST(CurrencyCatalogueTest, BuiltInListIsThirtyThreeUniqueCodesInPickerOrder) {
    const auto& builtIn = builtInCurrencies();
    ASSERT_EQ(builtIn.size(), 33u);
    EXPECT_EQ(builtIn.front().code, q("GBP"));
    EXPECT_EQ(builtIn[1].code, q("EUR"));
    EXPECT_EQ(builtIn[2].code, q("USD"));
    EXPECT_EQ(builtIn.back().code, q("TRY"));
    // A set drops duplicates, so 33 entries in it at the end mean that all 33 codes differ.
    QSet<QString> codes;
    for (const Currency& currency : builtIn) {
        codes.insert(currency.code);
        EXPECT_FALSE(currency.aliases.isEmpty()) << currency.code.toStdString();
        EXPECT_EQ(currency.code, currency.code.toUpper());
    }
    EXPECT_EQ(codes.size(), 33);
}

TEST(CurrencyCatalogueTest, BuiltInEntriesCarrySymbolNameAndAliases) {
    const auto& builtIn = builtInCurrencies();
    EXPECT_EQ(builtIn[0], (Currency{q("GBP"),
                                    q("£"),
                                    q("British Pound"),
                                    {q("UK"), q("United Kingdom"), q("England"), q("Britain"), q("Scotland"),
                                     q("Wales"), q("Northern Ireland")}}));
    EXPECT_EQ(builtIn[1].aliases.size(), 22);
    // The last alias is checked along with the count, so an entry added at the end or lost from
    // the list shows up.
    EXPECT_EQ(builtIn[1].aliases.back(), q("Lithuania"));
    const Currency aed = *currencyFromCode(q("AED"));
    EXPECT_EQ(aed.symbol, q("د.إ"));
    EXPECT_EQ(aed.aliases, (QStringList{q("UAE"), q("United Arab Emirates"), q("Dubai"), q("Abu Dhabi")}));
    EXPECT_EQ(currencyFromCode(q("ISK"))->name, q("Icelandic Króna"));
    EXPECT_EQ(currencyFromCode(q("CAD"))->symbol, q("CA$"));
}

TEST(CurrencyCatalogueTest, ReferenceTableHoldsEveryBuiltInCode) {
    const auto& reference = currencyReference();
    ASSERT_EQ(reference.size(), 152);
    // First and last key are the lowest and highest codes in alphabetical order, since the table
    // is sorted by key. The built-in list, by contrast, keeps its own order and starts with GBP.
    EXPECT_EQ(reference.firstKey(), q("AED"));
    EXPECT_EQ(reference.lastKey(), q("ZWL"));
    for (const Currency& currency : builtInCurrencies()) {
        // Asserted before the lookup so that a missing code is reported by its name and not
        // through mismatched fields.
        ASSERT_TRUE(reference.contains(currency.code)) << currency.code.toStdString();
        const CurrencyReferenceEntry& entry = reference[currency.code];
        EXPECT_EQ(entry.symbol, currency.symbol) << currency.code.toStdString();
        // The one name that differs: the built-in list says "Polish Zloty" and the reference table
        // "Polish Złoty". The symbols agree for this code too.
        if (currency.code != q("PLN")) {
            EXPECT_EQ(entry.name, currency.name) << currency.code.toStdString();
        }
    }
    EXPECT_EQ(reference[q("PLN")].name, q("Polish Złoty"));
    EXPECT_EQ(reference[q("STN")].name, q("São Tomé and Príncipe Dobra"));
    EXPECT_EQ(reference[q("UZS")].symbol, q("so'm"));
    EXPECT_EQ(reference[q("PAB")].symbol, q("B/."));
}

TEST(CurrencyCatalogueTest, CurrencyFromCodeOnlyKnowsTheBuiltInList) {
    EXPECT_EQ(currencyFromCode(q("USD"))->name, q("US Dollar"));
    EXPECT_FALSE(currencyFromCode(q("KES")).has_value());  // in the reference table only
    // The match is exact, so codes must arrive in upper case.
    EXPECT_FALSE(currencyFromCode(q("usd")).has_value());
    EXPECT_FALSE(currencyFromCode(QString()).has_value());
}

// The lookup tries the built-in list, then the reference table, then falls back to pounds. KES
// comes from the table and has no aliases. XYZ, the empty code and lower-case kes are in neither
// and give GBP. That fallback has no aliases, unlike the built-in GBP entry, so the two are not
// interchangeable for searching.
TEST(CurrencyCatalogueTest, CurrencyFromCodeOrDefaultFallsBackStepByStep) {
    struct Case {
        const char* code;
        const char* expectedCode;
        const char* symbol;
        const char* name;
        bool hasAliases;
    } cases[] = {
        {"EUR", "EUR", "€", "Euro", true},
        {"PLN", "PLN", "zł", "Polish Zloty", true},  // the built-in entry wins over the reference
        {"KES", "KES", "KSh", "Kenyan Shilling", false},
        {"MAD", "MAD", "MAD", "Moroccan Dirham", false},
        {"XYZ", "GBP", "£", "British Pound", false},
        {"", "GBP", "£", "British Pound", false},
        {"kes", "GBP", "£", "British Pound", false},
    };
    for (const Case& c : cases) {
        const Currency currency = currencyFromCodeOrDefault(q(c.code));
        EXPECT_EQ(currency.code, q(c.expectedCode)) << c.code;
        EXPECT_EQ(currency.symbol, q(c.symbol)) << c.code;
        EXPECT_EQ(currency.name, q(c.name)) << c.code;
        EXPECT_EQ(!currency.aliases.isEmpty(), c.hasAliases) << c.code;
    }
}

TEST(CurrencyCatalogueTest, AllCurrenciesAppendsCustomOnesWithoutDeduplicating) {
    const auto plain = allCurrencies();
    ASSERT_EQ(plain.size(), 33u);
    EXPECT_EQ(plain.front().code, q("GBP"));
    EXPECT_EQ(plain.back().code, q("TRY"));

    const Currency token{q("TOK"), q("T"), q("Token"), {}};
    // Has the same code as a built-in currency on purpose. Both stay in the result, the built-in
    // one at index 0 and this one at 34, so callers can't treat codes as unique there.
    const Currency pound{q("GBP"), q("£"), q("My Pound"), {}};
    const auto withCustom = allCurrencies({token, pound});
    ASSERT_EQ(withCustom.size(), 35u);
    EXPECT_EQ(withCustom[33], token);
    EXPECT_EQ(withCustom[34], pound);
    EXPECT_EQ(builtInCurrencies().size(), 33u);  // the built-in list is untouched
}

TEST(CurrencySearchTest, MatchesCodeNameOrAliasCaseInsensitively) {
    const Currency chf = *currencyFromCode(q("CHF"));
    const Currency usd = *currencyFromCode(q("USD"));
    const Currency gbp = *currencyFromCode(q("GBP"));
    struct Case {
        // A reference, so the three currencies above must outlive the table.
        const Currency& currency;
        const char* query;
        bool matches;
    } cases[] = {
        {chf, "swiss", true},    {chf, "SWISS", true}, {chf, "liechten", true},     {chf, "chf", true},
        {chf, "Fr", true},  // "fr" is inside "Franc", not the symbol
        {usd, "usd", true},      {usd, "", true},      {usd, "states", true},       {usd, "$", false},
        {usd, "dollars", false}, {gbp, "£", false},    {gbp, "northern ire", true}, {gbp, " uk", false},
    };
    // The query has to be contained in a code, name or alias. "northern ire" is part of "Northern
    // Ireland", while "dollars" is longer than the "Dollar" in the name. An empty query matches,
    // and queries aren't trimmed: " uk" fails although "UK" is an alias of GBP.
    for (const Case& c : cases) {
        EXPECT_EQ(c.currency.matchesSearch(q(c.query)), c.matches)
            << c.currency.code.toStdString() << " / " << c.query;
    }
}

TEST(CurrencySearchTest, SymbolsMatchNoBuiltInCurrency) {
    for (const Currency& currency : builtInCurrencies()) {
        // Holds even for CAD, whose symbol is CA$. It also guards the data: an alias or name
        // containing the sign would make this fail.
        EXPECT_FALSE(currency.matchesSearch(q("$"))) << currency.code.toStdString();
    }
}

TEST(CurrencySearchTest, CustomCurrencySearchesCodeAndNameOnly) {
    // With no aliases, only code and name are left to match. The symbol is ignored here just as it
    // is for built-in currencies.
    const Currency custom{q("BTC"), q("₿"), q("Bitcoin"), {}};
    EXPECT_TRUE(custom.matchesSearch(q("bit")));
    EXPECT_TRUE(custom.matchesSearch(q("btc")));
    EXPECT_FALSE(custom.matchesSearch(q("₿")));
}

TEST(CurrencyJsonTest, StoredFormRoundTripsWithoutAliases) {
    // The alias is there to be lost: the stored form has three keys only, so a currency read back
    // has an empty alias list. Both ways of storing it, as a ValueMap and as a JSON object, must
    // read back to the same value.
    const Currency original{q("ABC"), q("₳"), q("Alphabet Coin"), {q("ignored")}};
    const ValueMap stored = original.toJson();
    EXPECT_EQ(stored.keys(), (std::vector<QString>{q("code"), q("symbol"), q("name")}));
    const Currency back = Currency::fromJson(stored);
    EXPECT_EQ(back, (Currency{q("ABC"), q("₳"), q("Alphabet Coin"), {}}));
    EXPECT_EQ(Currency::fromJson(original.toJsonObject()), back);
}

TEST(CurrencyJsonTest, AbsentOrMistypedKeysReadAsEmpty) {
    // The number 12 is not turned into the text "12", and the list is not unwrapped to "x". The
    // symbol is missing altogether. All three read as empty text, and reading doesn't fail.
    const ValueMap data{{q("code"), Value(12)}, {q("name"), Value(ValueList{Value("x")})}};
    const Currency currency = Currency::fromJson(data);
    EXPECT_EQ(currency, (Currency{QString(), QString(), QString(), {}}));
    const Currency fromObject = Currency::fromJson(QJsonObject{{q("symbol"), 5}, {q("code"), q("XTS")}});
    EXPECT_EQ(fromObject, (Currency{q("XTS"), QString(), QString(), {}}));
}
