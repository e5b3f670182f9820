/*
 * Checks the arithmetic of TipCalculation::compute and the wording of tipLabel without a screen.
 * The helpers bill and taxedBill turn literals into an Input, and money formats the numbers that
 * compute returns, so the expectations compare text with two decimals. Two tests run tables of
 * Case rows, one sweeps bills from 0.01 to 200.00, and the others vary single Inputs.
 */
#include "features/tip/tip_calculation.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Mode = TipRoundingMode;

// Figures as the results show them: two decimals.
QString money(double value) { return QString::number(value, 'f', 2); }
// An empty optional becomes "none", so a missing earlier figure cannot pass for an earlier figure
// of 0.00.
QString money(std::optional<double> value) { return value ? money(*value) : QStringLiteral("none"); }

TipCalculation::Input bill(const char* amount, double preset, Mode rounding = Mode::none, int people = 1) {
    TipCalculation::Input in;
    in.billText = QString::fromLatin1(amount);
    in.preset = preset;
    in.rounding = rounding;
    in.people = people;
    return in;
}

// The figures are text as money gives it. "none" in tipWas or totalWas means the optional must be
// empty, as when no rounding was asked for or it changed nothing.
struct Case {
    const char* name;
    TipCalculation::Input input;
    const char* tip;
    const char* total;
    const char* tipWas;
    const char* totalWas;
};

// 15% of 47.50 is 7.125, so the unrounded total is 54.625. Rounding the tip moves the total: a tip
// of 8 gives 55.50. Rounding the total moves the tip: 55 less 47.50 leaves 7.50. A bill that is
// not a number counts as zero.
TEST(TipCalculationTest, RoundingModesOnOneBill) {
    const Case cases[] = {
        {"no rounding", bill("47.50", 15), "7.13", "54.63", "none", "none"},
        {"tip up", bill("47.50", 15, Mode::tipUp), "8.00", "55.50", "7.13", "54.63"},
        {"tip down", bill("47.50", 15, Mode::tipDown), "7.00", "54.50", "7.13", "54.63"},
        {"total up", bill("47.50", 15, Mode::totalUp), "7.50", "55.00", "7.13", "54.63"},
        {"total to nearest", bill("47.50", 15, Mode::totalNearest), "7.50", "55.00", "7.13", "54.63"},
        {"total nearest rounds down", bill("40", 10, Mode::totalNearest), "4.00", "44.00", "none", "none"},
        {"a half rounds up", bill("45", 10, Mode::totalNearest), "5.00", "50.00", "4.50", "49.50"},
        {"bill not a number", bill("abc", 15), "0.00", "0.00", "none", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TipCalculation r = TipCalculation::compute(c.input);
        EXPECT_EQ(money(r.tip), QString::fromLatin1(c.tip));
        EXPECT_EQ(money(r.total), QString::fromLatin1(c.total));
        EXPECT_EQ(money(r.tipWas), QString::fromLatin1(c.tipWas));
        EXPECT_EQ(money(r.totalWas), QString::fromLatin1(c.totalWas));
    }
}

// preTax has to be set along with the tax text, because compute ignores taxText without it.
TipCalculation::Input taxedBill(const char* amount, const char* tax, double preset, Mode rounding) {
    TipCalculation::Input in = bill(amount, preset, rounding);
    in.preTax = true;
    in.taxText = QString::fromLatin1(tax);
    return in;
}

// 17.60 plus 1.76 tax and 2.64 tip is exactly 22, but a sum of binary doubles can land a hair
// above a whole number, where a plain ceiling would give 23. The last row limits the tolerance:
// 17.61 comes to 22.0125, which must still go up to 23.
TEST(TipCalculationTest, WholeTotalsAndTipsStayAsTheyAre) {
    const Case cases[] = {
        {"taxed total up", taxedBill("17.60", "10", 15, Mode::totalUp), "2.64", "22.00", "none", "none"},
        {"taxed total to nearest", taxedBill("17.60", "10", 15, Mode::totalNearest), "2.64", "22.00", "none",
         "none"},
        {"tip up of a whole tip", bill("20", 15, Mode::tipUp), "3.00", "23.00", "none", "none"},
        {"tip down of a whole tip", bill("14", 50, Mode::tipDown), "7.00", "21.00", "none", "none"},
        {"just above whole still rounds up", taxedBill("17.61", "10", 15, Mode::totalUp), "3.63", "23.00",
         "2.64", "22.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TipCalculation r = TipCalculation::compute(c.input);
        EXPECT_EQ(money(r.tip), QString::fromLatin1(c.tip));
        EXPECT_EQ(money(r.total), QString::fromLatin1(c.total));
        EXPECT_EQ(money(r.tipWas), QString::fromLatin1(c.tipWas));
        EXPECT_EQ(money(r.totalWas), QString::fromLatin1(c.totalWas));
    }
}

// Every bill whose total comes out whole to the cent keeps that total when rounding the total up.
TEST(TipCalculationTest, NoWholeTotalGainsAUnitWhenRoundedUp) {
    int wholeTotals = 0;
    for (int cents = 1; cents <= 20000; ++cents) {
        for (const char* tax : {"0", "5", "10", "20"}) {
            for (double tip : {10.0, 15.0, 20.0}) {
                const QByteArray amount = QByteArray::number(cents / 100.0, 'f', 2);
                const TipCalculation r =
                    TipCalculation::compute(taxedBill(amount.constData(), tax, tip, Mode::totalUp));
                // Integers give the exact answer: cents times (100 + tax + tip) is the total in
                // ten-thousandths of a unit, so it is whole when divisible by 10000. For 17.60,
                // 10% and 15%, 1760 * 125 = 220000, a total of 22.
                const long long totalCents = static_cast<long long>(cents) * (100 + QByteArray(tax).toInt()) +
                                             static_cast<long long>(cents) * static_cast<long long>(tip);
                if (totalCents % 10000 != 0) continue;  // not whole in exact arithmetic
                ++wholeTotals;
                SCOPED_TRACE(amount.toStdString() + " tax " + tax + " tip " + std::to_string(tip));
                EXPECT_EQ(money(r.total), QString::number(totalCents / 10000) + QStringLiteral(".00"));
                EXPECT_FALSE(r.totalWas);
            }
        }
    }
    // Without this floor the test would pass even if the filter skipped every bill.
    EXPECT_GT(wholeTotals, 100);
}

// The tip is 10% of the bill of 100, not of the taxed 120, so the total is 100 + 20 + 10.
TEST(TipCalculationTest, PreTaxTipIsOnTheBillAndTaxIsAdded) {
    TipCalculation::Input in = bill("100", 10);
    in.preTax = true;
    in.taxText = QStringLiteral("20");
    const TipCalculation r = TipCalculation::compute(in);
    EXPECT_EQ(money(r.tax), QStringLiteral("20.00"));
    EXPECT_EQ(money(r.tip), QStringLiteral("10.00"));
    EXPECT_EQ(money(r.total), QStringLiteral("130.00"));
    EXPECT_EQ(TipCalculation::tipLabel(r.tipPercent, false, true, r.tax),
              QStringLiteral("Tip (10% on pre-tax)"));
    // Without pre-tax mode the tax text counts for nothing.
    in.preTax = false;
    EXPECT_EQ(money(TipCalculation::compute(in).total), QStringLiteral("110.00"));
}

// The service charge overrides the 15% preset but not a custom tip: 5% of 80 is 4.00.
TEST(TipCalculationTest, ServiceIncludedAndNoTip) {
    TipCalculation::Input in = bill("80", 15);
    in.serviceIncluded = true;
    TipCalculation r = TipCalculation::compute(in);
    EXPECT_EQ(money(r.tip), QStringLiteral("0.00"));
    EXPECT_EQ(money(r.total), QStringLiteral("80.00"));
    EXPECT_EQ(TipCalculation::tipLabel(r.tipPercent, true, false, 0),
              QStringLiteral("Tip (service charge included)"));
    // Custom tips on top of the service charge.
    in.customSelected = true;
    in.customText = QStringLiteral("5");
    EXPECT_EQ(money(TipCalculation::compute(in).tip), QStringLiteral("4.00"));

    TipCalculation::Input none = bill("80", 15);
    none.noTip = true;
    r = TipCalculation::compute(none);
    EXPECT_EQ(money(r.total), QStringLiteral("80.00"));
    EXPECT_EQ(TipCalculation::tipLabel(r.tipPercent, false, false, 0), QStringLiteral("Tip (0%)"));
    EXPECT_EQ(TipCalculation::tipLabel(12.5, false, false, 0), QStringLiteral("Tip (12.5%)"));
}

// Rounding applies to the whole total and not to a share: 55 / 3 still shows as 18.33, against
// 54.625 / 3 = 18.21 before.
TEST(TipCalculationTest, ThreePeopleShareTotalAndTip) {
    TipCalculation r = TipCalculation::compute(bill("47.50", 15, Mode::none, 3));
    EXPECT_EQ(money(r.totalPerPerson), QStringLiteral("18.21"));
    EXPECT_EQ(money(r.tipPerPerson), QStringLiteral("2.38"));
    EXPECT_FALSE(r.totalPerPersonWas.has_value());

    r = TipCalculation::compute(bill("47.50", 15, Mode::totalUp, 3));
    EXPECT_EQ(money(r.totalPerPerson), QStringLiteral("18.33"));
    EXPECT_EQ(money(r.totalPerPersonWas), QStringLiteral("18.21"));
    EXPECT_EQ(money(r.tipPerPerson), QStringLiteral("2.50"));
    EXPECT_EQ(money(r.tipPerPersonWas), QStringLiteral("2.38"));
}

}  // namespace
}  // namespace quorvel
