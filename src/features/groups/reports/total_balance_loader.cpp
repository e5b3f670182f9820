/*
 * Collects what the total-balance report shows for the signed-in user. It walks the groups he is a
 * member of, has the balances of each one calculated in his default currency, and sums them per
 * person. Names, settlements and his own balance are then derived from those sums. load() blocks
 * on database reads throughout, and a failure reaches the caller as an exception instead of a
 * partial result.
 */
#include "features/groups/reports/total_balance_loader.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/list/group_list_order.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/models/currency.h"
#include "shared/services/balance_service.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"

#include <future>
#include <stdexcept>

namespace quorvel {

TotalBalanceData TotalBalanceLoader::load() const {
    const std::optional<AuthUser> user = services_.auth ? services_.auth->currentUser() : std::nullopt;
    if (!user || !services_.database) throw std::runtime_error("Nobody is signed in");
    TotalBalanceData data;
    data.currentUid = user->uid;
    data.currentEmail = user->email.value_or(QString());

    UserRepository users(services_.database, services_.auth, services_.clock);
    const QString currency = users.getDefaultCurrency();
    data.currencySymbol = currencyFromCodeOrDefault(currency).symbol;

    const QuerySnapshot groups = services_.database->collection(GroupRepository::kCollection)
                                     .whereArrayContains(Group::kMembers, data.currentUid)
                                     .get();
    FirestoreExpenseRepository expenses(services_.database, services_.clock);
    FirestoreExpenseSplitRepository splits(services_.database);
    FirestorePaymentRepository payments(services_.database, services_.clock);
    const BalanceService balances;
    // Maps a user id to a position in aggregatedBalances, which keeps the order in which people
    // first appear. Positions stay valid when the vector grows, where pointers to its elements
    // would not.
    QHash<QString, size_t> index;
    std::optional<RateTable> dayRates;
    for (const DocumentSnapshot& group : groups.docs) {
        // A deleted group waits for its purge out of sight; its money is no longer anyone's business.
        if (GroupListOrder::isDeleted(group)) continue;
        const QString groupId = group.id();
        QHash<QString, double> rates;
        const QMap<QString, double> stored = Group::exchangeRatesOf(group.data());
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) rates.insert(it.key(), it.value());
        // The three reads of a group run together; the first failure fails the load.
        // (Threads of their own: Qt's shared pool is the one painting waits on.)
        auto expenseRead = std::async(std::launch::async, [&] { return expenses.getExpenses(groupId); });
        auto paymentRead = std::async(std::launch::async, [&] { return payments.getPayments(groupId); });
        // Runs on the calling thread beside the two others. If it throws, the futures' destructors
        // wait for both threads to end, so their reference to groupId never outlives it.
        const std::vector<ExpenseSplit> groupSplits = splits.getSplitsForGroup(groupId);
        const std::vector<Expense> groupExpenses = expenseRead.get();
        const std::vector<Payment> groupPayments = paymentRead.get();
        CurrencyConversion conversion{currency, rates, {}};
        if (CurrencyConversion::needsDayRates(currency, groupExpenses, groupPayments)) {
            // One table serves every group.
            if (!dayRates && services_.rates) dayRates = services_.rates->latestRates();
            conversion.dayRates = dayRates.value_or(RateTable{});
        }
        // Amounts are already in the one display currency, so they can be added across groups: 30
        // in one and -12 in another become a single entry of 18.
        for (const Balance& balance :
             balances.calculateBalances(groupExpenses, groupSplits, groupPayments, conversion)) {
            auto it = index.find(balance.userId);
            if (it == index.end()) {
                // Must come before emplace_back: the size at this point is the position the new
                // entry will get.
                index.insert(balance.userId, data.aggregatedBalances.size());
                data.aggregatedBalances.emplace_back(balance.userId, balance.amount);
            } else {
                data.aggregatedBalances[*it].second += balance.amount;
            }
        }
    }

    QStringList ids;
    for (const auto& [id, amount] : data.aggregatedBalances) ids << id;
    // The report names its reader even when he has no balance anywhere.
    if (!ids.contains(data.currentUid)) ids << data.currentUid;
    const std::vector<User> people = users.getUsersByIds(ids);
    const QHash<QString, QString> distinct = User::distinctNames(people);
    // An id without a user record in people gets no entry in userNames.
    for (const User& person : people) data.userNames.insert(person.id, distinct.value(person.id));

    std::vector<Balance> list;
    for (const auto& [id, amount] : data.aggregatedBalances) list.push_back({id, amount});
    // Works on the sums, not group by group: if A owes B 10 in one group and B owes A 10 in
    // another, both stand at 0 and that pair has nothing to settle.
    data.settlements = balances.simplifyDebts(list);
    // With no entry for the user, myBalance keeps its initial value.
    if (auto it = index.constFind(data.currentUid); it != index.constEnd())
        data.myBalance = data.aggregatedBalances[*it].second;
    return data;
}

}  // namespace quorvel
