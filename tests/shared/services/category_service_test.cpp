/*
 * Pins down the spending category catalogue and the CategoryService lookups built around it. The
 * catalogue tests check counts, order, unique keys and the link from an entry to its parent group;
 * the service tests cover lookup by id, display fallbacks, migration of older stored words and the
 * default lists per group type. Ids connect these parts: migrated words and default lists must
 * lead to ids that byId finds. Many expectations are exact counts or positions, so adding,
 * removing or moving an entry means updating them together.
 */
#include "shared/services/category_service.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>

using namespace quorvel;

namespace {

// Reads the literal as UTF-8 and keeps the long tables of expected values short.
QString q(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TEST(CategoryCatalogueTest, HoldsEightySevenUniqueEntriesInOrder) {
    const auto& catalogue = categoryCatalogue();
    // The size check is fatal because the fixed positions below would otherwise index past the end
    // of a shorter catalogue.
    ASSERT_EQ(catalogue.size(), 87u);
    EXPECT_EQ(catalogue.front().id, q("HOUSING_RENT"));
    EXPECT_EQ(catalogue[17].id, q("UTIL_TV_LICENCE"));
    EXPECT_EQ(catalogue[25].id, q("TRANSPORT_FUEL"));
    EXPECT_EQ(catalogue[85].id, q("OTHER_MISC"));
    EXPECT_EQ(catalogue.back().id, q("OTHER_EMERGENCY"));

    // A set drops repeats, so one duplicated id would leave 86 elements and fail the count at the
    // end. Legacy keys are collected separately because they must be unique in their own right.
    QSet<QString> ids;
    QSet<QString> legacyKeys;
    for (const SpendingCategory& entry : catalogue) {
        ids.insert(entry.id);
        legacyKeys.insert(entry.legacyKey);
        // Lower-casing leaves a key unchanged just when it has no upper-case letters, so this
        // comparison enforces lower-case keys.
        EXPECT_EQ(entry.legacyKey, entry.legacyKey.toLower()) << entry.id.toStdString();
        for (const QString& field : {entry.shortName, entry.broadLabel, entry.midLabel, entry.ukLabel,
                                     entry.usLabel, entry.displayName}) {
            EXPECT_FALSE(field.isEmpty()) << entry.id.toStdString();
        }
    }
    EXPECT_EQ(ids.size(), 87);
    EXPECT_EQ(legacyKeys.size(), 87);
}

TEST(CategoryCatalogueTest, LabelsComeFromTheirVocabularies) {
    QSet<QString> broad;
    QSet<QString> mid;
    QSet<QString> groups;
    for (const SpendingCategory& entry : categoryCatalogue()) {
        broad.insert(entry.broadLabel);
        mid.insert(entry.midLabel);
        groups.insert(entry.groupCode);
    }
    // Counting distinct labels catches a misspelt one, which would show up as a 37th broad label.
    // It does not notice an entry that uses another existing label by mistake; the exact
    // comparison of known entries covers that for five of them.
    EXPECT_EQ(broad.size(), 36);
    EXPECT_EQ(mid.size(), 58);
    EXPECT_EQ(groups.size(), 9);
}

TEST(CategoryCatalogueTest, ParentsComeInContiguousRunsInParentOrder) {
    // Entries are listed parent by parent, in the order of the parent groups.
    QStringList runOrder;
    for (const SpendingCategory& entry : categoryCatalogue()) {
        // A code is recorded only when it differs from the last one. Entries with parents X, X, Y,
        // X would give the runs X, Y, X, which cannot equal a parent list that names X once. A
        // parent without entries fails the comparison too.
        if (runOrder.isEmpty() || runOrder.back() != entry.parentCode) runOrder << entry.parentCode;
    }
    QStringList parentOrder;
    for (const CategoryParent& parent : CategoryService::parentGroups()) parentOrder << parent.code;
    EXPECT_EQ(runOrder, parentOrder);
}

TEST(CategoryCatalogueTest, EveryEntryResolvesItsParentAndCarriesItsLabels) {
    for (const SpendingCategory& entry : categoryCatalogue()) {
        const auto& parents = CategoryService::parentGroups();
        auto parent = std::find_if(parents.begin(), parents.end(),
                                   [&](const CategoryParent& p) { return p.code == entry.parentCode; });
        // This must come before the name check: parentLabel answers "Other" for an unknown code,
        // so comparing names alone could hide an entry whose parent does not exist.
        ASSERT_NE(parent, parents.end()) << entry.id.toStdString();
        EXPECT_EQ(entry.parentName, CategoryService::parentLabel(entry.parentCode));
        EXPECT_EQ(entry.groupCode, parent->groupCode);
    }
}

TEST(CategoryCatalogueTest, CarriesAllElevenFieldsOfKnownEntries) {
    // The values are matched to the fields by position, so reordering the struct's members would
    // change what these rows mean. The legacy key here is food_delivery although the id is
    // FOOD_TAKEAWAY: it cannot be derived from the id.
    const SpendingCategory takeaway{
        q("FOOD_TAKEAWAY"), q("FOOD"),      q("DAILY_LIVING"),  q("Food & Drink"), q("Takeaway & Delivery"),
        q("Takeaway"),      q("Takeaways"), q("Food Delivery"), q("Takeaway"),     q("Delivery"),
        q("food_delivery")};
    // The tenth value, "None", is ordinary text and not an absent value, so it also passes the
    // check for non-empty labels.
    const SpendingCategory licence{q("UTIL_TV_LICENCE"),
                                   q("UTILITIES"),
                                   q("LIFE_ESSENTIALS"),
                                   q("Utilities"),
                                   q("TV Licence"),
                                   q("TV Licence"),
                                   q("TV"),
                                   q("Fees"),
                                   q("TV Licence"),
                                   q("None"),
                                   q("utilities_tv_licence")};
    const SpendingCategory misc{q("OTHER_MISC"),    q("OTHER"), q("OTHER"),     q("Other & Giving"),
                                q("Miscellaneous"), q("Misc"),  q("Other"),     q("Other"),
                                q("Misc"),          q("Misc"),  q("other_misc")};
    const SpendingCategory rent{q("HOUSING_RENT"),    q("HOUSING"),         q("LIFE_ESSENTIALS"),
                                q("Housing"),         q("Rent / Mortgage"), q("Rent/Mortgage"),
                                q("Rent & Mortgage"), q("Rent & Mortgage"), q("Rent"),
                                q("Mortgage"),        q("housing_rent")};
    const SpendingCategory fuel{q("TRANSPORT_FUEL"), q("TRANSPORT"), q("MOBILITY"),      q("Transport"),
                                q("Fuel"),           q("Fuel"),      q("Transport"),     q("Fuel"),
                                q("Petrol"),         q("Gas"),       q("transport_fuel")};
    for (const SpendingCategory& expected : {rent, licence, takeaway, fuel, misc}) {
        // byId returns a null pointer for an unknown id, hence the fatal check before the entry is
        // dereferenced and compared as a whole.
        const SpendingCategory* entry = CategoryService::byId(expected.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*entry, expected) << expected.id.toStdString();
    }
}

TEST(CategoryServiceTest, ParentGroupsAreTheThirteenInOrder) {
    const auto& parents = CategoryService::parentGroups();
    ASSERT_EQ(parents.size(), 13u);
    EXPECT_EQ(parents.front().code, q("HOUSING"));
    EXPECT_EQ(parents[7].label, q("Travel & Holidays"));
    EXPECT_EQ(parents[10].groupCode, q("FAMILY"));
    EXPECT_EQ(parents.back().label, q("Other & Giving"));
}

TEST(CategoryServiceTest, ByIdIsExactAndCaseSensitive) {
    ASSERT_NE(CategoryService::byId(q("PET_VET")), nullptr);
    EXPECT_EQ(CategoryService::byId(q("PET_VET"))->displayName, q("Vet Bills"));
    EXPECT_EQ(CategoryService::byId(q("pet_vet")), nullptr);
    // The trailing space is significant: the id is looked up as given, without trimming or case
    // folding.
    EXPECT_EQ(CategoryService::byId(q("PET_VET ")), nullptr);
    EXPECT_EQ(CategoryService::byId(QString()), nullptr);
}

// An unknown id is shown as it stands, so a category the catalogue lacks still has visible text.
// Older words are not translated here: "food" stays "food", and turning it into FOOD_GROCERIES is
// the job of migrate.
TEST(CategoryServiceTest, DisplayNameFallsBackToTheId) {
    struct Case {
        const char* id;
        const char* shown;
    } cases[] = {
        {"FOOD_TAKEAWAY", "Takeaway & Delivery"},
        {"HOUSING_RENT", "Rent / Mortgage"},
        {"TRANSPORT_FERRY", "Ferry"},
        {"TRAVEL_FERRY", "Ferry"},
        {"NOT_A_CATEGORY", "NOT_A_CATEGORY"},
        {"food", "food"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CategoryService::displayName(q(c.id)), q(c.shown)) << c.id;
}

// Both entries display as "Ferry", so a display name cannot serve as a key. They are separate
// catalogue entries under different parents, which is why the pointers must differ.
TEST(CategoryServiceTest, SameDisplayNameStaysDistinctById) {
    const SpendingCategory* road = CategoryService::byId(q("TRANSPORT_FERRY"));
    const SpendingCategory* holiday = CategoryService::byId(q("TRAVEL_FERRY"));
    ASSERT_NE(road, nullptr);
    ASSERT_NE(holiday, nullptr);
    EXPECT_NE(road, holiday);
    EXPECT_EQ(road->parentCode, q("TRANSPORT"));
    EXPECT_EQ(holiday->parentCode, q("TRAVEL"));
}

// The id prefix does not determine the parent: these ids start with GIFT, yet GIFT is no parent
// code, and parentLabel gives its fallback for it. Take the parent from parentCode.
TEST(CategoryServiceTest, GiftsBelongToTheOtherParent) {
    for (const char* id : {"GIFT_GIFTS", "GIFT_CHARITY"}) {
        const SpendingCategory* entry = CategoryService::byId(q(id));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->parentCode, q("OTHER")) << id;
    }
}

// The fallback "Other" differs from "Other & Giving", the label of the real OTHER parent, so a
// result shows whether the code was recognised.
TEST(CategoryServiceTest, ParentLabelFallsBackToOther) {
    struct Case {
        const char* code;
        const char* label;
    } cases[] = {
        {"PETS", "Pets"},       {"FOOD", "Food & Drink"}, {"OTHER", "Other & Giving"},
        {"GIFT", "Other"},      {"pets", "Other"},        {"", "Other"},
        {"LIFESTYLE", "Other"},  // a top-level group is not a parent code
    };
    for (const Case& c : cases) EXPECT_EQ(CategoryService::parentLabel(q(c.code)), q(c.label)) << c.code;
}

// An absent value becomes OTHER_MISC, eight exact lower-case words become catalogue ids, and other
// text passes through unchanged. Current ids such as PET_VET therefore survive repeated migration.
TEST(CategoryServiceTest, MigrateMapsLegacyWordsAndKeepsEverythingElse) {
    struct Case {
        std::optional<QString> stored;
        const char* id;
    } cases[] = {
        {std::nullopt, "OTHER_MISC"},
        {q("food"), "FOOD_GROCERIES"},
        {q("transport"), "TRANSPORT_PUBLIC"},
        {q("accommodation"), "HOUSING_RENT"},
        {q("entertainment"), "ENT_MOVIES"},
        {q("shopping"), "SHOP_CLOTHING"},
        {q("utilities"), "UTIL_ELECTRIC"},
        {q("health"), "HEALTH_PHARMACY"},
        {q("other"), "OTHER_MISC"},
        {q("Accommodation"), "Accommodation"},  // case-sensitive: capitalised words stay
        {q("FOOD"), "FOOD"},
        {q("PET_VET"), "PET_VET"},
        {q("something new"), "something new"},
        {q(""), ""},  // present but empty is not absent
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CategoryService::migrate(c.stored), q(c.id))
            << c.stored.value_or(q("<absent>")).toStdString();
    }
}

TEST(CategoryServiceTest, MigratedLegacyWordsAreCatalogueIds) {
    // Goes through the mapping table itself, so a word added later is covered too and a target id
    // that has left the catalogue is caught. The count of eight matches the words listed in the
    // test above.
    for (const auto& [legacy, id] : CategoryService::legacyCategories()) {
        EXPECT_NE(CategoryService::byId(CategoryService::migrate(legacy)), nullptr) << legacy.toStdString();
    }
    EXPECT_EQ(CategoryService::legacyCategories().size(), 8u);
}

TEST(CategoryServiceTest, GroupTypeDefaultsCoverEveryTypeWithCatalogueIds) {
    const auto& defaults = CategoryService::groupTypeDefaults();
    // Defaults run parallel to the enum values. A new group type without a default list fails
    // here, before the loop pairs the two by index.
    ASSERT_EQ(defaults.size(), GroupTypeX::values().size());
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(defaults[i].first, GroupTypeX::name(GroupTypeX::values()[i]));
        EXPECT_EQ(defaults[i].second.back(), q("OTHER_MISC")) << defaults[i].first.toStdString();
        // removeDuplicates changes the list and returns how many items it removed, so it works on
        // a copy; zero means the list had no repeats.
        QStringList unique = defaults[i].second;
        EXPECT_EQ(unique.removeDuplicates(), 0);
        for (const QString& id : defaults[i].second) {
            EXPECT_NE(CategoryService::byId(id), nullptr) << id.toStdString();
        }
    }
}

TEST(CategoryServiceTest, GroupTypeDefaultsKeepTheirOrder) {
    struct Case {
        GroupType type;
        int size;
        const char* first;
        const char* second;
    } cases[] = {
        {GroupType::home, 15, "HOUSING_RENT", "HOUSING_REPAIRS"},
        {GroupType::college, 14, "FOOD_GROCERIES", "FOOD_DINING"},
        {GroupType::trip, 15, "TRAVEL_FLIGHTS", "TRAVEL_HOTELS"},
        {GroupType::meal, 7, "FOOD_DINING", "FOOD_TAKEAWAY"},
        {GroupType::couple, 17, "FOOD_GROCERIES", "FOOD_DINING"},
        {GroupType::other, 13, "FOOD_GROCERIES", "FOOD_DINING"},
    };
    for (const Case& c : cases) {
        const QStringList ids = CategoryService::defaultsFor(c.type);
        // The fatal size check also protects the two index accesses below.
        ASSERT_EQ(ids.size(), c.size) << GroupTypeX::name(c.type).toStdString();
        EXPECT_EQ(ids[0], q(c.first));
        EXPECT_EQ(ids[1], q(c.second));
    }
    const QStringList home = CategoryService::defaultsFor(GroupType::home);
    // Positions count from zero, so these are the eleventh and twelfth entries. indexOf gives -1
    // for a missing id, which makes this a check of presence as well as order.
    EXPECT_EQ(home.indexOf(q("UTIL_TV_LICENCE")), 10);
    EXPECT_EQ(home.indexOf(q("UTIL_TRASH")), 11);
}
