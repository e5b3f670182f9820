/*
 * Edits an ordered list of category ids, dropping repeats from the one it starts with, and works
 * out which ids to offer.
 */
#include "features/groups/settings/group_category_selection.h"

#include "shared/services/category_service.h"

#include <algorithm>

namespace quorvel {

GroupCategorySelection::GroupCategorySelection(QStringList starting) {
    for (const QString& id : starting) {
        if (!ids_.contains(id)) ids_.append(id);
    }
}

QStringList GroupCategorySelection::offeredIds() {
    QStringList ids;
    for (const auto& [type, defaults] : CategoryService::groupTypeDefaults()) {
        for (const QString& id : defaults) {
            if (!ids.contains(id)) ids.append(id);
        }
    }
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return ids;
}

QStringList GroupCategorySelection::startingIds(GroupType type,
                                                const std::optional<QStringList>& groupCategories) {
    // An empty list counts as the group's own choice; only a missing one falls back to the
    // defaults.
    return groupCategories ? *groupCategories : CategoryService::defaultsFor(type);
}

void GroupCategorySelection::toggle(const QString& id) {
    // removeOne reports whether it found the id: toggling a in [a, b] gives [b], and again gives
    // [b, a].
    if (!ids_.removeOne(id)) ids_.append(id);
}

void GroupCategorySelection::reset(GroupType type) { ids_ = CategoryService::defaultsFor(type); }

}  // namespace quorvel
