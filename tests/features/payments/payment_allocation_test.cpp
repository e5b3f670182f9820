/*
 * Checks how one payment is spread over the open shares the payer owes the receiver. Each case
 * supplies an amount and the payments made before it, while the expenses, splits and conversion
 * factor stay the same for all cases. The result maps expense ids to amounts in the payment's
 * currency, and both its keys and its values are compared.
 */
#include "features/payments/payment_allocation.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

Expense expense(const QString& id, const QString& paidBy, int dayOfMonth, const QString& currency = "GBP") {
    Expense e;
    e.id = id;
    e.paidBy = paidBy;
    e.expenseDate = QDateTime(QDate(2025, 3, dayOfMonth), QTime(12, 0));
    e.currencyCode = currency;
    return e;
}

ExpenseSplit split(const QString& expenseId, const QString& userId, double share) {
    ExpenseSplit s;
    s.expenseItemId = expenseId;
    s.userId = userId;
    s.shareAmount = share;
    return s;
}

// Only the allocations say which shares an earlier payment covered; the amount alone names no
// expense.
Payment earlier(double amount, const QMap<QString, double>& allocations) {
    Payment p;
    p.fromUserId = QStringLiteral("ivy");
    p.toUserId = QStringLiteral("ada");
    p.amount = amount;
    p.allocations = allocations;
    return p;
}

struct AllocationCase {
    const char* name;
    double amount;
    std::vector<Payment> earlierPayments;
    QMap<QString, double> expected;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the struct's
// raw bytes.
void PrintTo(const AllocationCase& c, std::ostream* out) { *out << c.name; }

class PaymentAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

// Ivy owes Ada 30 for rent (1 March), 12 for a taxi (5 March) and $20 at 0.8 for tickets (3 March); she owes
// Bob 8 for lunch, which a payment to Ada never settles.
TEST_P(PaymentAllocationTest, SettlesOpenSharesOldestFirst) {
    // The taxi is listed before the older rent, so an allocation that followed list order would
    // fail.
    const std::vector<Expense> expenses = {expense("taxi", "ada", 5), expense("rent", "ada", 1),
                                           expense("tickets", "ada", 3, "USD"), expense("lunch", "bob", 2)};
    // Ada's own shares of the rent and the tickets are present too, and must not add to what Ivy
    // owes.
    const std::vector<ExpenseSplit> splits = {split("rent", "ivy", 30),    split("rent", "ada", 30),
                                              split("taxi", "ivy", 12),    split("tickets", "ivy", 20),
                                              split("tickets", "ada", 20), split("lunch", "ivy", 8)};
    // Turns a share into the payment's currency: the tickets count as 20 * 0.8 = 16.
    auto factor = [](const Expense& e) { return e.currencyCode == QLatin1String("USD") ? 0.8 : 1.0; };

    const QMap<QString, double> allocations = PaymentAllocation::allocate(
        "ivy", "ada", GetParam().amount, expenses, splits, GetParam().earlierPayments, factor);

    // QMap returns keys sorted, so this compares which expenses were settled, not the order of
    // settling. It also catches extra entries, which the loop over the expected map would miss.
    ASSERT_EQ(allocations.keys(), GetParam().expected.keys());
    for (auto it = GetParam().expected.cbegin(); it != GetParam().expected.cend(); ++it)
        EXPECT_DOUBLE_EQ(allocations.value(it.key()), it.value()) << it.key().toStdString();
}

// With 40, the rent takes 30 and the tickets the last 10. With 60, the shares take 30 + 16 + 12 =
// 58 and 2 stays over. After earlier payments of 30 and 6, the rent is closed and the tickets have
// 16 - 6 = 10 open, so a payment of 20 leaves 10 for the taxi.
INSTANTIATE_TEST_SUITE_P(
    Payments, PaymentAllocationTest,
    ::testing::Values(AllocationCase{"PartOfTheOldestShare", 10, {}, {{"rent", 10}}},
                      AllocationCase{"OldestFirstThenTheNextInItsOwnCurrencyConverted",
                                     40,
                                     {},
                                     {{"rent", 30}, {"tickets", 10}}},
                      AllocationCase{"EverythingOwedAndALeftoverStaysUnallocated",
                                     60,
                                     {},
                                     {{"rent", 30}, {"tickets", 16}, {"taxi", 12}}},
                      AllocationCase{"WhatEarlierPaymentsCoveredIsSkipped",
                                     20,
                                     {earlier(30, {{"rent", 30}}), earlier(6, {{"tickets", 6}})},
                                     {{"tickets", 10}, {"taxi", 10}}},
                      AllocationCase{"NothingForANothingPayment", 0, {}, {}}),
    [](const ::testing::TestParamInfo<AllocationCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
