#pragma once

#include "shared/store/document_database.h"

#include <vector>

namespace quorvel {

// The display order of the group list.
class GroupListOrder {
  public:
    // Without soft-deleted groups: first those without a "sortOrder" (new ones, never placed by the user),
    // newest "createdAt" first; then the rest by "sortOrder". Equal places keep the given order.
    static std::vector<DocumentSnapshot> sorted(const std::vector<DocumentSnapshot>& documents);
    // Whether the group's name holds the search text (case and extra spaces aside); any group for none.
    static bool matchesSearch(const DocumentSnapshot& document, const QString& search);
    static bool isDeleted(const DocumentSnapshot& document);
    // Where a row dropped at `dropIndex` (a gap in the list as it was before the move) ends up once it has
    // been taken out from `from`.
    static int dropTarget(int from, int dropIndex);
};

}  // namespace quorvel
