#pragma once

#include <QString>
#include <QtGlobal>

namespace quorvel {

// Amounts are doubles in units of their own currency; balances are never rounded, only their display. Every
// money text of the program comes from here, so they all round alike and none reads "-0.00".
struct Money {
    // A magnitude below this counts as nothing: a balance this close to zero is settled.
    static constexpr double kZero = 0.005;

    static bool isZero(double amount);
    // The amount, or 0 when it counts as nothing.
    static double shown(double amount);
    // Whole cents, halves away from zero.
    static qint64 cents(double amount);
    // The amount rounded to the cent, halves away from zero.
    static double roundedToCent(double amount);

    // Two decimals, "." as the mark, no grouping: "12.50", "-12.50", "0.00" (never "-0.00"). Not-a-number and
    // infinities read "NaN", "Infinity" and "-Infinity".
    static QString number(double amount);
    // The symbol and the number together, without a space: "£12.50", "£-12.50"; a currency without a symbol
    // reads as the bare number.
    static QString text(const QString& symbol, double amount);
    // The sign first, then the symbol and the magnitude: "+£3.00", "-£12.50"; an amount that reads as 0.00
    // takes "+".
    static QString signedText(const QString& symbol, double amount);
};

}  // namespace quorvel
