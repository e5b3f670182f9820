#include "shared/models/money.h"

#include "support/case_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

using namespace quorvel;

namespace {

struct MoneyCase {
    const char* name;
    const char* symbol;
    double amount;
    const char* text;        // Money::text
    const char* signedText;  // Money::signedText
};

void PrintTo(const MoneyCase& c, std::ostream* out) { *out << quorvel::testing::caseText(c.name); }

class MoneyTextTest : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(MoneyTextTest, ReadsAsTheUserSeesIt) {
    const MoneyCase& c = GetParam();
    const QString symbol = QString::fromUtf8(c.symbol);
    EXPECT_EQ(Money::text(symbol, c.amount).toStdString(), std::string(c.text));
    EXPECT_EQ(Money::signedText(symbol, c.amount).toStdString(), std::string(c.signedText));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Amounts, MoneyTextTest,
    ::testing::Values(MoneyCase{"whole pounds", "£", 3, "£3.00", "+£3.00"},
                      MoneyCase{"pence", "£", 12.5, "£12.50", "+£12.50"},
                      MoneyCase{"debt keeps its minus after the symbol", "£", -12.5, "£-12.50", "-£12.50"},
                      MoneyCase{"zero", "£", 0.0, "£0.00", "+£0.00"},
                      MoneyCase{"negative zero", "£", -0.0, "£0.00", "+£0.00"},
                      MoneyCase{"tiny debt rounds to zero without a minus", "£", -0.004, "£0.00", "+£0.00"},
                      MoneyCase{"debt just under half a cent", "€", -0.0049999, "€0.00", "+€0.00"},
                      MoneyCase{"half a cent of debt is a cent", "€", -0.005, "€-0.01", "-€0.01"},
                      MoneyCase{"half a cent is a cent", "€", 0.005, "€0.01", "+€0.01"},
                      MoneyCase{"1.005 is stored just below and rounds down", "$", 1.005, "$1.00", "+$1.00"},
                      MoneyCase{"2.675 is stored just below and rounds down", "$", 2.675, "$2.67", "+$2.67"},
                      MoneyCase{"0.125 is exact and rounds up", "$", 0.125, "$0.13", "+$0.13"},
                      MoneyCase{"sum of tenths", "$", 0.1 + 0.2, "$0.30", "+$0.30"},
                      MoneyCase{"just under a cent of nines", "$", 9.999, "$10.00", "+$10.00"},
                      MoneyCase{"currency without a symbol", "", 7.25, "7.25", "+7.25"},
                      MoneyCase{"currency without a symbol in debt", "", -7.25, "-7.25", "-7.25"},
                      MoneyCase{"symbol of letters", "CHF", 42, "CHF42.00", "+CHF42.00"},
                      MoneyCase{"large amount has no grouping", "£", 1234567.891, "£1234567.89",
                                "+£1234567.89"},
                      MoneyCase{"very large amount keeps every digit", "¥", 999999999999.99,
                                "¥999999999999.99", "+¥999999999999.99"},
                      MoneyCase{"large debt", "£", -98765432.1, "£-98765432.10", "-£98765432.10"},
                      MoneyCase{"not a number", "£", kNaN, "£NaN", "+£NaN"},
                      MoneyCase{"infinity", "£", kInf, "£Infinity", "+£Infinity"},
                      MoneyCase{"negative infinity", "£", -kInf, "£-Infinity", "-£Infinity"}));

struct ZeroCase {
    double amount;
    bool zero;
};

void PrintTo(const ZeroCase& c, std::ostream* out) { *out << c.amount; }

class MoneyZeroTest : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(MoneyZeroTest, CountsWhatIsBelowHalfACentAsNothing) {
    const ZeroCase& c = GetParam();
    EXPECT_EQ(Money::isZero(c.amount), c.zero);
    EXPECT_EQ(Money::shown(c.amount), c.zero ? 0.0 : c.amount);
}

INSTANTIATE_TEST_SUITE_P(Edges, MoneyZeroTest,
                         ::testing::Values(ZeroCase{0.0, true}, ZeroCase{-0.0, true}, ZeroCase{0.004, true},
                                           ZeroCase{-0.004, true}, ZeroCase{0.0049999, true},
                                           ZeroCase{0.005, false}, ZeroCase{-0.005, false},
                                           ZeroCase{0.0051, false}, ZeroCase{12.5, false},
                                           ZeroCase{-12.5, false}));

struct CentsCase {
    double amount;
    long long cents;
    double rounded;
};

void PrintTo(const CentsCase& c, std::ostream* out) { *out << c.amount; }

class MoneyCentsTest : public ::testing::TestWithParam<CentsCase> {};

TEST_P(MoneyCentsTest, RoundsHalvesAwayFromZero) {
    const CentsCase& c = GetParam();
    EXPECT_EQ(Money::cents(c.amount), c.cents);
    EXPECT_DOUBLE_EQ(Money::roundedToCent(c.amount), c.rounded);
}

INSTANTIATE_TEST_SUITE_P(Edges, MoneyCentsTest,
                         ::testing::Values(CentsCase{0.0, 0, 0.0}, CentsCase{12.5, 1250, 12.5},
                                           CentsCase{0.005, 1, 0.01}, CentsCase{-0.005, -1, -0.01},
                                           CentsCase{0.004, 0, 0.0}, CentsCase{-0.004, 0, 0.0},
                                           CentsCase{0.1 + 0.2, 30, 0.3}, CentsCase{33.335, 3334, 33.34},
                                           CentsCase{-20.0 / 3.0, -667, -6.67},
                                           CentsCase{1234567.891, 123456789, 1234567.89}));

}  // namespace
