#include "shared/services/currency_conversion.h"

namespace quorvel {

namespace {

// A rate stored into a currency other than the viewer's, or an amount entered in its enterer's own currency
// (no rate, the currency named): either is carried on with the day's rates.
bool convertsElsewhere(const Expense& expense, const QString& display) {
    if (expense.currencyCode == display || !expense.exchangeRateCurrency ||
        expense.exchangeRateCurrency->isEmpty())
        return false;
    if (expense.exchangeRate) return *expense.exchangeRateCurrency != display;
    return *expense.exchangeRateCurrency == expense.currencyCode;
}

bool paidElsewhere(const Payment& payment, const QString& display) {
    return payment.currencyCode && !payment.currencyCode->isEmpty() && *payment.currencyCode != display;
}

}  // namespace

double CurrencyConversion::expenseFactor(const Expense& expense) const {
    if (!displayCurrency || expense.currencyCode == *displayCurrency) return 1.0;
    const bool onward = convertsElsewhere(expense, *displayCurrency);
    if (expense.exchangeRate) {
        if (!onward) return *expense.exchangeRate;
        if (const std::optional<double> rate =
                ExchangeRateService::pairRate(dayRates, *expense.exchangeRateCurrency, *displayCurrency))
            return *expense.exchangeRate * *rate;
        // Without the day's rates the stored rate is the best figure there is.
        return *expense.exchangeRate;
    }
    if (onward) {
        if (const std::optional<double> rate =
                ExchangeRateService::pairRate(dayRates, expense.currencyCode, *displayCurrency))
            return *rate;
    }
    return groupRates.value(expense.currencyCode, 1.0);
}

double CurrencyConversion::paymentAmount(const Payment& payment) const {
    if (!displayCurrency || !paidElsewhere(payment, *displayCurrency)) return payment.amount;
    const std::optional<double> rate =
        ExchangeRateService::pairRate(dayRates, *payment.currencyCode, *displayCurrency);
    return rate ? payment.amount * *rate : payment.amount;
}

bool CurrencyConversion::needsDayRates(const QString& displayCurrency, const std::vector<Expense>& expenses,
                                       const std::vector<Payment>& payments) {
    for (const Expense& expense : expenses) {
        if (convertsElsewhere(expense, displayCurrency)) return true;
    }
    for (const Payment& payment : payments) {
        if (paidElsewhere(payment, displayCurrency)) return true;
    }
    return false;
}

}  // namespace quorvel
