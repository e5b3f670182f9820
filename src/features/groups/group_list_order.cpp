/*
 * Orders the group list for display and turns the gap a row is dropped into into a final index,
 * keeping no state.
 */
#include "features/groups/group_list_order.h"

#include <algorithm>

namespace quorvel {

bool GroupListOrder::isDeleted(const DocumentSnapshot& document) {
    return document.get(QStringLiteral("deleted")).toBool();
}

std::vector<DocumentSnapshot> GroupListOrder::sorted(const std::vector<DocumentSnapshot>& documents) {
    std::vector<DocumentSnapshot> kept;
    std::copy_if(documents.begin(), documents.end(), std::back_inserter(kept),
                 [](const DocumentSnapshot& d) { return !isDeleted(d); });
    std::stable_sort(kept.begin(), kept.end(), [](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        return a.get(QStringLiteral("sortOrder")).toDouble() < b.get(QStringLiteral("sortOrder")).toDouble();
    });
    return kept;
}

int GroupListOrder::dropTarget(int from, int dropIndex) {
    // Taking the row out shifts later gaps up by one: from 1, gap 4 gives 3, while gap 0 stays 0.
    return dropIndex > from ? dropIndex - 1 : dropIndex;
}

}  // namespace quorvel
