/*
 * Answers questions about spending categories from built-in tables: names, parent groups, and
 * which ids a form offers for a kind of group. Two constexpr tables of plain text are turned into
 * QString lists on first use by parentGroups and groupTypeDefaults, and look-ups scan those lists
 * or categoryCatalogue from front to back. offeredFor and pickerName build on the simpler
 * look-ups.
 */
#include "shared/services/category_service.h"

namespace quorvel {

namespace {

// Plain character pointers keep the table a compile-time constant; parentGroups makes the
// QStrings.
struct ParentRow {
    const char* code;
    const char* groupCode;
    const char* label;
};

// Row order is the order parentGroups returns. parentLabel takes the first match, so each code
// should appear once.
constexpr ParentRow kParentRows[] = {
    {"HOUSING", "LIFE_ESSENTIALS", "Housing"},
    {"UTILITIES", "LIFE_ESSENTIALS", "Utilities"},
    {"FOOD", "DAILY_LIVING", "Food & Drink"},
    {"TRANSPORT", "MOBILITY", "Transport"},
    {"SHOPPING", "DAILY_LIVING", "Shopping"},
    {"ENTERTAINMENT", "LIFESTYLE", "Entertainment"},
    {"SUBSCRIPTIONS", "LIFESTYLE", "Subscriptions"},
    {"TRAVEL", "TRAVEL", "Travel & Holidays"},
    {"FAMILY", "FAMILY", "Family & Kids"},
    {"HEALTH", "HEALTH", "Health & Medical"},
    {"PETS", "FAMILY", "Pets"},
    {"FINANCIAL", "FINANCIAL", "Financial"},
    {"OTHER", "OTHER", "Other & Giving"},
};

// One group type's default ids. The longest row, couple, fills 17 of the 20 slots; a row of more
// than 20 does not compile.
struct TypeDefaultsRow {
    GroupType type;
    const char* ids[20];  // unused slots stay null
};

// Ids stand in the order a form offers them. A type without a row gets an empty list from
// defaultsFor.
constexpr TypeDefaultsRow kTypeDefaultRows[] = {
    {GroupType::home,
     {"HOUSING_RENT", "HOUSING_REPAIRS", "HOUSING_MAINTENANCE", "HOUSING_FURNITURE", "HOUSING_IMPROVEMENTS",
      "UTIL_ELECTRIC", "UTIL_GAS", "UTIL_WATER", "UTIL_INTERNET", "UTIL_TV", "UTIL_TV_LICENCE", "UTIL_TRASH",
      "FOOD_GROCERIES", "SHOP_LAUNDRY", "OTHER_MISC"}},
    {GroupType::college,
     {"FOOD_GROCERIES", "FOOD_DINING", "FOOD_TAKEAWAY", "FOOD_COFFEE", "FOOD_ALCOHOL", "TRANSPORT_PUBLIC",
      "TRANSPORT_TAXI", "UTIL_INTERNET", "UTIL_MOBILE", "ENT_MOVIES", "ENT_EVENTS", "ENT_GAMES",
      "SHOP_PERSONAL_CARE", "OTHER_MISC"}},
    {GroupType::trip,
     {"TRAVEL_FLIGHTS", "TRAVEL_HOTELS", "TRAVEL_CAR_RENTAL", "TRAVEL_ACTIVITIES", "TRAVEL_INSURANCE",
      "TRANSPORT_TAXI", "TRANSPORT_FUEL", "TRANSPORT_PARKING", "TRANSPORT_TOLLS", "FOOD_DINING",
      "FOOD_COFFEE", "FOOD_ALCOHOL", "SHOP_LUGGAGE", "ENT_EVENTS", "OTHER_MISC"}},
    {GroupType::meal,
     {"FOOD_DINING", "FOOD_TAKEAWAY", "FOOD_COFFEE", "FOOD_ALCOHOL", "FOOD_SNACKS", "TRANSPORT_TAXI",
      "OTHER_MISC"}},
    {GroupType::couple,
     {"FOOD_GROCERIES", "FOOD_DINING", "FOOD_TAKEAWAY", "FOOD_COFFEE", "HOUSING_RENT", "HOUSING_REPAIRS",
      "UTIL_ELECTRIC", "UTIL_GAS", "UTIL_INTERNET", "TRANSPORT_FUEL", "TRANSPORT_TAXI", "ENT_MOVIES",
      "ENT_EVENTS", "SHOP_CLOTHING", "SHOP_PERSONAL_CARE", "GIFT_GIFTS", "OTHER_MISC"}},
    {GroupType::other,
     {"FOOD_GROCERIES", "FOOD_DINING", "FOOD_TAKEAWAY", "TRANSPORT_PUBLIC", "TRANSPORT_TAXI", "SHOP_CLOTHING",
      "SHOP_PERSONAL_CARE", "ENT_MOVIES", "ENT_EVENTS", "HEALTH_DOCTOR", "HEALTH_PHARMACY", "GIFT_GIFTS",
      "OTHER_MISC"}},
};

}  // namespace

const SpendingCategory* CategoryService::byId(const QString& id) {
    // By reference, since the address of the entry is returned: a copy in the loop variable would
    // be gone on return.
    for (const SpendingCategory& entry : categoryCatalogue()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

QString CategoryService::displayName(const QString& id) {
    const SpendingCategory* entry = byId(id);
    return entry ? entry->displayName : id;
}

QString CategoryService::parentLabel(const QString& parentCode) {
    for (const CategoryParent& parent : parentGroups()) {
        if (parent.code == parentCode) return parent.label;
    }
    // An unknown code gives "Other", which is not the label of the OTHER row, "Other & Giving".
    return QStringLiteral("Other");
}

QString CategoryService::migrate(const std::optional<QString>& stored) { return migratedCategoryId(stored); }

const std::vector<CategoryParent>& CategoryService::parentGroups() {
    // Built once, at the first call; the language makes that initialisation thread-safe, and later
    // calls return the same list.
    static const std::vector<CategoryParent> parents = [] {
        std::vector<CategoryParent> rows;
        for (const ParentRow& row : kParentRows) {
            rows.push_back({QString::fromUtf8(row.code), QString::fromUtf8(row.groupCode),
                            QString::fromUtf8(row.label)});
        }
        return rows;
    }();
    return parents;
}

const std::vector<std::pair<QString, QStringList>>& CategoryService::groupTypeDefaults() {
    static const std::vector<std::pair<QString, QStringList>> defaults = [] {
        std::vector<std::pair<QString, QStringList>> rows;
        for (const TypeDefaultsRow& row : kTypeDefaultRows) {
            QStringList ids;
            for (const char* id : row.ids) {
                // Null marks an unused slot; without the test each short row would end in empty
                // ids.
                if (id) ids << QString::fromUtf8(id);
            }
            rows.emplace_back(GroupTypeX::name(row.type), ids);
        }
        return rows;
    }();
    return defaults;
}

QStringList CategoryService::defaultsFor(GroupType type) {
    const QString name = GroupTypeX::name(type);
    for (const auto& [typeName, ids] : groupTypeDefaults()) {
        if (typeName == name) return ids;
    }
    return {};
}

QStringList CategoryService::offeredFor(const std::optional<QStringList>& groupSelection, GroupType type) {
    // A selection made up only of unknown ids is not empty, so the defaults stay out and the
    // result is just the catalogue in its own order.
    const QStringList first =
        groupSelection && !groupSelection->isEmpty() ? *groupSelection : defaultsFor(type);
    QStringList offered;
    for (const QString& id : first) {
        // Unknown ids and repeats are dropped here: a selection of FOOD_DINING, an unknown id and
        // FOOD_DINING again starts the list with one FOOD_DINING.
        if (byId(id) && !offered.contains(id)) offered << id;
    }
    for (const SpendingCategory& entry : categoryCatalogue()) {
        if (!offered.contains(entry.id)) offered << entry.id;
    }
    return offered;
}

QString CategoryService::pickerName(const QString& id) {
    const SpendingCategory* entry = byId(id);
    if (!entry) return id;
    for (const SpendingCategory& other : categoryCatalogue()) {
        // The id test keeps the entry from matching itself, which would put brackets after each
        // name.
        if (other.id != entry->id && other.displayName == entry->displayName)
            return entry->displayName + QStringLiteral(" (") + parentLabel(entry->parentCode) +
                   QLatin1Char(')');
    }
    return entry->displayName;
}

const std::vector<std::pair<QString, QString>>& CategoryService::legacyCategories() {
    return legacyCategoryIds();
}

}  // namespace quorvel
