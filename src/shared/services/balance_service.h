#pragma once

#include "shared/models/balance.h"
#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/payment.h"
#include "shared/models/settlement.h"
#include "shared/services/currency_conversion.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// Net balances of a group's members and the settlements that clear them. Stateless and pure: it works on the
// records it is given and never reads the database. Both operations take time linear in the number of
// records (plus sorting the balances).
class BalanceService {
  public:
    // One balance per user met in the records: users with splits first, in the order of their first split,
    // then payers and payment parties in the order they are met. Expense amounts are converted into the
    // display currency when one is given (the expense's stored rate, else the rate for its currency, else 1);
    // payments are never converted.
    std::vector<Balance> calculateBalances(const std::vector<Expense>& expenses,
                                           const std::vector<ExpenseSplit>& splits,
                                           const std::vector<Payment>& payments,
                                           const std::optional<QString>& displayCurrency = std::nullopt,
                                           const QHash<QString, double>& exchangeRates = {}) const;
    // The same, for a caller that knows each split's expense: expenseOfSplit[i] is the position of split i's
    // expense among the expenses, or -1 when it has none.
    std::vector<Balance> calculateBalances(const std::vector<Expense>& expenses,
                                           const std::vector<ExpenseSplit>& splits,
                                           const std::vector<int>& expenseOfSplit,
                                           const std::vector<Payment>& payments,
                                           const std::optional<QString>& displayCurrency,
                                           const QHash<QString, double>& exchangeRates) const;
    // The same, read as one viewer reads it (see CurrencyConversion): payments that name their currency are
    // converted too.
    std::vector<Balance> calculateBalances(const std::vector<Expense>& expenses,
                                           const std::vector<ExpenseSplit>& splits,
                                           const std::vector<int>& expenseOfSplit,
                                           const std::vector<Payment>& payments,
                                           const CurrencyConversion& conversion) const;
    std::vector<Balance> calculateBalances(const std::vector<Expense>& expenses,
                                           const std::vector<ExpenseSplit>& splits,
                                           const std::vector<Payment>& payments,
                                           const CurrencyConversion& conversion) const;

    // Each split's expense, by position among the expenses, or -1 when no expense has its id; the first
    // expense with an id stands for it.
    static std::vector<int> expenseOfEachSplit(const std::vector<Expense>& expenses,
                                               const std::vector<ExpenseSplit>& splits);

    // Greedy matching of the largest creditor with the largest debtor; balances that count as nothing (see
    // Money) take no part. At most (creditors + debtors - 1) settlements, in the order they were found.
    std::vector<Settlement> simplifyDebts(const std::vector<Balance>& balances) const;
};

}  // namespace quorvel
