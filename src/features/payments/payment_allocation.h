#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/payment.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// Which of the debtor's shares a payment settles, so that reports can say PAID or PART PAID.
class PaymentAllocation {
  public:
    // The factor that turns an amount of the expense into the currency payments are made in.
    using Factor = std::function<double(const Expense&)>;

    // Spreads `amount` from `from` to `to` over from's shares in the expenses `to` paid, oldest expense
    // first, each up to what earlier payments between the two have not yet covered. What is left over once
    // every share is covered stays unallocated. Expense id to the part applied to it.
    static QMap<QString, double> allocate(const QString& from, const QString& to, double amount,
                                          const std::vector<Expense>& expenses,
                                          const std::vector<ExpenseSplit>& splits,
                                          const std::vector<Payment>& payments, const Factor& factor);
    // The same over the group's stored expenses, splits and payments, read now. Read errors reach the caller.
    static QMap<QString, double> allocateInGroup(const std::shared_ptr<DocumentDatabase>& database,
                                                 const std::shared_ptr<Clock>& clock, const QString& groupId,
                                                 const QString& from, const QString& to, double amount,
                                                 const Factor& factor);
};

}  // namespace quorvel
