/*
 * Adds expenses, splits and payments up to one signed balance per user, then pairs users who are
 * owed with users who owe. The calculateBalances overloads all end in the one that takes expense
 * positions and a CurrencyConversion; those called without positions get them from
 * expenseOfEachSplit first. A positive balance means the user is owed money, a negative one that
 * he owes it, and simplifyDebts relies on that sign.
 */
#include "shared/services/balance_service.h"

#include "shared/models/id_index.h"
#include "shared/models/money.h"

#include <QStringView>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

// A creditor's claim or a debtor's debt during matching, always positive.
struct Participant {
    QString userId;
    double amount = 0.0;
};

// Balances by user, in the order users were first met.
class BalanceSheet {
  public:
    void add(const QString& userId, double delta) { add(indexOf(userId), delta); }
    void add(std::size_t index, double delta) { balances_[index].amount += delta; }
    // Moves the list out, so the sheet must not be used afterwards: users_ would still hand out
    // positions into a list that is gone.
    std::vector<Balance> take() { return std::move(balances_); }

    // The user's position, adding him with a balance of 0.0 when he is new.
    std::size_t indexOf(const QString& userId) {
        // users_ and balances_ have to grow in step: a new user's index is the position of the
        // balance appended right after, which lets add use it unchecked.
        const auto [index, added] = users_.insert(userId);
        if (added) balances_.push_back(Balance{userId, 0.0});
        return index;
    }

  private:
    IdIndex users_;
    std::vector<Balance> balances_;
};

std::vector<Participant> largestFirst(std::vector<Participant> participants) {
    // Stable, so equal amounts keep the order of the balances and the same input gives the same
    // settlements.
    std::stable_sort(participants.begin(), participants.end(),
                     [](const Participant& a, const Participant& b) { return a.amount > b.amount; });
    return participants;
}

}  // namespace

std::vector<Balance> BalanceService::calculateBalances(const std::vector<Expense>& expenses,
                                                       const std::vector<ExpenseSplit>& splits,
                                                       const std::vector<Payment>& payments,
                                                       const std::optional<QString>& displayCurrency,
                                                       const QHash<QString, double>& exchangeRates) const {
    return calculateBalances(expenses, splits, expenseOfEachSplit(expenses, splits), payments,
                             displayCurrency, exchangeRates);
}

std::vector<Balance> BalanceService::calculateBalances(const std::vector<Expense>& expenses,
                                                       const std::vector<ExpenseSplit>& splits,
                                                       const std::vector<int>& expenseOfSplit,
                                                       const std::vector<Payment>& payments,
                                                       const std::optional<QString>& displayCurrency,
                                                       const QHash<QString, double>& exchangeRates) const {
    return calculateBalances(expenses, splits, expenseOfSplit, payments,
                             CurrencyConversion{displayCurrency, exchangeRates, {}});
}

std::vector<Balance> BalanceService::calculateBalances(const std::vector<Expense>& expenses,
                                                       const std::vector<ExpenseSplit>& splits,
                                                       const std::vector<Payment>& payments,
                                                       const CurrencyConversion& conversion) const {
    return calculateBalances(expenses, splits, expenseOfEachSplit(expenses, splits), payments, conversion);
}

std::vector<Balance> BalanceService::calculateBalances(const std::vector<Expense>& expenses,
                                                       const std::vector<ExpenseSplit>& splits,
                                                       const std::vector<int>& expenseOfSplit,
                                                       const std::vector<Payment>& payments,
                                                       const CurrencyConversion& conversion) const {
    BalanceSheet sheet;
    std::vector<std::size_t> splitUsers;
    splitUsers.reserve(splits.size());
    // Users of splits are entered before any payer, which fixes the order of the result; the kept
    // positions save a second look-up when the splits are debited.
    for (const ExpenseSplit& split : splits) splitUsers.push_back(sheet.indexOf(split.userId));

    std::vector<double> factors;
    factors.reserve(expenses.size());
    for (const Expense& expense : expenses) {
        // Kept by expense position because the splits below must use the same factor as the
        // payer's credit; otherwise the two sides would not cancel.
        factors.push_back(conversion.expenseFactor(expense));
        sheet.add(expense.paidBy, expense.totalAmount * factors.back());
    }
    for (std::size_t i = 0; i < splits.size(); ++i) {
        // expenseOfSplit needs an entry for each split, and each entry must be below the number of
        // expenses.
        const int expense = expenseOfSplit[i];
        // A split whose expense is missing is debited at face value.
        const double factor = expense >= 0 ? factors[static_cast<std::size_t>(expense)] : 1.0;
        // With factor 1, a total of 30 paid by one of three who share it equally leaves the payer
        // at 30 - 10 = 20 and the others at -10 each.
        sheet.add(splitUsers[i], -(splits[i].shareAmount * factor));
    }
    for (const Payment& payment : payments) {
        const double amount = conversion.paymentAmount(payment);
        // Paying raises the sender's balance and lowers the receiver's: a debtor at -10 who pays
        // 10 to a creditor at 20 leaves them at 0 and 10.
        sheet.add(payment.fromUserId, amount);
        sheet.add(payment.toUserId, -amount);
    }
    return sheet.take();
}

std::vector<int> BalanceService::expenseOfEachSplit(const std::vector<Expense>& expenses,
                                                    const std::vector<ExpenseSplit>& splits) {
    // The keys are views into the ids of expenses, not copies, so the map is valid only while that
    // vector stays unchanged.
    QHash<QStringView, int> positions;
    positions.reserve(static_cast<qsizetype>(expenses.size()));
    // Backwards, so that the first expense with an id keeps it.
    for (std::size_t i = expenses.size(); i-- > 0;)
        positions.insert(QStringView(expenses[i].id), static_cast<int>(i));
    std::vector<int> result(splits.size(), -1);
    // The splits of one expense are usually neighbours: each reuses the look-up of the one before.
    const QString* lastId = nullptr;
    int last = -1;
    for (std::size_t i = 0; i < splits.size(); ++i) {
        const QString& id = splits[i].expenseItemId;
        if (!lastId || !IdIndex::sameText(*lastId, id)) {
            const auto found = positions.constFind(QStringView(id));
            last = found == positions.cend() ? -1 : *found;
            lastId = &id;
        }
        result[i] = last;
    }
    return result;
}

std::vector<Settlement> BalanceService::simplifyDebts(const std::vector<Balance>& balances) const {
    std::vector<Participant> creditors;
    std::vector<Participant> debtors;
    for (const Balance& balance : balances) {
        // Amounts within kZero of zero enter neither list, and debts are stored with their sign
        // turned.
        if (balance.amount > Money::kZero) creditors.push_back({balance.userId, balance.amount});
        if (balance.amount < -Money::kZero) debtors.push_back({balance.userId, -balance.amount});
    }
    creditors = largestFirst(std::move(creditors));
    debtors = largestFirst(std::move(debtors));

    std::vector<Settlement> settlements;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < creditors.size() && j < debtors.size()) {
        Participant& creditor = creditors[i];
        Participant& debtor = debtors[j];
        // Creditors 50 and 30 against debtors 60 and 20 give 50, then 10, then 20: after each step
        // at least one side is down to 0 and is passed over, which needs kZero to be above 0.
        const double matched = std::min(creditor.amount, debtor.amount);
        const double rounded = Money::roundedToCent(matched);
        if (rounded >= 0.01) settlements.push_back(Settlement{debtor.userId, creditor.userId, rounded});
        // The unrounded amount is taken off, so rounding in one settlement does not shift the
        // later ones.
        creditor.amount -= matched;
        debtor.amount -= matched;
        // Written as "not at least" so that an amount that is no number (infinite claims cancelling) still
        // moves on instead of looping for ever.
        if (!(debtor.amount >= Money::kZero)) ++j;
        if (!(creditor.amount >= Money::kZero)) ++i;
    }
    return settlements;
}

}  // namespace quorvel
