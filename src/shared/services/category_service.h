#pragma once

#include "shared/models/group_type.h"
#include "shared/models/spending_category.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// A parent group of the category catalogue.
struct CategoryParent {
    QString code;       // e.g. "FOOD"
    QString groupCode;  // top-level group, e.g. "DAILY_LIVING"
    QString label;      // e.g. "Food & Drink"
};

// Look-ups on the built-in category catalogue. Pure and thread-safe.
class CategoryService {
  public:
    // The catalogue entry with exactly this id (case-sensitive), or nullptr. Entries live for the whole run.
    static const SpendingCategory* byId(const QString& id);

    // The entry's display name; an unknown id is shown as it is.
    static QString displayName(const QString& id);

    // The label of a parent group code; "Other" for an unknown code.
    static QString parentLabel(const QString& parentCode);

    // Turns a stored category value into a catalogue id: absent becomes "OTHER_MISC", the lower-case words
    // of older versions become their ids, anything else is kept as it is.
    static QString migrate(const std::optional<QString>& stored);

    // The 13 parent groups in catalogue order.
    static const std::vector<CategoryParent>& parentGroups();

    // Default category ids per group type, keyed by the type's stored name, in type order.
    static const std::vector<std::pair<QString, QStringList>>& groupTypeDefaults();

    // The default category ids of one group type.
    static QStringList defaultsFor(GroupType type);

    // What an expense form offers a group, in order: the group's own selection, or its type's defaults when
    // it has none (absent or empty), then the rest of the catalogue in catalogue order. Each id once; ids
    // that are not in the catalogue are left out.
    static QStringList offeredFor(const std::optional<QStringList>& groupSelection, GroupType type);

    // The name a picker lists: the display name, followed by the parent's label in brackets where two
    // entries share that display name ("Ferry (Transport)").
    static QString pickerName(const QString& id);

    // Older stored category words and the ids they become.
    static const std::vector<std::pair<QString, QString>>& legacyCategories();
};

}  // namespace quorvel
