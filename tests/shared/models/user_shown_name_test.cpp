/*
 * Checks the names under which users are shown. shownName() picks the text for one user,
 * distinctNames() makes the names within a group tell people apart, and shortened() cuts a name to
 * a length. The three are tested separately, by tables whose case names become the test names.
 */
#include "shared/models/user.h"

#include "support/case_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

struct NameCase {
    std::string name;
    std::optional<QString> displayName;
    QString email;
    QString shown;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class UserShownNameTest : public ::testing::TestWithParam<NameCase> {};

// The id is set so that a fallback to it would show; with neither name nor address the result must
// be empty instead.
TEST_P(UserShownNameTest, TheDisplayNameElseTheAddress) {
    User user;
    user.id = QStringLiteral("u1");
    user.email = GetParam().email;
    user.displayName = GetParam().displayName;
    EXPECT_EQ(user.shownName(), GetParam().shown);
}

// An unset name, an empty one and one of only spaces are separate inputs, and each leads to the
// address.
INSTANTIATE_TEST_SUITE_P(
    Users, UserShownNameTest,
    ::testing::Values(NameCase{"named", QStringLiteral("Ann"), QStringLiteral("ann@example.com"),
                               QStringLiteral("Ann")},
                      NameCase{"no_name", std::nullopt, QStringLiteral("bruno@example.com"),
                               QStringLiteral("bruno@example.com")},
                      NameCase{"empty_name", QString(), QStringLiteral("cleo@example.com"),
                               QStringLiteral("cleo@example.com")},
                      NameCase{"blank_name", QStringLiteral("   "), QStringLiteral("dan@example.com"),
                               QStringLiteral("dan@example.com")},
                      NameCase{"id_never_shown", std::nullopt, QString(), QString()}),
    [](const auto& info) { return info.param.name; });

// A plain row from which the test builds a User; guest becomes isPending.
struct Person {
    const char* id;
    const char* name;  // "" for none
    const char* email;
    bool guest;
};

// shown holds one pair per distinct id, so it can be shorter than people.
struct NamesakeCase {
    std::string name;
    std::vector<Person> people;
    std::vector<std::pair<const char*, const char*>> shown;  // id, name
};

void PrintTo(const NamesakeCase& c, std::ostream* os) { *os << c.name; }

class UserDistinctNamesTest : public ::testing::TestWithParam<NamesakeCase> {};

// The sizes are compared first, because the loop looks only at expected ids and would miss an
// extra one.
TEST_P(UserDistinctNamesTest, NamesakesReadApart) {
    std::vector<User> users;
    for (const Person& person : GetParam().people) {
        User user;
        user.id = QString::fromUtf8(person.id);
        // An empty name leaves displayName unset, which makes the address the name to tell apart.
        if (*person.name) user.displayName = QString::fromUtf8(person.name);
        user.email = QString::fromUtf8(person.email);
        user.isPending = person.guest;
        users.push_back(user);
    }
    const QHash<QString, QString> names = User::distinctNames(users);
    ASSERT_EQ(names.size(), static_cast<qsizetype>(GetParam().shown.size()));
    for (const auto& [id, shown] : GetParam().shown)
        EXPECT_EQ(names.value(QString::fromUtf8(id)).toStdString(), std::string(shown)) << id;
    // The same people in another order get the same names.
    std::reverse(users.begin(), users.end());
    // Names may depend only on the people, not on the order in which a caller lists them.
    EXPECT_EQ(User::distinctNames(users), names);
}

// Namesakes get their address added, or "(guest)" for a single guest without one. Where that
// cannot separate them, they are numbered by id: "zz" is listed before "aa", yet "aa" gets 1 and
// "zz" gets 2, and the Bob with an address takes no number. "bob " counts as a namesake of "Bob"
// but keeps its own spelling, hence the two spaces before its dot. The same id listed twice is one
// person and needs no addition.
INSTANTIATE_TEST_SUITE_P(
    People, UserDistinctNamesTest,
    ::testing::Values(
        NamesakeCase{"different_names",
                     {{"a", "Ann", "ann@x.org", false}, {"b", "Bob", "", true}},
                     {{"a", "Ann"}, {"b", "Bob"}}},
        NamesakeCase{"addresses_tell_apart",
                     {{"b1", "Bob", "bob@x.org", false}, {"b2", "Bob", "bobby@y.org", true}},
                     {{"b1", "Bob (bob@x.org)"}, {"b2", "Bob (bobby@y.org)"}}},
        NamesakeCase{"a_lone_guest_without_address",
                     {{"b1", "Bob", "bob@x.org", false}, {"b2", "Bob", "", true}},
                     {{"b1", "Bob (bob@x.org)"}, {"b2", "Bob (guest)"}}},
        NamesakeCase{"guests_without_address_numbered_by_id",
                     {{"zz", "Bob", "", true}, {"aa", "Bob", "", true}, {"b1", "Bob", "bob@x.org", false}},
                     {{"aa", "Bob \u00B7 1"}, {"zz", "Bob \u00B7 2"}, {"b1", "Bob (bob@x.org)"}}},
        NamesakeCase{"case_and_spaces_do_not_hide_a_namesake",
                     {{"b1", "Bob", "", true}, {"b2", "bob ", "", true}},
                     {{"b1", "Bob \u00B7 1"}, {"b2", "bob  \u00B7 2"}}},
        NamesakeCase{"named_by_the_same_address",
                     {{"b1", "", "bob@x.org", false}, {"b2", "", "bob@x.org", true}},
                     {{"b1", "bob@x.org \u00B7 1"}, {"b2", "bob@x.org \u00B7 2"}}},
        NamesakeCase{
            "one_person_listed_twice", {{"b1", "Bob", "", true}, {"b1", "Bob", "", true}}, {{"b1", "Bob"}}}),
    [](const auto& info) { return info.param.name; });

struct ShortCase {
    std::string name;
    QString full;
    QString shown;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class UserShortenedNameTest : public ::testing::TestWithParam<ShortCase> {};

// The limit of 10 includes the ellipsis and counts UTF-16 units, as QString::size() does.
TEST_P(UserShortenedNameTest, ALongNameEndsInAnEllipsis) {
    EXPECT_EQ(User::shortened(GetParam().full, 10), GetParam().shown);
    EXPECT_LE(User::shortened(GetParam().full, 10).size(), 10);
}

// "Annabelle L" has 11 units, so 9 are kept and the ellipsis makes 10. "Trips " takes 6 units and
// the flag 4 more, so a cut after 9 would fall inside the flag and the whole flag goes. "Trip "
// takes 5, the flag ends exactly at 9, and it stays.
INSTANTIATE_TEST_SUITE_P(
    Names, UserShortenedNameTest,
    ::testing::Values(
        ShortCase{"short", QStringLiteral("Ann"), QStringLiteral("Ann")},
        ShortCase{"exactly_the_limit", QStringLiteral("Annabellee"), QStringLiteral("Annabellee")},
        ShortCase{"one_over", QStringLiteral("Annabelle L"), QStringLiteral("Annabelle\u2026")},
        ShortCase{"address", QStringLiteral("bartholomew@example.com"), QStringLiteral("bartholom\u2026")},
        // A flag is two characters of two UTF-16 units each; it is never cut in half.
        ShortCase{"flag_at_the_cut", QStringLiteral("Trips \U0001F1EF\U0001F1F5 2027"),
                  QStringLiteral("Trips \u2026")},
        ShortCase{"flag_before_the_cut", QStringLiteral("Trip \U0001F1EF\U0001F1F5 2027"),
                  QStringLiteral("Trip \U0001F1EF\U0001F1F5\u2026")}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
