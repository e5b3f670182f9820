/*
 * Collects the starting state of the add form for one group. The group is read first because its
 * member ids drive the rest; the members' users and the user's split defaults are then read side
 * by side, and the ticked members and the payer are worked out from them.
 */
#include "features/expenses/expense_form_members.h"

#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/services/category_service.h"
#include "shared/services/group_repository.h"
#include "shared/services/split_pipeline.h"
#include "shared/services/user_repository.h"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace quorvel {

ExpenseFormMembers ExpenseFormMembers::load(const AppServices& services, const QString& groupId,
                                            const QString& groupTypeName) {
    GroupRepository groups(services.database, services.auth);
    const std::optional<DocumentSnapshot> group = groups.getGroup(groupId);
    // Without the group there are no members to offer, so the load stops here, before a second
    // thread is started.
    if (!group) throw std::runtime_error("the group could not be read");
    const ValueMap data = group->data();
    const QStringList memberIds = Group::membersOf(data);

    UserRepository users(services.database, services.auth, services.clock);
    // This runs while getUsersByIds uses the same repository on the calling thread, so the two
    // calls must be able to overlap.
    auto defaults = std::async(std::launch::async, [&users] { return users.getSplitDefaults(); });
    ExpenseFormMembers loaded;
    loaded.users = users.getUsersByIds(memberIds);
    // With no entry for this group type, defaultMode stays unset.
    for (const auto& [type, mode] : defaults.get()) {
        if (type == groupTypeName) loaded.defaultMode = splitModeFromName(mode);
    }
    loaded.excluded = Group::splitExcludedOf(data);
    loaded.categories = CategoryService::offeredFor(Group::categoriesOf(data), Group::typeOf(data));
    loaded.rates = Group::memberRatesOf(data);
    const bool anyBudget =
        std::any_of(loaded.rates.cbegin(), loaded.rates.cend(),
                    [](const MemberRate& rate) { return rate.type == MemberRateType::budgetCap; });
    if (anyBudget) {
        // No expense is left out of the sum, as a new one has no stored splits yet.
        loaded.budgetUsed = SplitPipeline::budgetUsed(
            loaded.rates, FirestoreExpenseSplitRepository(services.database).getSplitsForGroup(groupId));
    }

    for (const User& user : loaded.users) {
        if (!loaded.excluded.contains(user.id)) loaded.ticked.append(user.id);
    }
    const std::optional<AuthUser> me = services.auth ? services.auth->currentUser() : std::nullopt;
    for (const User& user : loaded.users) {
        if (me && user.id == me->uid) loaded.payer = user.id;
    }
    // Reached when nobody is signed in or the signed-in user is not a member. A group without
    // users leaves the payer empty.
    if (loaded.payer.isEmpty() && !loaded.users.empty()) loaded.payer = loaded.users.front().id;
    return loaded;
}

}  // namespace quorvel
