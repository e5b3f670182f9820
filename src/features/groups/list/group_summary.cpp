/*
 * Writes the money line of a group row, with the totals left in their own currencies and only the
 * balance in the display currency.
 */
#include "features/groups/list/group_summary.h"

#include "shared/models/currency.h"
#include "shared/models/money.h"

#include <QStringList>

namespace quorvel {

double GroupSummary::shownBalance() const { return Money::shown(myBalance); }

QString GroupSummary::line() const {
    QStringList totals;
    for (const auto& [code, total] : currencyTotals)
        totals << Money::text(currencyFromCodeOrDefault(code).symbol, total);
    // Sign and figure both come from the shown balance: 0.004 counts as zero there, so it gets no
    // plus.
    const double b = shownBalance();
    return QString::number(expenseCount) +
           (expenseCount == 1 ? QStringLiteral(" expense") : QStringLiteral(" expenses")) +
           QStringLiteral("  ·  Total: ") + totals.join(QStringLiteral(" + ")) +
           QStringLiteral("  ·  My balance: ") + (b > 0 ? QStringLiteral("+") : QString()) +
           Money::text(currencySymbol, b);
}

}  // namespace quorvel
