/*
 * Gathers what the members list shows for one group into a single GroupMembersData. The group
 * document is read first, because the ids in it decide which users to fetch; users, expenses,
 * splits and payments are then read side by side, and the balances are worked out from them. The
 * people of the signed-in user's other groups are looked up afterwards, once the ids to leave out
 * are known. The calling thread blocks until all of this is done.
 */
#include "features/groups/members/group_members_loader.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/services/balance_service.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"

#include <QSet>

#include <future>

namespace quorvel {

GroupMembersLoader::GroupMembersLoader(AppServices services) : services_(std::move(services)) {}

GroupMembersData GroupMembersLoader::load(const QString& groupId) const {
    GroupRepository groups(services_.database, services_.auth);
    const std::optional<DocumentSnapshot> snapshot = groups.getGroup(groupId);
    // A group that cannot be found turns into an empty map, so the load goes on with an empty
    // document instead of failing here.
    const ValueMap group = snapshot && snapshot->exists() ? snapshot->data() : ValueMap();

    GroupMembersData data;
    data.activeIds = Group::membersOf(group);
    data.archivedIds = Group::archivedMembersOf(group);
    const QMap<QString, double> storedRates = Group::exchangeRatesOf(group);
    data.balanceDisplay = Group::balanceDisplayOf(group);

    UserRepository users(services_.database, services_.auth, services_.clock);
    data.defaultCurrency = users.getDefaultCurrency();

    QStringList memberIds;
    for (const QStringList* list : {&data.activeIds, &data.archivedIds}) {
        for (const QString& id : *list) {
            // An id that is both active and archived is fetched once, at its place among the
            // active ones.
            if (!memberIds.contains(id)) memberIds << id;
        }
    }

    // The four reads are independent: run them at once and join.
    auto db = services_.database;
    auto clock = services_.clock;
    // This task borrows the local users object, so it must end before load returns; take() below
    // sees to that. The other three tasks copy the handles they need and build their own
    // repository.
    auto usersRead =
        std::async(std::launch::async, [&users, memberIds] { return users.getUsersByIds(memberIds); });
    auto expensesRead = std::async(std::launch::async, [db, clock, groupId] {
        return FirestoreExpenseRepository(db, clock).getExpenses(groupId);
    });
    auto splitsRead = std::async(std::launch::async, [db, groupId] {
        return FirestoreExpenseSplitRepository(db).getSplitsForGroup(groupId);
    });
    auto paymentsRead = std::async(std::launch::async, [db, clock, groupId] {
        return FirestorePaymentRepository(db, clock).getPayments(groupId);
    });
    // Every future is waited for before an error leaves, so no read outlives this call.
    std::exception_ptr failure;
    // get() both waits and rethrows. The first error is kept and a default-constructed result
    // stands in for it, so the remaining futures are still waited for. If expenses and payments
    // both fail, the caller gets the expenses error, as that future is taken first.
    auto take = [&failure](auto& future) {
        try {
            return future.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
            return decltype(future.get())();
        }
    };
    data.users = take(usersRead);
    const std::vector<Expense> expenses = take(expensesRead);
    const std::vector<ExpenseSplit> splits = take(splitsRead);
    const std::vector<Payment> payments = take(paymentsRead);
    if (failure) std::rethrow_exception(failure);

    QHash<QString, double> rates;
    for (auto it = storedRates.cbegin(); it != storedRates.cend(); ++it) rates.insert(it.key(), it.value());
    CurrencyConversion conversion{data.defaultCurrency, rates, {}};
    // The day rates are fetched when the check finds that these expenses or payments need them;
    // otherwise dayRates stays empty.
    if (services_.rates && CurrencyConversion::needsDayRates(data.defaultCurrency, expenses, payments))
        conversion.dayRates = services_.rates->latestRates();
    for (const Balance& balance :
         BalanceService().calculateBalances(expenses, splits, payments, conversion)) {
        data.balanceMap.insert(balance.userId, balance.amount);
    }

    data.otherGroupUsers = otherGroupUsers(groupId, memberIds);
    data.admins = Group::adminsOf(group);
    data.splitExcluded = Group::splitExcludedOf(group);
    data.memberRates = Group::memberRatesOf(group);
    return data;
}

std::vector<User> GroupMembersLoader::otherGroupUsers(const QString& groupId,
                                                      const QStringList& inThisGroup) const {
    const std::optional<AuthUser> me = services_.auth ? services_.auth->currentUser() : std::nullopt;
    // With nobody signed in there is no "my other groups", so the list is empty.
    if (!me) return {};
    const QuerySnapshot mine = services_.database->collection(GroupRepository::kCollection)
                                   .whereArrayContains(Group::kMembers, me->uid)
                                   .get();
    const QSet<QString> excluded(inThisGroup.cbegin(), inThisGroup.cend());
    QStringList ids;
    QSet<QString> seen;
    for (const DocumentSnapshot& doc : mine.docs) {
        if (doc.id() == groupId) continue;
        for (const QString& id : Group::membersOf(doc.data())) {
            // With A and B in this group, and two other groups holding me, B, C and C, D, the
            // result is C, D. The set answers the duplicate test while the list keeps the order in
            // which people first turn up.
            if (id == me->uid || excluded.contains(id) || seen.contains(id)) continue;
            seen.insert(id);
            ids << id;
        }
    }
    if (ids.isEmpty()) return {};
    return UserRepository(services_.database, services_.auth, services_.clock).getUsersByIds(ids);
}

}  // namespace quorvel
