/*
 * Checks how a User is written to and read from its stored map. One richly filled user goes
 * through toJson() and back, which fixes the key names, their order and the nested maps. Further
 * tests feed fromJson() sparse, older or mistyped maps and expect fallbacks instead of errors. The
 * id travels outside the map, as a separate argument. A clock is passed in because a consent
 * without a date takes the current time.
 */
#include "shared/models/user.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A fixed local time of day, so dates in the tests differ only by day.
QDateTime at(int year, int month, int day) { return QDateTime(QDate(year, month, day), QTime(9, 30)); }

// Fills the members behind the keys listed in StoredFormKeepsKeyOrder, so that a key forgotten by
// the writer or the reader shows up. A new stored field belongs here and in that list.
User fullUser() {
    User user;
    user.id = "u1";
    // The outer spaces and capitals are deliberate: email must come back exactly like this, while
    // the stored emailNormalised is trimmed and in lower case.
    user.email = "  Alice@Example.COM ";
    user.displayName = "Alice";
    user.photoUrl = "https://img/a.png";
    user.phoneNumber = "+44 1";
    user.whatsappNumber = "+44 2";
    // Two of the six parts are absent, which lets the key order test see that absent parts are not
    // written.
    user.homeAddress = PostalAddress{"1 High St", std::nullopt, "Leeds", std::nullopt, "LS1", "UK"};
    user.workAddress =
        PostalAddress{std::nullopt, std::nullopt, "York", std::nullopt, std::nullopt, std::nullopt};
    user.messagingHandles = {{MessagingPlatform::signal, "@al"}, {MessagingPlatform::other, "x"}};
    user.socialHandles = {{SocialPlatform::linkedin, "alice"}};
    user.birthdayDay = 3;
    user.birthdayMonth = 11;
    user.birthYear = 1990;
    user.company = "Acme";
    user.jobTitle = "Engineer";
    user.department = "R&D";
    user.website = "https://alice.example";
    user.timeZone = "Europe/London";
    user.preferredContactMethod = PreferredContactMethod::telegram;
    // One flag set among the six and two among the visibility flags; the others keep their
    // defaults and are still written.
    user.doNotContact.phone = true;
    user.visibility.company = true;
    user.visibility.timeZone = true;
    user.profileSharing = ProfileSharing::custom;
    user.sharingExclusions = {"bob"};
    user.consent = ConsentRecord{ConsentBasis::contract, at(2024, 1, 1), "signed", at(2024, 6, 1)};
    user.retention = RetentionPolicy{RetentionBasis::inactivityMonths, at(2030, 1, 1), 24, "GDPR 6(1)(b)"};
    user.defaultCurrency = "EUR";
    user.enabledCurrencies = {"EUR", "GBP"};
    user.customCurrencies = {ValueMap{{"code", "XYZ"}, {"name", "Token"}, {"symbol", "¤"}}};
    user.splitDefaults = {{"trip", "percentage"}};
    user.dashboardOrder = QStringList{"groups", "balance"};
    user.dashboardHidden = {"tips"};
    user.isPending = true;
    user.householdId = "h1";
    user.invitedToGroups = {"g1", "g2"};
    user.createdAt = at(2023, 1, 1);
    user.updatedAt = at(2023, 2, 1);
    user.nwAssets = 100.5;
    user.nwDebts = 20;
    user.nwPotential = 3;
    user.nwUpdatedAt = at(2023, 3, 1);
    user.inviteSentAt = at(2023, 4, 1);
    return user;
}

// A field that is written but not read back, or the reverse, makes the two users differ. The
// consent has a date, so the clock does not affect the result.
TEST(UserRecordTest, StoredFormRoundTripsEveryField) {
    ManualClock clock;
    User user = fullUser();
    EXPECT_EQ(User::fromJson("u1", user.toJson(), clock), user);
}

// Compares the keys as a sequence, so a moved key fails just like a missing one. Of the keys
// listed, emailNormalised alone has no member in fullUser(); it is derived from email.
TEST(UserRecordTest, StoredFormKeepsKeyOrder) {
    std::vector<QString> expected{"email",
                                  "emailNormalised",
                                  "displayName",
                                  "photoUrl",
                                  "phoneNumber",
                                  "whatsappNumber",
                                  "homeAddress",
                                  "workAddress",
                                  "messagingHandles",
                                  "socialHandles",
                                  "birthdayDay",
                                  "birthdayMonth",
                                  "birthYear",
                                  "company",
                                  "jobTitle",
                                  "department",
                                  "website",
                                  "timeZone",
                                  "preferredContactMethod",
                                  "doNotContact",
                                  "visibility",
                                  "profileSharing",
                                  "sharingExclusions",
                                  "consent",
                                  "retention",
                                  "defaultCurrency",
                                  "enabledCurrencies",
                                  "customCurrencies",
                                  "splitDefaults",
                                  "dashboardOrder",
                                  "dashboardHidden",
                                  "isPending",
                                  "householdId",
                                  "invitedToGroups",
                                  "createdAt",
                                  "updatedAt",
                                  "nwAssets",
                                  "nwDebts",
                                  "nwPotential",
                                  "nwUpdatedAt",
                                  "inviteSentAt"};
    ValueMap stored = fullUser().toJson();
    EXPECT_EQ(stored.keys(), expected);
    EXPECT_EQ(stored.value("emailNormalised"), Value("alice@example.com"));
    EXPECT_EQ(stored.value("profileSharing"), Value("custom"));
    // Only the parts that are present become keys, so line1 is followed directly by city.
    EXPECT_EQ(stored.value("homeAddress").toMap().keys(),
              (std::vector<QString>{"line1", "city", "postcode", "country"}));
    // The count covers the flags left at their defaults too, since fullUser() sets just two of
    // them. Adding a visibility flag changes this number.
    EXPECT_EQ(stored.value("visibility").toMap().size(), 17u);
    // The six flags are written even though only phone was set to true.
    EXPECT_EQ(stored.value("doNotContact").toMap().keys(),
              (std::vector<QString>{"all", "email", "phone", "whatsapp", "messaging", "social"}));
    EXPECT_EQ(stored.value("consent").toMap().keys(),
              (std::vector<QString>{"basis", "date", "notes", "withdrawnAt"}));
    EXPECT_EQ(stored.value("retention").toMap().keys(),
              (std::vector<QString>{"basis", "retentionUntil", "inactivityMonths", "legalBasis"}));
}

// Fixes which keys appear when almost nothing is set. Optional members and empty lists leave no
// key, while the two flag maps, the sharing level, the currency and isPending are written with
// their default values.
TEST(UserRecordTest, MinimalUserWritesOnlyAlwaysPresentKeys) {
    User user;
    user.email = "b@x.io";
    user.homeAddress = PostalAddress{};  // six absent parts count as no address
    EXPECT_EQ(user.toJson().keys(),
              (std::vector<QString>{"email", "emailNormalised", "doNotContact", "visibility",
                                    "profileSharing", "defaultCurrency", "isPending"}));
    EXPECT_EQ(user.toJson().value("profileSharing"), Value("public"));
}

// An empty map must read as a default User with just the id set. As the comparison covers the
// whole record, it also shows that missing dates stay unset and are not filled in from the clock.
TEST(UserRecordTest, EmptyDocumentReadsDefaults) {
    ManualClock clock;
    User user = User::fromJson("u", ValueMap{}, clock);
    User expected;
    expected.id = "u";
    EXPECT_EQ(user, expected);
    EXPECT_EQ(user.defaultCurrency, "GBP");
    EXPECT_EQ(user.profileSharing, ProfileSharing::public_);
    EXPECT_FALSE(user.preferredContactMethod);
}

// Documents may carry older snake_case keys. Such a key counts when the current one is absent,
// null as for defaultCurrency, or, for the display name, only blanks: "   " gives way to "Bob
// Old".
TEST(UserRecordTest, LegacyKeysAreReadWhenCurrentKeysAreAbsentOrNull) {
    ManualClock clock;
    ValueMap legacy{
        {"displayName", "   "},
        {"full_name", "Bob Old"},
        {"photo_url", "p"},
        {"phone_number", "1"},
        {"whatsapp_number", "2"},
        {"social_handles", ValueList{Value(ValueMap{{"platform", "youtube"}, {"handle", "bobtube"}})}},
        {"profile_sharing", "minimal"},
        {"sharing_exclusions", ValueList{Value("c")}},
        {"defaultCurrency", nullptr},
        {"default_currency", "EUR"},
        {"is_pending", true},
        {"household_id", "h"},
        {"invited_to_groups", ValueList{Value("g9")}},
    };
    User user = User::fromJson("u", legacy, clock);
    EXPECT_EQ(user.displayName, "Bob Old");
    EXPECT_EQ(user.photoUrl, "p");
    EXPECT_EQ(user.phoneNumber, "1");
    EXPECT_EQ(user.whatsappNumber, "2");
    // Stops the test here if the list is empty, as the next line reads its first element.
    ASSERT_EQ(user.socialHandles.size(), 1u);
    EXPECT_EQ(user.socialHandles[0].platform, SocialPlatform::youtube);
    EXPECT_EQ(user.profileSharing, ProfileSharing::minimal);
    EXPECT_EQ(user.sharingExclusions, QStringList{"c"});
    EXPECT_EQ(user.defaultCurrency, "EUR");
    EXPECT_TRUE(user.isPending);
    EXPECT_EQ(user.householdId, "h");
    EXPECT_EQ(user.invitedToGroups, QStringList{"g9"});

    // When both keys are present the current one wins, even if its value is false. The fallback
    // goes by whether a value exists, not by whether it is true, so isPending stays false although
    // is_pending is true.
    ValueMap both{
        {"defaultCurrency", "USD"}, {"default_currency", "EUR"}, {"isPending", false}, {"is_pending", true}};
    User current = User::fromJson("u", both, clock);
    EXPECT_EQ(current.defaultCurrency, "USD");
    EXPECT_FALSE(current.isPending);
}

// A tab counts as blank like a space, and with both keys blank the name is unset rather than
// empty. A real name loses its outer spaces, unlike email, which is kept as stored.
TEST(UserRecordTest, BlankDisplayNamesReadAsNone) {
    ManualClock clock;
    EXPECT_FALSE(User::fromJson("u", ValueMap{{"displayName", " "}, {"full_name", "\t"}}, clock).displayName);
    EXPECT_EQ(User::fromJson("u", ValueMap{{"displayName", " Ann "}}, clock).displayName, "Ann");
}

// Each enumeration here has its own fallback for an unknown or missing text, and the entry around
// it is kept. Changing a fallback changes how documents already stored are read.
TEST(UserRecordTest, EnumerationFallbacks) {
    ManualClock clock;
    ValueMap data{
        {"messagingHandles", ValueList{Value(ValueMap{{"platform", "whatsapp"}, {"handle", "w"}}),
                                       Value(ValueMap{{"platform", "telegram"}})}},
        {"socialHandles", ValueList{Value(ValueMap{{"handle", "s"}})}},
        {"preferredContactMethod", "carrier pigeon"},
        {"profileSharing", "everyone"},
        {"consent", ValueMap{{"basis", "vibes"}}},
        {"retention", ValueMap{{"basis", 3}}},
    };
    User user = User::fromJson("u", data, clock);
    ASSERT_EQ(user.messagingHandles.size(), 2u);
    // "whatsapp" is no messaging platform name here, so the handle is kept under other.
    EXPECT_EQ(user.messagingHandles[0].platform, MessagingPlatform::other);
    EXPECT_EQ(user.messagingHandles[1].platform, MessagingPlatform::telegram);
    // A missing handle reads as an empty text and does not drop the entry.
    EXPECT_EQ(user.messagingHandles[1].handle, "");
    EXPECT_EQ(user.socialHandles[0].platform, SocialPlatform::twitterX);
    // An unknown text gives any, but a missing one gives no value at all, as the std::nullopt call
    // further down shows.
    EXPECT_EQ(user.preferredContactMethod, PreferredContactMethod::any);
    EXPECT_EQ(user.profileSharing, ProfileSharing::public_);
    ASSERT_TRUE(user.consent);
    EXPECT_EQ(user.consent->basis, ConsentBasis::explicit_);
    // The comparison relies on the manual clock standing still between the read and this call.
    EXPECT_EQ(user.consent->date, clock.nowDateTime()) << "a consent without date is dated now";
    ASSERT_TRUE(user.retention);
    EXPECT_EQ(user.retention->basis, RetentionBasis::ongoing);

    // The same fallbacks through the conversion functions directly, for a text that is absent
    // rather than unknown.
    EXPECT_EQ(messagingPlatformFromFirestore(std::nullopt), MessagingPlatform::other);
    EXPECT_EQ(socialPlatformFromFirestore(std::nullopt), SocialPlatform::twitterX);
    EXPECT_EQ(preferredContactMethodFromFirestore(std::nullopt), std::nullopt);
    EXPECT_EQ(profileSharingFromString(std::nullopt), ProfileSharing::public_);
    EXPECT_EQ(profileSharingFromString(QString("public")), ProfileSharing::public_);
    // The enumerator has a trailing underscore because explicit is a C++ keyword; the stored name
    // does not have it.
    EXPECT_EQ(consentBasisName(ConsentBasis::explicit_), "explicit");
}

// A value of the wrong type must not make the whole record unreadable. Single values fall back to
// their default or to unset, and containers lose only the unusable elements.
TEST(UserRecordTest, MistypedFieldsReadAsDefaults) {
    ManualClock clock;
    ValueMap data{
        {"email", 12},
        {"birthdayDay", "3"},
        {"birthYear", 1990.0},
        {"messagingHandles", 5},
        {"socialHandles", "x"},
        {"doNotContact", ValueMap{{"email", "yes"}, {"all", true}}},
        {"visibility", ValueList{Value(true)}},
        {"enabledCurrencies", ValueList{Value("EUR"), Value(3), Value("USD")}},
        {"customCurrencies", ValueList{Value("EUR"), Value(ValueMap{{"code", "ABC"}})}},
        {"splitDefaults", ValueMap{{"trip", "equal"}, {"meal", 1}}},
        {"dashboardOrder", "a,b"},
        {"invitedToGroups", 7},
        {"nwAssets", "100"},
        {"createdAt", "2024-01-01"},
        {"homeAddress", "1 High St"},
        {"consent", 4},
    };
    User user = User::fromJson("u", data, clock);
    EXPECT_EQ(user.email, "");
    EXPECT_FALSE(user.birthdayDay);
    // A double with a whole value is accepted as an integer, whereas the text "3" for birthdayDay
    // is not.
    EXPECT_EQ(user.birthYear, 1990);
    EXPECT_TRUE(user.messagingHandles.empty());
    EXPECT_TRUE(user.socialHandles.empty());
    // Flags are read one by one: the unusable email flag stays false and does not affect all.
    EXPECT_TRUE(user.doNotContact.all);
    EXPECT_FALSE(user.doNotContact.email);
    // A list in place of the flag map leaves the default visibility, not a partly filled one.
    EXPECT_EQ(user.visibility, ContactFieldVisibility{});
    // The 3 is dropped and the remaining codes keep their order.
    EXPECT_EQ(user.enabledCurrencies, (QStringList{"EUR", "USD"}));
    ASSERT_EQ(user.customCurrencies.size(), 1u);
    EXPECT_EQ(user.customCurrencies[0].value("code"), Value("ABC"));
    // Only the pair with a text value survives; meal, with the number 1, is left out.
    EXPECT_EQ(user.splitDefaults, (QMap<QString, QString>{{"trip", "equal"}}));
    // The text "a,b" is not split into a list, so the order stays unset rather than becoming
    // empty.
    EXPECT_FALSE(user.dashboardOrder);
    EXPECT_TRUE(user.invitedToGroups.isEmpty());
    EXPECT_FALSE(user.nwAssets);
    EXPECT_FALSE(user.createdAt);
    EXPECT_FALSE(user.homeAddress);
    // Only a map yields a consent. The number 4 gives none, while a map with an unknown basis
    // still gives a record, as in EnumerationFallbacks.
    EXPECT_FALSE(user.consent);
}

// A user built from a sign-in account takes its id and display name. The missing address becomes
// an empty text because email is not optional, whereas the missing photo stays unset. The
// remaining checks expect the same defaults as for an empty document.
TEST(UserRecordTest, UserFromAuthenticationAccount) {
    AuthUser auth{"uid9", std::nullopt, true, "Dana", std::nullopt, {}};
    User user = User::fromAuthUser(auth);
    EXPECT_EQ(user.id, "uid9");
    EXPECT_EQ(user.email, "");
    EXPECT_EQ(user.displayName, "Dana");
    EXPECT_FALSE(user.photoUrl);
    EXPECT_EQ(user.defaultCurrency, "GBP");
    EXPECT_EQ(user.profileSharing, ProfileSharing::public_);
    EXPECT_FALSE(user.isPending);
}

}  // namespace
}  // namespace quorvel
