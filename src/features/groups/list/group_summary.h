#pragma once

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

namespace quorvel {

// The one-line money summary of a group row, from the expenses the signed-in user may see.
struct GroupSummary {
    QString currencySymbol;  // of the display currency
    std::vector<std::pair<QString, double>>
        currencyTotals;  // currency code to unconverted total, first seen first
    int expenseCount = 0;
    double myBalance = 0.0;

    // The balance as shown: magnitudes below half a cent count as zero.
    double shownBalance() const;
    // "3 expenses  ·  Total: £45.00 + €12.50  ·  My balance: +£7.25"; a debt reads "£-7.25", as the balance
    // tiles write it (its colour alone told nothing to a screen reader or to someone who cannot tell red from
    // green).
    QString line() const;
    // The line is drawn in green unless the user owes money.
    bool owes() const { return shownBalance() < 0; }

    bool operator==(const GroupSummary&) const = default;
};

}  // namespace quorvel
