/*
 * Feeds GroupRowFormat::subtitle a home group with zero, one or two members and checks that the
 * noun agrees with the number.
 */
#include "features/groups/list/group_row_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

struct CountCase {
    std::string name;
    int members;
    QString subtitle;
};

// gtest finds this overload by argument-dependent lookup and prints the case name when a case
// fails.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class GroupRowMemberCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(GroupRowMemberCountTest, TheMemberCountAgreesWithItsNumber) {
    ValueList members;
    for (int i = 0; i < GetParam().members; ++i) members.push_back(Value(QStringLiteral("u%1").arg(i)));
    const ValueMap data{{QStringLiteral("type"), QStringLiteral("home")},
                        {QStringLiteral("members"), Value(members)}};

    // The expected text ends with the separator, so "1 members ·" fails the case for one, while
    // whatever follows the separator may vary.
    EXPECT_TRUE(GroupRowFormat::subtitle(data).startsWith(GetParam().subtitle))
        << GroupRowFormat::subtitle(data).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Counts, GroupRowMemberCountTest,
                         ::testing::Values(CountCase{"none", 0, QStringLiteral("Home · 0 members ·")},
                                           CountCase{"one", 1, QStringLiteral("Home · 1 member ·")},
                                           CountCase{"two", 2, QStringLiteral("Home · 2 members ·")}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
