#pragma once

#include "shared/store/document_database.h"

#include <vector>

namespace quorvel {

// The display order of the group list.
class GroupListOrder {
  public:
    // Without soft-deleted groups, by "sortOrder" (missing counts as 0); equal values keep the given order.
    static std::vector<DocumentSnapshot> sorted(const std::vector<DocumentSnapshot>& documents);
    static bool isDeleted(const DocumentSnapshot& document);
    // Where a row dropped at `dropIndex` (a gap in the list as it was before the move) ends up once it has
    // been taken out from `from`.
    static int dropTarget(int from, int dropIndex);
};

}  // namespace quorvel
