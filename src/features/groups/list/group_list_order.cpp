/*
 * Puts group documents into the order the list shows them in, and answers the small questions that
 * go with it: deleted or not, matching a search, and where a dropped row lands.
 */
#include "features/groups/list/group_list_order.h"

#include "shared/models/group.h"

#include <algorithm>
#include <limits>

namespace quorvel {

bool GroupListOrder::isDeleted(const DocumentSnapshot& document) {
    return document.get(QStringLiteral("deleted")).toBool();
}

std::vector<DocumentSnapshot> GroupListOrder::sorted(const std::vector<DocumentSnapshot>& documents) {
    std::vector<DocumentSnapshot> kept;
    std::copy_if(documents.begin(), documents.end(), std::back_inserter(kept),
                 [](const DocumentSnapshot& d) { return !isDeleted(d); });
    const auto placed = [](const DocumentSnapshot& d) { return d.data().contains(Group::kSortOrder); };
    const auto created = [](const DocumentSnapshot& d) {
        // Without a creation time a group gets the smallest value and so comes last among the
        // unplaced ones.
        const auto at = d.get(QStringLiteral("createdAt")).toTimestamp();
        return at ? at->micros : std::numeric_limits<qint64>::min();
    };
    // The three tests must stay in this order: the creation time is compared only when neither
    // group is placed, sortOrder only when both are.
    std::stable_sort(kept.begin(), kept.end(), [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        // Groups the user has not placed yet (new ones) come first, newest first; then the user's order.
        if (placed(a) != placed(b)) return !placed(a);
        if (!placed(a)) return created(a) > created(b);
        return a.get(Group::kSortOrder).toDouble() < b.get(Group::kSortOrder).toDouble();
    });
    return kept;
}

bool GroupListOrder::matchesSearch(const DocumentSnapshot& document, const QString& search) {
    const QString wanted = search.simplified();
    if (wanted.isEmpty()) return true;
    return Group::nameOf(document.data()).contains(wanted, Qt::CaseInsensitive);
}

int GroupListOrder::dropTarget(int from, int dropIndex) {
    // Taking the row out moves later gaps up by one: from 1, gap 3 becomes place 2, while gap 0
    // stays 0. The gaps on either side of the row, 1 and 2, both give 1, so nothing moves.
    return dropIndex > from ? dropIndex - 1 : dropIndex;
}

}  // namespace quorvel
