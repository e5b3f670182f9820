#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// One entry of the built-in category catalogue. Only id, parentCode and displayName drive any behaviour;
// the other labels travel with the entry for reports and future pickers.
struct SpendingCategory {
    QString id;           // stored on expenses, e.g. "FOOD_TAKEAWAY"
    QString parentCode;   // one of the 13 parent groups, e.g. "FOOD"
    QString groupCode;    // top-level group, e.g. "DAILY_LIVING"
    QString parentName;   // the parent group's label
    QString displayName;  // shown to users
    QString shortName;
    QString broadLabel;
    QString midLabel;
    QString ukLabel;
    QString usLabel;
    QString legacyKey;

    bool operator==(const SpendingCategory&) const = default;
};

// The 87 built-in categories in catalogue order. Compiled in; never stored in the database.
const std::vector<SpendingCategory>& categoryCatalogue();

// A stored category value as a catalogue id: absent becomes "OTHER_MISC", the lower-case words of older
// versions become their ids, anything else is kept as it is. Records read their category through it.
QString migratedCategoryId(const std::optional<QString>& stored);

// The lower-case words of older versions with the ids they became.
const std::vector<std::pair<QString, QString>>& legacyCategoryIds();

}  // namespace quorvel
