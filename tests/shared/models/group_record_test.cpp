/*
 * Checks how Group::fromFirestore turns a stored map into a group: once with good values, once
 * with missing or mistyped ones, and once for the choice of admins. The maps are handed straight
 * to the reader, so no store or fixture is involved. The default tests share one set of
 * expectations across their documents, which makes a wrong kind of value count the same as an
 * absent one.
 */
#include "shared/models/group.h"

#include "support/case_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

// Midnight in UTC, so the expected instant does not depend on the time zone of the machine.
const QDateTime kStart(QDate(2026, 7, 1), QTime(0, 0), Qt::UTC);

TEST(GroupRecordTest, ReadsEveryStoredField) {
    // Several keys differ from the fields they fill: members goes to memberIds,
    // splitExcludedMembers to splitExcludedIds, defaultExchangeRates to exchangeRates and
    // enabledCategories to categories. There is no end date here, so that the start is seen to be
    // read without one.
    const ValueMap data{
        {"name", "Flat 4"},
        {"type", GroupTypeX::name(GroupType::trip)},
        {"createdBy", "ann"},
        {"members", QStringList{"ann", "bob"}},
        {"archivedMembers", QStringList{"cy"}},
        {"admins", QStringList{"bob"}},
        {"currencies", QStringList{"EUR", "GBP"}},
        {"defaultExchangeRates", ValueMap{{"EUR", 0.85}}},
        {"enabledCategories", QStringList{"FOOD"}},
        {"memberRates", ValueMap{{"bob", ValueMap{{"type", "weightedParticipant"}, {"value", 50}}}}},
        {"splitExcludedMembers", QStringList{"ann"}},
        {"balanceDisplay", "tap"},
        {"tripStartDate", Value(kStart)},
        {"archived", true},
    };
    const Group group = Group::fromFirestore(QStringLiteral("g1"), data);
    EXPECT_EQ(group.id, QStringLiteral("g1"));
    EXPECT_EQ(group.name, QStringLiteral("Flat 4"));
    EXPECT_EQ(group.type, GroupType::trip);
    EXPECT_EQ(group.memberIds, (QStringList{"ann", "bob"}));
    EXPECT_EQ(group.archivedMemberIds, (QStringList{"cy"}));
    // The creator ann is not added, because a list of admins that names somebody wins over
    // createdBy.
    EXPECT_EQ(group.adminIds, (QStringList{"bob"}));
    EXPECT_EQ(group.currencies, (QStringList{"EUR", "GBP"}));
    EXPECT_EQ(group.exchangeRates, (QMap<QString, double>{{"EUR", 0.85}}));
    EXPECT_EQ(group.categories, std::optional<QStringList>(QStringList{"FOOD"}));
    // Stops the test if bob has no rate, so the type below is compared only for a rate that was
    // really read.
    ASSERT_TRUE(group.memberRates.contains(QStringLiteral("bob")));
    EXPECT_EQ(group.memberRates.value(QStringLiteral("bob")).type, MemberRateType::weightedParticipant);
    EXPECT_EQ(group.splitExcludedIds, (QStringList{"ann"}));
    EXPECT_EQ(group.balanceDisplay, QStringLiteral("tap"));
    EXPECT_EQ(group.dates.start, std::optional<QDateTime>(kStart));
    EXPECT_FALSE(group.dates.end.has_value());
    EXPECT_TRUE(group.archived);
}

// A document missing a field, or holding the wrong kind of value in it, reads as the default.
struct DefaultCase {
    // Free text with spaces is allowed here, since the suite is given no name generator and the
    // text only reaches the printed parameter.
    const char* name;
    ValueMap data;
};

void PrintTo(const DefaultCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class GroupRecordDefaultsTest : public ::testing::TestWithParam<DefaultCase> {};

// Reading must not throw either: a member rate that cannot be read is left out of the group, while
// the remaining fields are still filled.
TEST_P(GroupRecordDefaultsTest, AMissingOrMistypedFieldReadsAsItsDefault) {
    const Group group = Group::fromFirestore(QStringLiteral("g1"), GetParam().data);
    EXPECT_EQ(group.name, QString());
    EXPECT_EQ(group.type, GroupType::other);
    EXPECT_TRUE(group.memberIds.isEmpty());
    EXPECT_TRUE(group.archivedMemberIds.isEmpty());
    // Neither document names a creator, so there is nobody to fall back on and the list stays
    // empty.
    EXPECT_TRUE(group.adminIds.isEmpty());
    // The default is a list holding GBP, not an empty one. The plain text "EUR" in the second
    // document is not taken as a list of one.
    EXPECT_EQ(group.currencies, QStringList{QStringLiteral("GBP")});
    EXPECT_TRUE(group.exchangeRates.isEmpty());
    // No value is kept apart from an empty list, so a caller can tell that no categories were
    // stored.
    EXPECT_FALSE(group.categories.has_value());
    EXPECT_TRUE(group.memberRates.isEmpty());
    EXPECT_EQ(group.balanceDisplay, QStringLiteral("inline"));
    EXPECT_FALSE(group.dates.start.has_value());
    EXPECT_FALSE(group.archived);
}

// Text that looks right is still the wrong kind: "0.85" is not read as a rate, nor "2026-07-01" as
// a date. In memberRates both forms of damage appear, a rate that is no map and a map with an
// unknown type, and both entries vanish.
INSTANTIATE_TEST_SUITE_P(Documents, GroupRecordDefaultsTest,
                         ::testing::Values(DefaultCase{"empty document", {}},
                                           DefaultCase{
                                               "mistyped fields",
                                               {{"name", 7},
                                                {"type", "no-such-type"},
                                                {"members", "ann"},
                                                {"currencies", "EUR"},
                                                {"defaultExchangeRates", ValueMap{{"EUR", "0.85"}}},
                                                {"enabledCategories", "FOOD"},
                                                {"memberRates",
                                                 ValueMap{{"bob", "half"}, {"cy", ValueMap{{"type", "?"}}}}},
                                                {"balanceDisplay", 1},
                                                {"tripStartDate", "2026-07-01"}}}));

struct AdminCase {
    const char* name;
    ValueMap data;
    // The admins expected from both ways of reading the document.
    QStringList admins;
};

void PrintTo(const AdminCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class GroupRecordAdminsTest : public ::testing::TestWithParam<AdminCase> {};

// adminsOf works on the raw map and fromFirestore builds the whole group. Both must give the same
// answer, or rights would depend on which one a caller uses.
TEST_P(GroupRecordAdminsTest, AdminsFallBackOnTheCreator) {
    EXPECT_EQ(Group::adminsOf(GetParam().data), GetParam().admins);
    EXPECT_EQ(Group::fromFirestore(QStringLiteral("g1"), GetParam().data).adminIds, GetParam().admins);
}

// An empty list falls back on the creator just as a missing one does, so ann becomes the admin in
// both. With the number 3 as creator there is no usable id, and the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Documents, GroupRecordAdminsTest,
    ::testing::Values(AdminCase{"listed", {{"admins", QStringList{"bob"}}, {"createdBy", "ann"}}, {"bob"}},
                      AdminCase{"empty list", {{"admins", QStringList{}}, {"createdBy", "ann"}}, {"ann"}},
                      AdminCase{"no list", {{"createdBy", "ann"}}, {"ann"}},
                      AdminCase{"nobody", {{"createdBy", 3}}, {}}));

}  // namespace
}  // namespace quorvel
