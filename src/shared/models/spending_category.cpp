/*
 * Holds the built-in catalogue of spending categories and the translation from an older set of
 * category keys to current ids. The data sits in two constant tables of plain C strings, which are
 * turned into QString lists on first use and kept for the rest of the run. Migration walks the
 * older-key list and passes through whatever it does not find, so it can be applied to old and
 * current values alike. The two tables are tied together by id alone: each target of the older
 * keys is also the id of a catalogue row.
 */
#include "shared/models/spending_category.h"

namespace quorvel {

namespace {

// One translation step: a value found in old records and the catalogue id that replaces it. Both
// pointers refer to string literals, so nothing here owns memory.
struct LegacyRow {
    const char* stored;
    const char* id;
};

// Each old key covers a broad area but lands on a single, narrower category: "food" becomes
// FOOD_GROCERIES, although the catalogue also has FOOD_DINING and FOOD_COFFEE. The step cannot be
// undone, because afterwards a migrated "food" looks the same as a record that was saved as
// FOOD_GROCERIES. When an id is renamed in kRows, change it here as well; no check in this code
// ties the two tables together, and migration would go on returning the old id.
constexpr LegacyRow kLegacyRows[] = {
    {"food", "FOOD_GROCERIES"},      {"transport", "TRANSPORT_PUBLIC"}, {"accommodation", "HOUSING_RENT"},
    {"entertainment", "ENT_MOVIES"}, {"shopping", "SHOP_CLOTHING"},     {"utilities", "UTIL_ELECTRIC"},
    {"health", "HEALTH_PHARMACY"},   {"other", "OTHER_MISC"},
};

// One catalogue entry as bare strings, where the position alone gives each its meaning. A twelfth
// string fails to compile, but a row with ten compiles and leaves the last pointer null, and a
// string dropped from the middle shifts the later ones one place to the left. Write the parent and
// the last key out in full, since neither follows from the id: UTIL_GAS belongs to UTILITIES,
// GIFT_GIFTS belongs to OTHER, and FOOD_TAKEAWAY has the key "food_delivery".
struct CategoryRow {
    const char* fields[11];
};

// id, parent, top-level group, parent label, display name, short, broad, mid, UK, US, legacy key
constexpr CategoryRow kRows[] = {
    {"HOUSING_RENT", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Rent / Mortgage", "Rent/Mortgage",
     "Rent & Mortgage", "Rent & Mortgage", "Rent", "Mortgage", "housing_rent"},
    {"HOUSING_PROPERTY_TAX", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Property / Council Tax",
     "Property Tax", "Taxes", "Taxes", "Council Tax", "Property Tax", "housing_property_tax"},
    {"HOUSING_INSURANCE", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Home Insurance", "Home Insurance",
     "Insurance", "Insurance", "Home Insurance", "Homeowners Insurance", "housing_insurance"},
    {"HOUSING_HOA", "HOUSING", "LIFE_ESSENTIALS", "Housing", "HOA / Service Charges", "Service Charges",
     "Housing", "Fees", "Service Charge", "HOA Fees", "housing_hoa"},
    {"HOUSING_REPAIRS", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Home Repairs", "Repairs",
     "Home Maintenance", "Home Maintenance", "Repairs", "Repairs", "housing_repairs"},
    {"HOUSING_MAINTENANCE", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Home Maintenance", "Maintenance",
     "Home Maintenance", "Home Maintenance", "Upkeep", "Maintenance", "housing_maintenance"},
    {"HOUSING_FURNITURE", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Furniture", "Furniture", "Household",
     "Furniture", "Furniture", "Furniture", "housing_furniture"},
    {"HOUSING_IMPROVEMENTS", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Home Improvements", "Improvements",
     "Home Maintenance", "Home Maintenance", "DIY", "Home Improvement", "housing_improvements"},
    {"HOUSING_MOVING", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Moving Costs", "Moving", "Housing", "Moving",
     "Removals", "Moving", "housing_moving"},
    {"HOUSING_SECURITY", "HOUSING", "LIFE_ESSENTIALS", "Housing", "Home Security", "Security", "Household",
     "Security", "Home Security", "Home Security", "housing_security"},
    {"UTIL_ELECTRIC", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "Electricity", "Electricity", "Utilities",
     "Utilities", "Electric", "Electric", "utilities_electric"},
    {"UTIL_GAS", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "Gas", "Gas", "Utilities", "Utilities", "Gas",
     "Natural Gas", "utilities_gas"},
    {"UTIL_WATER", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "Water", "Water", "Utilities", "Utilities",
     "Water Rates", "Water", "utilities_water"},
    {"UTIL_TRASH", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "Trash / Recycling", "Trash", "Utilities",
     "Utilities", "Bin Collection", "Trash", "utilities_trash"},
    {"UTIL_INTERNET", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "Internet", "Internet", "Internet & Phone",
     "Internet & Phone", "Broadband", "Internet", "utilities_internet"},
    {"UTIL_MOBILE", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "Mobile Phone", "Mobile", "Internet & Phone",
     "Internet & Phone", "Mobile", "Cell Phone", "utilities_mobile"},
    {"UTIL_TV", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "TV / Cable", "TV/Cable", "TV", "TV", "TV",
     "Cable", "utilities_tv"},
    {"UTIL_TV_LICENCE", "UTILITIES", "LIFE_ESSENTIALS", "Utilities", "TV Licence", "TV Licence", "TV", "Fees",
     "TV Licence", "None", "utilities_tv_licence"},
    {"FOOD_GROCERIES", "FOOD", "DAILY_LIVING", "Food & Drink", "Groceries", "Groceries", "Groceries",
     "Groceries", "Food Shop", "Groceries", "food_groceries"},
    {"FOOD_DINING", "FOOD", "DAILY_LIVING", "Food & Drink", "Dining Out", "Dining", "Restaurants",
     "Restaurants", "Eating Out", "Dining Out", "food_dining"},
    {"FOOD_TAKEAWAY", "FOOD", "DAILY_LIVING", "Food & Drink", "Takeaway & Delivery", "Takeaway", "Takeaways",
     "Food Delivery", "Takeaway", "Delivery", "food_delivery"},
    {"FOOD_COFFEE", "FOOD", "DAILY_LIVING", "Food & Drink", "Coffee Shops", "Coffee", "Coffee", "Coffee",
     "Coffee", "Coffee", "food_coffee"},
    {"FOOD_ALCOHOL", "FOOD", "DAILY_LIVING", "Food & Drink", "Alcohol & Bars", "Drinks", "Alcohol", "Bars",
     "Pub", "Bar", "food_alcohol"},
    {"FOOD_SNACKS", "FOOD", "DAILY_LIVING", "Food & Drink", "Snacks", "Snacks", "Groceries", "Groceries",
     "Snacks", "Snacks", "food_snacks"},
    {"FOOD_MEALKITS", "FOOD", "DAILY_LIVING", "Food & Drink", "Meal Kits", "Meal Kits", "Groceries",
     "Groceries", "Recipe Boxes", "Meal Kits", "food_mealkits"},
    {"TRANSPORT_FUEL", "TRANSPORT", "MOBILITY", "Transport", "Fuel", "Fuel", "Transport", "Fuel", "Petrol",
     "Gas", "transport_fuel"},
    {"TRANSPORT_PUBLIC", "TRANSPORT", "MOBILITY", "Transport", "Public Transport", "Public Transport",
     "Transport", "Public Transit", "Bus & Tube", "Transit", "transport_public"},
    {"TRANSPORT_TRAIN", "TRANSPORT", "MOBILITY", "Transport", "Train", "Train", "Transport", "Public Transit",
     "Train", "Train", "transport_train"},
    {"TRANSPORT_TAXI", "TRANSPORT", "MOBILITY", "Transport", "Taxi / Rideshare", "Taxi", "Transport",
     "Rideshare", "Taxi", "Rideshare", "transport_taxi"},
    {"TRANSPORT_CAR_PAYMENT", "TRANSPORT", "MOBILITY", "Transport", "Car Payment", "Car Payment", "Car",
     "Car Costs", "Car Finance", "Car Payment", "transport_car_payment"},
    {"TRANSPORT_INSURANCE", "TRANSPORT", "MOBILITY", "Transport", "Car Insurance", "Car Insurance",
     "Insurance", "Insurance", "Car Insurance", "Auto Insurance", "transport_insurance"},
    {"TRANSPORT_MAINTENANCE", "TRANSPORT", "MOBILITY", "Transport", "Car Maintenance", "Car Maintenance",
     "Car", "Car Costs", "Car Service", "Auto Repair", "transport_maintenance"},
    {"TRANSPORT_PARKING", "TRANSPORT", "MOBILITY", "Transport", "Parking", "Parking", "Car",
     "Parking & Tolls", "Parking", "Parking", "transport_parking"},
    {"TRANSPORT_TOLLS", "TRANSPORT", "MOBILITY", "Transport", "Tolls", "Tolls", "Car", "Parking & Tolls",
     "Tolls", "Tolls", "transport_tolls"},
    {"TRANSPORT_CYCLING", "TRANSPORT", "MOBILITY", "Transport", "Cycling", "Cycling", "Transport", "Cycling",
     "Cycling", "Biking", "transport_cycling"},
    {"TRANSPORT_CAR_WASH", "TRANSPORT", "MOBILITY", "Transport", "Car Wash", "Car Wash", "Car", "Car Costs",
     "Car Wash", "Car Wash", "transport_car_wash"},
    {"TRANSPORT_FERRY", "TRANSPORT", "MOBILITY", "Transport", "Ferry", "Ferry", "Transport", "Ferry", "Ferry",
     "Ferry", "transport_ferry"},
    {"SHOP_CLOTHING", "SHOPPING", "DAILY_LIVING", "Shopping", "Clothing", "Clothing", "Clothing", "Clothing",
     "Clothes", "Clothes", "shopping_clothing"},
    {"SHOP_SHOES", "SHOPPING", "DAILY_LIVING", "Shopping", "Shoes", "Shoes", "Clothing", "Clothing", "Shoes",
     "Shoes", "shopping_shoes"},
    {"SHOP_ACCESSORIES", "SHOPPING", "DAILY_LIVING", "Shopping", "Accessories", "Accessories", "Clothing",
     "Clothing", "Accessories", "Accessories", "shopping_accessories"},
    {"SHOP_PERSONAL_CARE", "SHOPPING", "DAILY_LIVING", "Shopping", "Personal Care", "Personal Care",
     "Personal Care", "Personal Care", "Toiletries", "Toiletries", "shopping_personal_care"},
    {"SHOP_GROOMING", "SHOPPING", "DAILY_LIVING", "Shopping", "Hair & Grooming", "Grooming", "Personal Care",
     "Personal Care", "Hairdresser", "Barber", "shopping_grooming"},
    {"SHOP_COSMETICS", "SHOPPING", "DAILY_LIVING", "Shopping", "Cosmetics", "Cosmetics", "Personal Care",
     "Personal Care", "Make-up", "Makeup", "shopping_cosmetics"},
    {"SHOP_LAUNDRY", "SHOPPING", "DAILY_LIVING", "Shopping", "Laundry", "Laundry", "Household", "Laundry",
     "Launderette", "Laundromat", "shopping_laundry"},
    {"SHOP_LUGGAGE", "SHOPPING", "DAILY_LIVING", "Shopping", "Luggage", "Luggage", "Shopping", "Luggage",
     "Luggage", "Luggage", "shopping_luggage"},
    {"ENT_MOVIES", "ENTERTAINMENT", "LIFESTYLE", "Entertainment", "Movies", "Movies", "Entertainment",
     "Cinema", "Cinema", "Movies", "entertainment_movies"},
    {"ENT_MUSIC", "ENTERTAINMENT", "LIFESTYLE", "Entertainment", "Music", "Music", "Entertainment", "Music",
     "Music", "Music", "entertainment_music"},
    {"ENT_GAMES", "ENTERTAINMENT", "LIFESTYLE", "Entertainment", "Games", "Games", "Entertainment",
     "Hobbies & Games", "Games", "Games", "entertainment_games"},
    {"ENT_EVENTS", "ENTERTAINMENT", "LIFESTYLE", "Entertainment", "Events & Concerts", "Events",
     "Entertainment", "Events", "Gigs & Shows", "Concerts", "entertainment_events"},
    {"ENT_BOOKS", "ENTERTAINMENT", "LIFESTYLE", "Entertainment", "Books", "Books", "Education", "Books",
     "Books", "Books", "entertainment_books"},
    {"ENT_HOBBIES", "ENTERTAINMENT", "LIFESTYLE", "Entertainment", "Hobbies", "Hobbies", "Hobbies",
     "Hobbies & Games", "Hobbies", "Hobbies", "entertainment_hobbies"},
    {"SUB_STREAMING", "SUBSCRIPTIONS", "LIFESTYLE", "Subscriptions", "Streaming Services", "Streaming",
     "Subscriptions", "Streaming", "Streaming", "Streaming", "subscriptions_streaming"},
    {"SUB_MUSIC", "SUBSCRIPTIONS", "LIFESTYLE", "Subscriptions", "Music Subscriptions", "Music Subs",
     "Subscriptions", "Music", "Music Streaming", "Music Streaming", "subscriptions_music"},
    {"SUB_SOFTWARE", "SUBSCRIPTIONS", "LIFESTYLE", "Subscriptions", "Software & Apps", "Software",
     "Subscriptions", "Software", "Apps", "Apps", "subscriptions_software"},
    {"SUB_NEWS", "SUBSCRIPTIONS", "LIFESTYLE", "Subscriptions", "News & Magazines", "News", "Subscriptions",
     "News", "Newspapers", "Newspapers", "subscriptions_news"},
    {"SUB_FITNESS", "SUBSCRIPTIONS", "LIFESTYLE", "Subscriptions", "Fitness Subscriptions", "Fitness",
     "Fitness", "Gym", "Gym", "Gym", "subscriptions_fitness"},
    {"TRAVEL_FLIGHTS", "TRAVEL", "TRAVEL", "Travel & Holidays", "Flights", "Flights", "Travel", "Flights",
     "Flights", "Airfare", "travel_flights"},
    {"TRAVEL_HOTELS", "TRAVEL", "TRAVEL", "Travel & Holidays", "Accommodation", "Accommodation", "Travel",
     "Lodging", "Hotels", "Hotels", "travel_hotels"},
    {"TRAVEL_CAR_RENTAL", "TRAVEL", "TRAVEL", "Travel & Holidays", "Car Rental", "Car Rental", "Travel",
     "Car Rental", "Car Hire", "Car Rental", "travel_car_rental"},
    {"TRAVEL_INSURANCE", "TRAVEL", "TRAVEL", "Travel & Holidays", "Travel Insurance", "Travel Insurance",
     "Insurance", "Insurance", "Travel Insurance", "Travel Insurance", "travel_insurance"},
    {"TRAVEL_ACTIVITIES", "TRAVEL", "TRAVEL", "Travel & Holidays", "Attractions", "Attractions", "Travel",
     "Sightseeing", "Days Out", "Tours", "travel_activities"},
    {"TRAVEL_FERRY", "TRAVEL", "TRAVEL", "Travel & Holidays", "Ferry", "Ferry", "Travel", "Ferry", "Ferry",
     "Ferry", "travel_ferry"},
    {"FAMILY_CHILDCARE", "FAMILY", "FAMILY", "Family & Kids", "Childcare", "Childcare", "Childcare",
     "Childcare", "Nursery", "Daycare", "family_childcare"},
    {"FAMILY_SCHOOL_FEES", "FAMILY", "FAMILY", "Family & Kids", "School Fees", "School Fees", "Education",
     "Tuition", "School Fees", "Tuition", "family_school_fees"},
    {"FAMILY_SUPPLIES", "FAMILY", "FAMILY", "Family & Kids", "School Supplies", "School Supplies",
     "Education", "School Supplies", "School Uniform", "School Supplies", "family_supplies"},
    {"FAMILY_TOYS", "FAMILY", "FAMILY", "Family & Kids", "Toys", "Toys", "Kids", "Toys", "Toys", "Toys",
     "family_toys"},
    {"FAMILY_ACTIVITIES", "FAMILY", "FAMILY", "Family & Kids", "Kids Activities", "Kids Activities", "Kids",
     "Kids Activities", "Clubs", "Extracurriculars", "family_activities"},
    {"FAMILY_ALLOWANCE", "FAMILY", "FAMILY", "Family & Kids", "Allowance", "Allowance", "Kids", "Allowance",
     "Pocket Money", "Allowance", "family_allowance"},
    {"HEALTH_DOCTOR", "HEALTH", "HEALTH", "Health & Medical", "Doctor Visits", "Doctor", "Healthcare",
     "Medical", "GP", "Doctor", "health_doctor"},
    {"HEALTH_DENTAL", "HEALTH", "HEALTH", "Health & Medical", "Dental Care", "Dental", "Healthcare",
     "Medical", "Dentist", "Dentist", "health_dental"},
    {"HEALTH_VISION", "HEALTH", "HEALTH", "Health & Medical", "Vision Care", "Vision", "Healthcare",
     "Medical", "Optician", "Eye Doctor", "health_vision"},
    {"HEALTH_PHARMACY", "HEALTH", "HEALTH", "Health & Medical", "Pharmacy", "Pharmacy", "Healthcare",
     "Pharmacy", "Chemist", "Drugstore", "health_pharmacy"},
    {"HEALTH_INSURANCE", "HEALTH", "HEALTH", "Health & Medical", "Health Insurance", "Health Insurance",
     "Insurance", "Insurance", "Private Health Cover", "Health Insurance", "health_insurance"},
    {"PET_FOOD", "PETS", "FAMILY", "Pets", "Pet Food", "Pet Food", "Pets", "Pet Supplies", "Pet Food",
     "Pet Food", "pets_food"},
    {"PET_VET", "PETS", "FAMILY", "Pets", "Vet Bills", "Vet", "Pets", "Vet", "Vet", "Vet", "pets_vet"},
    {"PET_INSURANCE", "PETS", "FAMILY", "Pets", "Pet Insurance", "Pet Insurance", "Insurance", "Insurance",
     "Pet Insurance", "Pet Insurance", "pets_insurance"},
    {"PET_SUPPLIES", "PETS", "FAMILY", "Pets", "Pet Supplies", "Pet Supplies", "Pets", "Pet Supplies",
     "Pet Supplies", "Pet Supplies", "pets_supplies"},
    {"FIN_SAVINGS", "FINANCIAL", "FINANCIAL", "Financial", "Savings", "Savings", "Savings", "Savings",
     "Savings", "Savings", "financial_savings"},
    {"FIN_INVESTMENTS", "FINANCIAL", "FINANCIAL", "Financial", "Investments", "Investments", "Investments",
     "Investments", "ISA & Shares", "Investments", "financial_investments"},
    {"FIN_LOANS", "FINANCIAL", "FINANCIAL", "Financial", "Loan Repayments", "Loans", "Debt", "Loans", "Loan",
     "Loan", "financial_loans"},
    {"FIN_CREDIT_CARDS", "FINANCIAL", "FINANCIAL", "Financial", "Credit Cards", "Credit Cards", "Debt",
     "Credit Cards", "Credit Card", "Credit Card", "financial_credit_cards"},
    {"FIN_BANK_FEES", "FINANCIAL", "FINANCIAL", "Financial", "Bank Fees", "Bank Fees", "Fees", "Fees",
     "Bank Charges", "Bank Fees", "financial_bank_fees"},
    {"FIN_TAX_SERVICES", "FINANCIAL", "FINANCIAL", "Financial", "Tax & Accounting", "Tax & Accounting",
     "Taxes", "Taxes", "Accountant", "Tax Prep", "financial_tax_services"},
    {"GIFT_GIFTS", "OTHER", "OTHER", "Other & Giving", "Gifts", "Gifts", "Gifts", "Gifts", "Presents",
     "Gifts", "other_gifts"},
    {"GIFT_CHARITY", "OTHER", "OTHER", "Other & Giving", "Charity", "Charity", "Charity", "Donations",
     "Charity", "Donations", "other_charity"},
    {"OTHER_MISC", "OTHER", "OTHER", "Other & Giving", "Miscellaneous", "Misc", "Other", "Other", "Misc",
     "Misc", "other_misc"},
    {"OTHER_EMERGENCY", "OTHER", "OTHER", "Other & Giving", "Emergency", "Emergency", "Other", "Emergency",
     "Emergency", "Emergency", "other_emergency"},
};

// Builds a category by handing over the row's strings in column order. The member order of
// SpendingCategory, the column order of kRows and the indexes here must therefore agree. All the
// values are strings, so swapping two of them still compiles and would just put a label in the
// wrong place.
SpendingCategory fromRow(const CategoryRow& row) {
    // Captures the row by reference, which is enough because the lambda is used only while this
    // call runs. The index is not checked and must stay within 0 to 10. A null pointer from a
    // short row would become a null QString.
    auto text = [&row](int i) { return QString::fromUtf8(row.fields[i]); };
    // For the TRANSPORT_FUEL row, text(0) is the id, text(1) is "TRANSPORT", text(4) is "Fuel",
    // text(8) is the UK label "Petrol", text(9) is the US label "Gas" and text(10) is
    // "transport_fuel".
    return SpendingCategory{text(0), text(1), text(2), text(3), text(4), text(5),
                            text(6), text(7), text(8), text(9), text(10)};
}

}  // namespace

// Returns the one shared list, in the order of the rows in kRows, so moving a row changes the
// order callers see. Look entries up by id rather than by label: "Ferry" is the display name of
// both TRANSPORT_FERRY and TRAVEL_FERRY. The text "None" in the US column of UTIL_TV_LICENCE is an
// ordinary string too, not a missing value.
const std::vector<SpendingCategory>& categoryCatalogue() {
    // A function-local static is built on the first call, and the language makes other threads
    // wait until that is done. It also lets code that runs during static initialisation elsewhere
    // call this function and get a full list, which a namespace-scope vector could not promise.
    static const std::vector<SpendingCategory> catalogue = [] {
        std::vector<SpendingCategory> entries;
        // The row count is known from the table, so the vector allocates once instead of growing
        // as the rows are added.
        entries.reserve(std::size(kRows));
        for (const CategoryRow& row : kRows) entries.push_back(fromRow(row));
        return entries;
    }();
    // Handing out a reference avoids copying the whole list; it stays valid until static objects
    // are destroyed at program exit.
    return catalogue;
}

// Gives the category id to use for a stored value. An absent value becomes OTHER_MISC, "transport"
// becomes TRANSPORT_PUBLIC, and "FOOD_DINING" comes back as it went in. Running it again on its
// own result changes nothing, because no target id is itself an old key, so callers need not track
// whether a record has been migrated already.
QString migratedCategoryId(const std::optional<QString>& stored) {
    // Absence has to be settled before the loop, which dereferences the optional. The result is
    // the same id that the old key "other" gets.
    if (!stored) return QStringLiteral("OTHER_MISC");
    // A linear scan is enough for eight short rows. The old keys are all different, so at most one
    // row can match and their order does not affect the result.
    for (const auto& [legacy, id] : legacyCategoryIds()) {
        // The comparison is exact and case-sensitive, so "Food" is not taken for "food" and falls
        // through to the end.
        if (legacy == *stored) return id;
    }
    // This covers current ids and unknown text alike, without checking either against the
    // catalogue. A caller that looks the result up must therefore be ready to find no entry. The
    // keys in the last column of kRows are not translated here: "food_groceries" is returned
    // unchanged, while "food" is replaced.
    return *stored;
}

// Offers the old-key table as pairs of old key and current id, in table order. migratedCategoryId
// reads the same list, so a row added to kLegacyRows reaches both it and direct callers.
const std::vector<std::pair<QString, QString>>& legacyCategoryIds() {
    // Built once on the first call, as in categoryCatalogue, so repeated migrations do not convert
    // the C strings again.
    static const std::vector<std::pair<QString, QString>> legacy = [] {
        std::vector<std::pair<QString, QString>> rows;
        for (const LegacyRow& row : kLegacyRows) {
            // The old key goes first and the id second; migratedCategoryId unpacks the pair in
            // that order, and swapping them would make it translate current ids back into old
            // keys.
            rows.emplace_back(QString::fromUtf8(row.stored), QString::fromUtf8(row.id));
        }
        return rows;
    }();
    return legacy;
}

}  // namespace quorvel
