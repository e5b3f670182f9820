#pragma once

#include <QString>

namespace quorvel {

// What a number field holds: a sum of money, an exchange rate, a percentage (at most 100) or a weight in
// percent (150 is one and a half shares). Each has its own limits.
enum class NumberKind { amount, rate, percentage, weight };

// A number as the user typed it. Digits with "." or "," as the decimal mark (one of them, at most once) are
// read; anything else (a sign, an exponent, letters, grouping, too many decimals, a figure beyond the bound)
// is refused with a message saying why, and never changed into some other figure.
struct TypedNumber {
    enum class Status { empty, valid, invalid };

    Status status = Status::empty;
    double value = 0.0;  // the figure when valid, else 0
    QString message;     // why an invalid text is refused; empty otherwise

    bool isValid() const { return status == Status::valid; }
    bool isEmpty() const { return status == Status::empty; }
    bool isInvalid() const { return status == Status::invalid; }

    static TypedNumber parse(const QString& text, NumberKind kind);

    // The most decimals and the bound (exclusive) of each kind. Amounts stop well below 2^53 cents, so that
    // sums of many of them stay exact to the cent in doubles.
    static int maxDecimals(NumberKind kind);
    static double upperBound(NumberKind kind);
};

}  // namespace quorvel
