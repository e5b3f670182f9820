/*
 * Checks how typed text becomes a number for the four kinds of figure: amount, rate, percentage
 * and weight. A table pairs a text and a kind with the expected status, value and message, and a
 * single parameterized test runs TypedNumber::parse over it. The kind decides the number of
 * decimals, the upper bound and the wording of a refusal. Blank text is a status of its own, apart
 * from valid and invalid, and carries no message.
 */
#include "shared/models/typed_number.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace quorvel;

namespace {

// For refused and empty texts the expected value is 0.0, so a half-read figure such as the 12 of
// "12 50" may not leak out beside the error.
struct TypedCase {
    const char* text;
    NumberKind kind;
    TypedNumber::Status status;
    double value;         // what is stored when accepted
    const char* message;  // why it is refused; "" when accepted or empty
};

// Without a default label, compilers that warn about unhandled enumerators can point here when a
// kind is added.
const char* kindName(NumberKind kind) {
    switch (kind) {
        case NumberKind::amount:
            return "amount";
        case NumberKind::rate:
            return "rate";
        case NumberKind::percentage:
            return "percentage";
        case NumberKind::weight:
            return "weight";
    }
    // Reached only for a value that matches none of the enumerators above.
    return "?";
}

// GoogleTest finds this through the namespace of TypedCase and prints the kind and text instead of
// raw bytes, so it has to stay beside the type.
void PrintTo(const TypedCase& c, std::ostream* out) { *out << kindName(c.kind) << " '" << c.text << "'"; }

constexpr auto kValid = TypedNumber::Status::valid;
constexpr auto kRefused = TypedNumber::Status::invalid;
constexpr auto kEmpty = TypedNumber::Status::empty;

class TypedNumberTest : public ::testing::TestWithParam<TypedCase> {};

// The text is decoded as UTF-8 because a case holds a pound sign. Values are compared within a few
// units of the last place, while messages must match exactly.
TEST_P(TypedNumberTest, ReadsTheFigureAsTypedOrSaysWhyNot) {
    const TypedCase& c = GetParam();
    const TypedNumber typed = TypedNumber::parse(QString::fromUtf8(c.text), c.kind);
    EXPECT_EQ(typed.status, c.status);
    EXPECT_DOUBLE_EQ(typed.value, c.value);
    EXPECT_EQ(typed.message.toStdString(), std::string(c.message));
}

// Amount and rate bounds are exclusive: 999999999.99 passes and 1000000000 does not. The
// percentage bound is inclusive, so 100 passes and 100.01 fails. "1,234.56" has two marks and is
// refused rather than read as 1.234 or 1234.56. Decimals are counted as typed: "0.0000486" has 7
// and fits a rate, while "1.23456789012" has 11 and exceeds its 10. No name generator is given, so
// the tests are numbered by position, and a case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedNumberTest,
    ::testing::Values(
        // Either decimal mark, once.
        TypedCase{"12.50", NumberKind::amount, kValid, 12.5, ""},
        TypedCase{"12,50", NumberKind::amount, kValid, 12.5, ""},
        TypedCase{" 7 ", NumberKind::amount, kValid, 7.0, ""},
        TypedCase{"12.", NumberKind::amount, kValid, 12.0, ""},
        TypedCase{",5", NumberKind::amount, kValid, 0.5, ""},
        TypedCase{"0", NumberKind::amount, kValid, 0.0, ""},
        TypedCase{"", NumberKind::amount, kEmpty, 0.0, ""},
        TypedCase{"   ", NumberKind::amount, kEmpty, 0.0, ""},
        // Nothing is silently turned into another figure.
        TypedCase{"-5", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"+5", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"1e3", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"1,234.56", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"1.2.3", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"12 50", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"£12", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{".", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"abc", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        TypedCase{"inf", NumberKind::amount, kRefused, 0.0, "Enter an amount like 12.50"},
        // Cents, not fractions of them; three decimals are refused, not rounded away.
        TypedCase{"1.239", NumberKind::amount, kRefused, 0.0, "Use at most 2 decimals"},
        TypedCase{"0,001", NumberKind::amount, kRefused, 0.0, "Use at most 2 decimals"},
        // A bound that sums of doubles still add to the cent.
        TypedCase{"999999999.99", NumberKind::amount, kValid, 999999999.99, ""},
        TypedCase{"1000000000", NumberKind::amount, kRefused, 0.0, "Enter an amount below 1,000,000,000"},
        TypedCase{"99999999999999999999", NumberKind::amount, kRefused, 0.0,
                  "Enter an amount below 1,000,000,000"},
        // Rates keep their precision (1 IDR is a few hundred-thousandths of a pound).
        TypedCase{"0.0000486", NumberKind::rate, kValid, 0.0000486, ""},
        TypedCase{"0,0000486", NumberKind::rate, kValid, 0.0000486, ""},
        TypedCase{"1.23456789012", NumberKind::rate, kRefused, 0.0, "Use at most 10 decimals"},
        TypedCase{"-1.2", NumberKind::rate, kRefused, 0.0, "Enter a rate like 1.2345"},
        TypedCase{"1000000", NumberKind::rate, kRefused, 0.0, "Enter a rate below 1,000,000"},
        // Percentages run to 100.
        TypedCase{"33,33", NumberKind::percentage, kValid, 33.33, ""},
        TypedCase{"100", NumberKind::percentage, kValid, 100.0, ""},
        TypedCase{"100.01", NumberKind::percentage, kRefused, 0.0, "Enter a percentage of at most 100"},
        TypedCase{"12.345", NumberKind::percentage, kRefused, 0.0, "Use at most 2 decimals"},
        TypedCase{"5%", NumberKind::percentage, kRefused, 0.0, "Enter a percentage like 12.5"},
        // A weight of 150 is one and a half shares.
        TypedCase{"150", NumberKind::weight, kValid, 150.0, ""},
        TypedCase{"-50", NumberKind::weight, kRefused, 0.0, "Enter a weight like 50"}));

}  // namespace
