#include "shared/models/user.h"

#include "support/case_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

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

TEST_P(UserShownNameTest, TheDisplayNameElseTheAddress) {
    User user;
    user.id = QStringLiteral("u1");
    user.email = GetParam().email;
    user.displayName = GetParam().displayName;
    EXPECT_EQ(user.shownName(), GetParam().shown);
}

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

struct ShortCase {
    std::string name;
    QString full;
    QString shown;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class UserShortenedNameTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(UserShortenedNameTest, ALongNameEndsInAnEllipsis) {
    EXPECT_EQ(User::shortened(GetParam().full, 10), GetParam().shown);
    EXPECT_LE(User::shortened(GetParam().full, 10).size(), 10);
}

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
