/*
 * Turns the typed texts and the chosen options into the figures of a bill. compute() goes in a
 * fixed order: bill, tax, tip percentage, raw tip, rounding, then shares per person. Either the
 * tip is rounded and the total follows from it, or the total is rounded and the tip takes up the
 * difference, so bill, tax and tip still add up to the total.
 */
#include "features/tip/tip_calculation.h"

#include "features/tip/tipping_policy.h"

#include <cmath>

namespace quorvel {

namespace {

std::optional<double> wasValue(TipRoundingMode mode, double shown, double unrounded) {
    if (mode == TipRoundingMode::none || std::abs(shown - unrounded) < 0.001) return std::nullopt;
    return unrounded;
}

// Sums of decimal amounts carry binary noise (17.60 + 1.76 + 2.64 is 22.000000000000004): a value that is a
// whole unit but for that noise counts as whole before it is rounded up or down.
double withoutNoise(double value) {
    // ceil() would turn 22.000000000000004 into 23; here it becomes 22 first. 22.01 is too far
    // from a whole unit and stays, so it still rounds up to 23.
    const double whole = std::round(value);
    return std::abs(value - whole) < 1e-6 ? whole : value;
}

}  // namespace

double TipCalculation::number(const QString& text, NumberKind kind) {
    return TypedNumber::parse(text, kind).value;  // empty or refused counts as 0; the field says why
}

TipCalculation TipCalculation::compute(const Input& in) {
    TipCalculation r;
    r.bill = number(in.billText, NumberKind::amount);
    r.taxRate = in.preTax ? number(in.taxText, NumberKind::percentage) : 0.0;
    r.tax = r.bill * r.taxRate / 100.0;
    // noTip wins over everything. An included service charge cancels a preset but not a custom
    // percentage, which is a tip on top.
    if (in.noTip || (in.serviceIncluded && !in.customSelected)) {
        r.tipPercent = 0;
    } else if (in.customSelected) {
        r.tipPercent = number(in.customText, NumberKind::percentage);
    } else {
        r.tipPercent = in.preset.value_or(0.0);
    }
    r.rawTip = r.bill * r.tipPercent / 100.0;
    switch (in.rounding) {
        case TipRoundingMode::tipUp:
            r.tip = std::ceil(withoutNoise(r.rawTip));
            break;
        case TipRoundingMode::tipDown:
            r.tip = std::floor(withoutNoise(r.rawTip));
            break;
        default:
            r.tip = r.rawTip;
            break;
    }
    const double unroundedTotal = r.bill + r.tax + r.rawTip;
    switch (in.rounding) {
        case TipRoundingMode::totalNearest:
            r.total = std::round(withoutNoise(unroundedTotal));
            break;  // halves away from zero
        case TipRoundingMode::totalUp:
            r.total = std::ceil(withoutNoise(unroundedTotal));
            break;
        default:
            r.total = r.bill + r.tax + r.tip;
            break;
    }
    if (in.rounding == TipRoundingMode::totalNearest || in.rounding == TipRoundingMode::totalUp) {
        // Bill 47.30 at 15 % without tax: the raw tip is 7.095 and the total 54.395. Rounded to
        // nearest the total is 54 and the tip 6.70; rounded up they are 55 and 7.70.
        r.tip = r.total - r.bill - r.tax;
    }
    // Keeps the divisions below away from zero. Shares are not rounded again: 55 for 4 people is
    // 13.75 each.
    const int n = in.people < 1 ? 1 : in.people;
    r.totalPerPerson = r.total / n;
    r.tipPerPerson = r.tip / n;
    r.tipWas = wasValue(in.rounding, r.tip, r.rawTip);
    r.totalWas = wasValue(in.rounding, r.total, unroundedTotal);
    r.tipPerPersonWas = wasValue(in.rounding, r.tipPerPerson, r.rawTip / n);
    r.totalPerPersonWas = wasValue(in.rounding, r.totalPerPerson, unroundedTotal / n);
    return r;
}

QString TipCalculation::tipLabel(double tipPercent, bool serviceIncluded, bool preTax, double tax) {
    // Decided by the percentage first: a custom 5 % on top of a service charge reads "Tip (5%)".
    if (tipPercent == 0) {
        return serviceIncluded ? QStringLiteral("Tip (service charge included)") : QStringLiteral("Tip (0%)");
    }
    return QStringLiteral("Tip (") + formatPercent(tipPercent) + QLatin1Char('%') +
           (preTax && tax > 0 ? QStringLiteral(" on pre-tax") : QString()) + QLatin1Char(')');
}

}  // namespace quorvel
