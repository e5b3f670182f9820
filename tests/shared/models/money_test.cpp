/*
 * Checks how amounts of money are rounded, written and laid out. Tables of cases cover the plain
 * texts, the marks around right-to-left symbols, lines already stored, and the limits for zero and
 * cents. The visual tests go further and lay the text out with Qt, measuring where symbol and
 * digits are drawn, because the order of characters in the string does not show that. Display
 * texts may carry direction marks, while stored texts and bare numbers must not.
 */
#include "shared/models/money.h"

#include "shared/models/typed_number.h"
#include "support/case_text.h"

#include <QFont>
#include <QGlyphRun>
#include <QRectF>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <algorithm>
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

// Compares UTF-8 strings rather than QStrings, so a failure prints the symbols legibly.
TEST_P(MoneyTextTest, ReadsAsTheUserSeesIt) {
    const MoneyCase& c = GetParam();
    const QString symbol = QString::fromUtf8(c.symbol);
    EXPECT_EQ(Money::text(symbol, c.amount).toStdString(), std::string(c.text));
    EXPECT_EQ(Money::signedText(symbol, c.amount).toStdString(), std::string(c.signedText));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The two forms place the minus differently: -12.5 is £-12.50 as text and -£12.50 as signed text,
// which also puts a plus before zero. The sign follows the rounded amount, so -0.004 loses its
// minus and -0.005 becomes -0.01. Rounding works on the double as stored: 1.005 lies slightly
// below its decimal form and gives 1.00, while 0.125 is exact and goes up to 0.13.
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

// Text with the display marks spelled out, so that a failure shows where they stand.
std::string spelled(const QString& text) {
    // The three characters are the left-to-right isolate, the end of an isolate and the
    // left-to-right mark. They are invisible, so without this two different strings could look
    // alike in a failure.
    QString out = text;
    out.replace(QChar(0x2066), QStringLiteral("<LRI>"));
    out.replace(QChar(0x2069), QStringLiteral("<PDI>"));
    out.replace(QChar(0x200E), QStringLiteral("<LRM>"));
    return out.toStdString();
}

struct IsolationCase {
    const char* name;
    const char* symbol;
    double amount;
    const char* text;        // Money::text, marks spelled out
    const char* signedText;  // Money::signedText, marks spelled out
};

void PrintTo(const IsolationCase& c, std::ostream* out) { *out << quorvel::testing::caseText(c.name); }

class MoneyIsolationTest : public ::testing::TestWithParam<IsolationCase> {};

// The same symbol and amount go through the two display forms and the stored form, so marks that
// leak into a stored text are caught here.
TEST_P(MoneyIsolationTest, RightToLeftSymbolsComeIsolatedAndStoredTextsDoNot) {
    const IsolationCase& c = GetParam();
    const QString symbol = QString::fromUtf8(c.symbol);
    EXPECT_EQ(spelled(Money::text(symbol, c.amount)), std::string(c.text));
    EXPECT_EQ(spelled(Money::signedText(symbol, c.amount)), std::string(c.signedText));
    // What is written into documents is the symbol and the number, nothing else.
    EXPECT_EQ(Money::storedText(symbol, c.amount), symbol + Money::number(c.amount));
}

// The isolate encloses the entire amount, and the mark stands between symbol and number. For -5,
// text writes the minus after the mark, while signedText writes it before the symbol and then
// 5.00. Only right-to-left letters bring the marks in: ₪ is a sign and CHF is left to right, so
// both stay plain.
INSTANTIATE_TEST_SUITE_P(
    Symbols, MoneyIsolationTest,
    ::testing::Values(
        IsolationCase{"UAE dirham", "د.إ", 12, "<LRI>د.إ<LRM>12.00<PDI>", "<LRI>+د.إ<LRM>12.00<PDI>"},
        IsolationCase{"UAE dirham in debt", "د.إ", -5, "<LRI>د.إ<LRM>-5.00<PDI>", "<LRI>-د.إ<LRM>5.00<PDI>"},
        IsolationCase{"Saudi riyal", "ر.س", 0.5, "<LRI>ر.س<LRM>0.50<PDI>", "<LRI>+ر.س<LRM>0.50<PDI>"},
        IsolationCase{"Hebrew letters", "ש״ח", 3, "<LRI>ש״ח<LRM>3.00<PDI>", "<LRI>+ש״ח<LRM>3.00<PDI>"},
        IsolationCase{"shekel sign is not a letter", "₪", 3, "₪3.00", "+₪3.00"},
        IsolationCase{"pound", "£", 3, "£3.00", "+£3.00"},
        IsolationCase{"letters", "CHF", 3, "CHF3.00", "+CHF3.00"}));

// Where the parts of a one-line text are drawn in a left-to-right paragraph, as a label lays it out.
class VisualOrder {
  public:
    // The direction is fixed to left to right, so it is not guessed from the text. The option must
    // be set before the layout begins, and positions can be asked for once it has ended.
    explicit VisualOrder(const QString& text)
        : text_(text), layout_(text, QFont(QStringLiteral("Noto Sans"))) {
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout_.setTextOption(option);
        layout_.beginLayout();
        // Only one line is created, so it must be wide enough for the whole text. Parts on
        // different lines could not be compared from left to right.
        layout_.createLine().setLineWidth(10000);
        layout_.endLayout();
    }
    qreal leftOf(const QString& part) const { return rectOf(part).left(); }
    qreal rightOf(const QString& part) const { return rectOf(part).right(); }

  private:
    // The glyphs drawn for the first occurrence of `part`.
    QRectF rectOf(const QString& part) const {
        // The search follows the order of the string, not the order on screen. Choose a part whose
        // first occurrence is the one meant; a missing part is reported as a failure, but the
        // measuring goes on.
        const qsizetype at = text_.indexOf(part);
        EXPECT_GE(at, 0) << part.toStdString();
        QRectF rect;
        // One part can be drawn in several runs, for instance when another font supplies the
        // Arabic letters. Their rectangles are joined to give the full extent of the part.
        for (const QGlyphRun& run : layout_.glyphRuns(int(at), int(part.size())))
            rect = rect.isNull() ? run.boundingRect() : rect.united(run.boundingRect());
        return rect;
    }

    // Kept beside the layout because rectOf searches it, and the positions found there are used in
    // the layout.
    QString text_;
    QTextLayout layout_;
};

// Each check compares the right edge of one part with the left edge of the next, which shows that
// they follow each other without overlapping.
TEST(MoneyVisualOrderTest, AnAmountInADirhamReadsSymbolThenNumberAndKeepsTheLineInItsOrder) {
    const QString symbol = QStringLiteral("د.إ");
    const QString line =
        QStringLiteral("Ann paid Bob ") + Money::text(symbol, 12) + QStringLiteral(" for lunch");
    const VisualOrder order(line);
    EXPECT_LT(order.leftOf(QStringLiteral("Ann")), order.leftOf(QStringLiteral("Bob")));
    // A space separates these two, so the comparison is strict. Symbol and digits have none
    // between them and may touch, which is why the check after this one allows equality.
    EXPECT_LT(order.rightOf(QStringLiteral("Bob")), order.leftOf(symbol));
    // The whole symbol stands before the digits, the digits before the words after them.
    EXPECT_LE(order.rightOf(symbol), order.leftOf(QStringLiteral("12.00")));
    EXPECT_LT(order.rightOf(QStringLiteral("12.00")), order.leftOf(QStringLiteral("for")));
}

TEST(MoneyVisualOrderTest, WithoutIsolationTheSameLineWouldPutTheDigitsBeforeTheSymbol) {
    // The fault the isolation mends, seen by the same measure: a plain dirham amount is drawn number first.
    const QString symbol = QStringLiteral("د.إ");
    // Without marks the digits join the right-to-left run begun by the Arabic letters, so they are
    // drawn to the left of the symbol although they come later in the string.
    const VisualOrder order(QStringLiteral("Ann paid Bob ") + Money::storedText(symbol, 12) +
                            QStringLiteral(" for lunch"));
    EXPECT_GT(order.leftOf(symbol), order.leftOf(QStringLiteral("12.00")));
}

TEST(MoneyVisualOrderTest, ASignedDirhamAmountOpeningALabelLeavesItLeftToRight) {
    const QString symbol = QStringLiteral("د.إ");
    const QString line = Money::signedText(symbol, -5) + QStringLiteral(" · Dinner");
    const VisualOrder order(line);
    // The amount opens the line, so the first "-" found is its sign.
    EXPECT_LT(order.leftOf(QStringLiteral("-")), order.leftOf(symbol));
    EXPECT_LE(order.rightOf(symbol), order.leftOf(QStringLiteral("5.00")));
    EXPECT_LT(order.rightOf(QStringLiteral("5.00")), order.leftOf(QStringLiteral("Dinner")));
    // A label takes its direction from the first strong letter: an isolate is skipped, so it stays left to
    // right instead of turning to the right-to-left Arabic symbol.
    EXPECT_FALSE(line.isRightToLeft());
    EXPECT_TRUE(Money::storedText(symbol, -5).isRightToLeft());
}

struct StoredLineCase {
    const char* name;
    const char* stored;
    const char* shown;  // marks spelled out
};

void PrintTo(const StoredLineCase& c, std::ostream* out) { *out << quorvel::testing::caseText(c.name); }

class MoneyStoredLineTest : public ::testing::TestWithParam<StoredLineCase> {};

// Works on finished lines in which symbol and amount are already part of the text, so
// isolateAmounts has to find the amounts by itself.
TEST_P(MoneyStoredLineTest, AStoredLineIsIsolatedOnlyAroundItsRightToLeftAmounts) {
    const StoredLineCase& c = GetParam();
    EXPECT_EQ(spelled(Money::isolateAmounts(QString::fromUtf8(c.stored))), std::string(c.shown));
}

// An amount counts only where a number directly follows the right-to-left symbol, so an Arabic
// title or a symbol at the end of a line stays unmarked. A minus after the symbol belongs to the
// number, as in -3.50. A line that already has its marks comes back the same, so isolating it
// twice does not nest them.
INSTANTIATE_TEST_SUITE_P(
    Lines, MoneyStoredLineTest,
    ::testing::Values(
        StoredLineCase{"payment in dirhams", "Ann paid Bob د.إ12.00", "Ann paid Bob <LRI>د.إ<LRM>12.00<PDI>"},
        StoredLineCase{"expense in riyals", "\"Taxi\" · ر.س-3.50", "\"Taxi\" · <LRI>ر.س<LRM>-3.50<PDI>"},
        StoredLineCase{"two amounts", "د.إ1.00 and د.إ2.00",
                       "<LRI>د.إ<LRM>1.00<PDI> and <LRI>د.إ<LRM>2.00<PDI>"},
        StoredLineCase{"pounds stay as they are", "Ann paid Bob £12.50", "Ann paid Bob £12.50"},
        StoredLineCase{"an Arabic title without an amount", "\"رحلة دبي\" · £40.00", "\"رحلة دبي\" · £40.00"},
        StoredLineCase{"already isolated", "Ann paid Bob \u2066د.إ\u200E12.00\u2069",
                       "Ann paid Bob <LRI>د.إ<LRM>12.00<PDI>"},
        StoredLineCase{"no amount after the symbol", "Paid in د.إ", "Paid in د.إ"}));

TEST(MoneyNumberTest, TheBareNumberCarriesNoMarksAndReadsBackAsTyped) {
    // Fields show and read the bare number; only the symbol's company changes on display.
    for (const double amount : {12.0, -5.0, 0.5, 1234567.89}) {
        const QString number = Money::number(amount);
        EXPECT_FALSE(number.contains(QChar(0x2066)) || number.contains(QChar(0x200E))) << spelled(number);
        // Only the positive amounts are parsed back; -5.0 is checked just for the absence of
        // marks.
        if (amount > 0) {
            const TypedNumber typed = TypedNumber::parse(number, NumberKind::amount);
            // Ends the test before the value of an invalid result is compared.
            ASSERT_TRUE(typed.isValid()) << number.toStdString();
            EXPECT_DOUBLE_EQ(typed.value, amount);
        }
    }
}

struct ZeroCase {
    double amount;
    bool zero;
};

void PrintTo(const ZeroCase& c, std::ostream* out) { *out << c.amount; }

class MoneyZeroTest : public ::testing::TestWithParam<ZeroCase> {};

// shown replaces a negligible amount by zero and otherwise returns it unrounded: 0.004 becomes 0,
// but 0.0051 stays 0.0051 and not 0.01.
TEST_P(MoneyZeroTest, CountsWhatIsBelowHalfACentAsNothing) {
    const ZeroCase& c = GetParam();
    EXPECT_EQ(Money::isZero(c.amount), c.zero);
    EXPECT_EQ(Money::shown(c.amount), c.zero ? 0.0 : c.amount);
}

// The limit itself is not zero: 0.0049999 counts as nothing and 0.005 does not, on either side.
// This agrees with the texts above, where 0.005 is already shown as a cent.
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

// The cents are whole numbers and must match exactly. The rounded amount is a double again, so it
// is compared with the small tolerance of EXPECT_DOUBLE_EQ.
TEST_P(MoneyCentsTest, RoundsHalvesAwayFromZero) {
    const CentsCase& c = GetParam();
    EXPECT_EQ(Money::cents(c.amount), c.cents);
    EXPECT_DOUBLE_EQ(Money::roundedToCent(c.amount), c.rounded);
}

// For example, -20.0 / 3.0 is about -6.6667, or -666.67 cents, which rounds to -667 and gives
// -6.67. The pair 0.005 and -0.005 shows that halves move away from zero on both sides, and 0.1 +
// 0.2 that a tiny excess in the sum does not reach the cents.
INSTANTIATE_TEST_SUITE_P(Edges, MoneyCentsTest,
                         ::testing::Values(CentsCase{0.0, 0, 0.0}, CentsCase{12.5, 1250, 12.5},
                                           CentsCase{0.005, 1, 0.01}, CentsCase{-0.005, -1, -0.01},
                                           CentsCase{0.004, 0, 0.0}, CentsCase{-0.004, 0, 0.0},
                                           CentsCase{0.1 + 0.2, 30, 0.3}, CentsCase{33.335, 3334, 33.34},
                                           CentsCase{-20.0 / 3.0, -667, -6.67},
                                           CentsCase{1234567.891, 123456789, 1234567.89}));

}  // namespace
