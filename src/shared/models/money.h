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
    // reads as the bare number. For display: a right-to-left symbol comes isolated (see withSymbol).
    static QString text(const QString& symbol, double amount);
    // The sign first, then the symbol and the magnitude: "+£3.00", "-£12.50"; an amount that reads as 0.00
    // takes "+". For display, isolated as text() is.
    static QString signedText(const QString& symbol, double amount);
    // The same characters as text() without any isolation: for texts written into documents, which other
    // programs read and compare.
    static QString storedText(const QString& symbol, double amount);

    // A symbol and digits already formatted ("1.2345", "-3.00") for display. A right-to-left symbol (Arabic
    // "د.إ", Hebrew) would pull the digits after it into its own run and reorder the line around it, so the
    // whole amount is a left-to-right isolate (U+2066 … U+2069) with the symbol set apart by a
    // left-to-right mark: it reads symbol, then number, wherever it stands. Other symbols are left as they
    // are.
    static QString withSymbol(const QString& symbol, const QString& digits);
    // Whether a symbol holds right-to-left letters.
    static bool isRightToLeft(const QString& symbol);
    // A stored line ("Ann paid Bob د.إ12.00") for display: every amount written with a right-to-left symbol
    // of the currency catalogue is isolated as withSymbol() does; the rest is unchanged.
    static QString isolateAmounts(const QString& line);
};

}  // namespace quorvel
