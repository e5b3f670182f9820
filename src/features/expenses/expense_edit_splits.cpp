/*
 * Gathers what the edit form needs to reopen an expense's split. The splits and the stored expense
 * are read on two worker threads while the calling thread reads the group; the results then meet
 * in ExpenseSplitDraft::reopen. The member rates that come out of it decide whether the group's
 * other splits are read too, for the budget figures.
 */
#include "features/expenses/expense_edit_splits.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/services/category_service.h"
#include "shared/services/group_repository.h"
#include "shared/services/split_pipeline.h"

#include <algorithm>
#include <future>

namespace quorvel {

ExpenseEditSplits ExpenseEditSplits::load(const AppServices& services, const QString& groupId,
                                          const Expense& expense, const QStringList& memberIds) {
    FirestoreExpenseSplitRepository splits(services.database);
    // Both tasks capture locals and parameters by reference. That holds because the future of
    // std::async waits for its task when destroyed, so even if getGroup throws, the tasks end
    // before splits goes away.
    auto own = std::async(std::launch::async, [&splits, &groupId, &expense] {
        return splits.getSplitsForExpense(groupId, expense.id);
    });
    auto stored = std::async(std::launch::async, [&services, &groupId, &expense] {
        return FirestoreExpenseRepository(services.database, services.clock).getExpense(groupId, expense.id);
    });
    // A group that is not found is no error here: the categories fall back to the general offer
    // and the group rates stay empty.
    const std::optional<DocumentSnapshot> group =
        GroupRepository(services.database, services.auth).getGroup(groupId);
    ExpenseEditSplits loaded;
    if (group) loaded.fixedRateCodes = Group::exchangeRatesOf(group->data()).keys();
    loaded.categories =
        group ? CategoryService::offeredFor(Group::categoriesOf(group->data()), Group::typeOf(group->data()))
              : CategoryService::offeredFor(std::nullopt, GroupType::other);
    loaded.splits = own.get();
    loaded.stored = stored.get();
    // The form's copy may carry an older split setup than the store, so the stored one replaces
    // it; the other fields stay as the form was given them.
    Expense current = expense;
    if (loaded.stored) current.splitSetup = loaded.stored->splitSetup;
    const MemberRateMap groupRates = group ? Group::memberRatesOf(group->data()) : MemberRateMap{};
    loaded.reopened = ExpenseSplitDraft::reopen(current, loaded.splits, groupRates, memberIds);
    const MemberRateMap& rates = loaded.reopened.memberRates;
    const bool anyBudget = std::any_of(rates.cbegin(), rates.cend(), [](const MemberRate& rate) {
        return rate.type == MemberRateType::budgetCap;
    });
    if (anyBudget) {
        // The edited expense's own splits do not count against the budget.
        loaded.budgetUsed = SplitPipeline::budgetUsed(rates, splits.getSplitsForGroup(groupId), expense.id);
    }
    return loaded;
}

}  // namespace quorvel
