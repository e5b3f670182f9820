#pragma once

#include "shared/models/typed_number.h"

#include <QString>

#include <optional>

namespace quorvel {

enum class TipRoundingMode { none, tipUp, tipDown, totalNearest, totalUp };

// The tip calculator's arithmetic: what the user entered in, every figure the results show out. Amounts are
// in the bill currency; percentages are plain numbers (10 means 10 %).
struct TipCalculation {
    struct Input {
        QString billText;
        bool preTax = false;
        QString taxText;
        bool noTip = false;
        bool serviceIncluded = false;
        bool customSelected = false;
        QString customText;
        std::optional<double> preset = 10.0;
        int people = 1;
        TipRoundingMode rounding = TipRoundingMode::none;
    };

    double bill = 0;
    double taxRate = 0;
    double tax = 0;
    double tipPercent = 0;
    double rawTip = 0;
    double tip = 0;  // as shown: after rounding, or the rounding difference of a rounded total
    double total = 0;
    double tipPerPerson = 0;
    double totalPerPerson = 0;
    // The unrounded figures, present only where rounding changed the shown one by 0.001 or more.
    std::optional<double> tipWas;
    std::optional<double> totalWas;
    std::optional<double> tipPerPersonWas;
    std::optional<double> totalPerPersonWas;

    static TipCalculation compute(const Input& input);
    // The typed text as a number of its kind; 0 when empty or refused.
    static double number(const QString& text, NumberKind kind);
    // "Tip (15%)", "Tip (10% on pre-tax)", "Tip (service charge included)", "Tip (0%)".
    static QString tipLabel(double tipPercent, bool serviceIncluded, bool preTax, double tax);
};

}  // namespace quorvel
