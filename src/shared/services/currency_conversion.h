#pragma once

#include "shared/models/expense.h"
#include "shared/models/payment.h"
#include "shared/services/exchange_rate_service.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// How one viewer reads the group's money in his own (display) currency.
//
// An expense in the display currency counts as it is. A stored rate converts into the currency named beside
// it; when that is not the viewer's, the day's rate table carries on from there. An expense entered in its
// enterer's own currency names that currency and has no rate: the day's table converts it. So members with
// different home currencies see the same balances, each in his own. Older documents name no currency and
// read as before: the rate as it is, else the group's fixed rate, else 1. Payments that name their currency
// are converted from it with the day's table too.
struct CurrencyConversion {
    std::optional<QString> displayCurrency;  // none: every amount at face value
    QHash<QString, double> groupRates;       // the group's fixed rates
    RateTable dayRates;                      // the day's rates per GBP; empty when none could be had

    double expenseFactor(const Expense& expense) const;
    double paymentAmount(const Payment& payment) const;

    // Whether any of these records needs the day's rate table to be read in the display currency.
    static bool needsDayRates(const QString& displayCurrency, const std::vector<Expense>& expenses,
                              const std::vector<Payment>& payments);
};

}  // namespace quorvel
