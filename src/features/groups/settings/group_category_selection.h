#pragma once

#include "shared/models/group_type.h"

#include <QStringList>

#include <optional>

namespace quorvel {

// The ordered set of category ids a group offers when adding an expense, as the category screen edits it.
class GroupCategorySelection {
  public:
    explicit GroupCategorySelection(QStringList starting = {});

    // The ids offered for choosing: every id of some group type's defaults, once each, by id in ascending
    // character-code order.
    static QStringList offeredIds();
    // The group's own selection, or its type's defaults when it has none.
    static QStringList startingIds(GroupType type, const std::optional<QStringList>& groupCategories);

    const QStringList& ids() const { return ids_; }
    bool contains(const QString& id) const { return ids_.contains(id); }
    // Adds the id at the end, or removes it when present.
    void toggle(const QString& id);
    // The type's defaults, in their order.
    void reset(GroupType type);

  private:
    QStringList ids_;
};

}  // namespace quorvel
