#include "features/groups/detail/group_detail_loader.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

Expense expense(const QString& id, const QString& paidBy, double amount, bool isPrivate = false) {
    Expense e;
    e.id = id;
    e.title = id;
    e.paidBy = paidBy;
    e.totalAmount = amount;
    e.isPrivate = isPrivate;
    return e;
}

ExpenseSplit split(const QString& id, const QString& expenseId, const QString& userId, double share) {
    return ExpenseSplit{id, expenseId, userId, share};
}

User user(const QString& id) {
    User u;
    u.id = id;
    u.email = id + QStringLiteral("@example.com");
    return u;
}

QStringList splitIds(const std::vector<ExpenseSplit>& splits) {
    QStringList ids;
    for (const ExpenseSplit& s : splits) ids << s.id;
    return ids;
}

// Splits as they come from the store (grouped by expense) and as they may come from elsewhere (interleaved,
// naming expenses that are gone) must give the same page.
class GroupDetailDeriveTest : public ::testing::Test {
  protected:
    GroupDetailData data() const {
        GroupDetailData d;
        d.memberIds = {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy")};
        d.adminIds = {QStringLiteral("cy")};
        for (const QString& id : d.memberIds) d.users.push_back(user(id));
        d.expenses = {expense(QStringLiteral("e3"), QStringLiteral("bob"), 30),
                      expense(QStringLiteral("e2"), QStringLiteral("bob"), 20, true),  // Bob and Cy only
                      expense(QStringLiteral("e1"), QStringLiteral("ann"), 12)};
        // Interleaved, with Ann's two splits of e3 (the first decides her share) and a split of a deleted
        // expense.
        d.splits = {split(QStringLiteral("s1"), QStringLiteral("e3"), QStringLiteral("ann"), 4),
                    split(QStringLiteral("s2"), QStringLiteral("e1"), QStringLiteral("ann"), 6),
                    split(QStringLiteral("s3"), QStringLiteral("e3"), QStringLiteral("bob"), 10),
                    split(QStringLiteral("s4"), QStringLiteral("gone"), QStringLiteral("ann"), 99),
                    split(QStringLiteral("s5"), QStringLiteral("e3"), QStringLiteral("ann"), 6),
                    split(QStringLiteral("s6"), QStringLiteral("e2"), QStringLiteral("bob"), 10),
                    split(QStringLiteral("s7"), QStringLiteral("e2"), QStringLiteral("cy"), 10),
                    split(QStringLiteral("s8"), QStringLiteral("e1"), QStringLiteral("bob"), 6),
                    split(QStringLiteral("s9"), QStringLiteral("e3"), QStringLiteral("cy"), 10)};
        Payment paid;
        paid.fromUserId = QStringLiteral("ann");
        paid.toUserId = QStringLiteral("bob");
        paid.amount = 10;
        paid.allocations.insert(QStringLiteral("e3"), 10);
        d.payments = {paid};
        GroupActivity secret;
        secret.description = QStringLiteral("added e2");
        secret.actorId = QStringLiteral("bob");
        secret.isPrivate = true;
        secret.expenseId = QStringLiteral("e2");
        GroupActivity open;
        open.description = QStringLiteral("added e3");
        open.actorId = QStringLiteral("bob");
        open.expenseId = QStringLiteral("e3");
        d.activities = {secret, open};
        return d;
    }
};

TEST_F(GroupDetailDeriveTest, AnnSeesWhatSheMaySeeWithHerShares) {
    const GroupDetailView view = GroupDetailLoader::derive(data(), QStringLiteral("ann"));
    ASSERT_EQ(view.expenses.size(), 2u);
    EXPECT_EQ(view.expenses[0].expense.id, QStringLiteral("e3"));
    EXPECT_EQ(view.expenses[1].expense.id, QStringLiteral("e1"));
    ASSERT_TRUE(view.expenses[0].myShare.has_value());
    EXPECT_DOUBLE_EQ(*view.expenses[0].myShare, 4.0);  // her first split, not the sum
    EXPECT_TRUE(view.expenses[0].mine);
    EXPECT_EQ(view.expenses[0].badge, GroupDetailExpenseRow::Badge::paid);  // 10 paid of 4 + 6 owed
    EXPECT_EQ(view.expenses[1].badge, GroupDetailExpenseRow::Badge::none);
    EXPECT_EQ(view.expenses[0].payerName, QStringLiteral("bob@example.com"));
    EXPECT_DOUBLE_EQ(view.myTotal, 16.0);
    EXPECT_DOUBLE_EQ(view.tripTotal, 42.0);
    // Only the splits of the expenses shown, in their order as read; the deleted expense's split is gone too.
    EXPECT_EQ(splitIds(view.visibleSplits),
              (QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3"),
                           QStringLiteral("s5"), QStringLiteral("s8"), QStringLiteral("s9")}));
    ASSERT_EQ(view.activities.size(), 1u);
    EXPECT_EQ(view.activities[0].description, QStringLiteral("added e3"));
    // Ann paid 12 and a payment of 10; she owes 10 + 6.
    EXPECT_NEAR(view.myLiability, 12.0 + 10.0 - 16.0, 1e-9);
}

TEST_F(GroupDetailDeriveTest, TheAdminSeesEverythingAndCySeesWhatSheShares) {
    const GroupDetailView admin = GroupDetailLoader::derive(data(), QStringLiteral("cy"));
    EXPECT_EQ(admin.expenses.size(), 3u);
    EXPECT_EQ(admin.visibleSplits.size(), 8u);
    EXPECT_EQ(admin.activities.size(), 2u);
    EXPECT_DOUBLE_EQ(admin.tripTotal, 42.0);  // the private expense stays out of the total

    GroupDetailData notAdmin = data();
    notAdmin.adminIds.clear();
    const GroupDetailView cy = GroupDetailLoader::derive(notAdmin, QStringLiteral("cy"));
    EXPECT_EQ(cy.expenses.size(), 3u);  // she shares the private one
    EXPECT_TRUE(cy.expenses[1].mine);
    ASSERT_TRUE(cy.expenses[1].myShare.has_value());
    EXPECT_DOUBLE_EQ(*cy.expenses[1].myShare, 10.0);

    const GroupDetailView nobody = GroupDetailLoader::derive(notAdmin, QString());
    EXPECT_EQ(nobody.expenses.size(), 2u);
    EXPECT_FALSE(nobody.expenses[0].myShare.has_value());
    EXPECT_DOUBLE_EQ(nobody.myTotal, 0.0);
}

// The read hands over which expense each split belongs to; the page must come out as when derive works that
// out itself by id: whoever looks, with hidden private expenses, with a split of a deleted expense and
// without.
TEST_F(GroupDetailDeriveTest, SplitExpensesHandedOverGiveThePageWorkedOutById) {
    auto withPositions = [](GroupDetailData d) {
        d.splitExpenses.clear();
        for (const ExpenseSplit& s : d.splits) {
            int position = -1;
            for (std::size_t i = 0; i < d.expenses.size(); ++i) {
                if (d.expenses[i].id == s.expenseItemId) position = static_cast<int>(i);
            }
            d.splitExpenses.push_back(position);
        }
        return d;
    };
    auto summary = [](const GroupDetailView& view) {
        QStringList out;
        for (const Balance& b : view.balances)
            out << b.userId + QLatin1Char('=') + QString::number(b.amount, 'f', 6);
        for (const Settlement& st : view.settlements)
            out << st.fromUserId + QStringLiteral("->") + st.toUserId + QString::number(st.amount, 'f', 6);
        out << QString::number(view.myLiability, 'f', 6) << QString::number(view.myTotal, 'f', 6)
            << QString::number(view.tripTotal, 'f', 6) << splitIds(view.visibleSplits).join(',');
        for (const GroupDetailExpenseRow& row : view.expenses) {
            out << row.expense.id + (row.mine ? QStringLiteral(" mine ") : QStringLiteral(" ")) +
                       (row.myShare ? QString::number(*row.myShare) : QStringLiteral("-")) +
                       QString::number(static_cast<int>(row.badge));
        }
        for (const GroupActivity& a : view.activities) out << a.description;
        return out;
    };
    GroupDetailData withoutOrphan = data();
    withoutOrphan.splits.erase(withoutOrphan.splits.begin() + 3);  // s4, of the deleted expense
    GroupDetailData notAdmin = data();
    notAdmin.adminIds.clear();
    GroupDetailData notAdminWithoutOrphan = withoutOrphan;
    notAdminWithoutOrphan.adminIds.clear();
    const std::vector<std::pair<const char*, const GroupDetailData*>> datas{
        {"as read", nullptr},
        {"no orphan", &withoutOrphan},
        {"no admin", &notAdmin},
        {"no admin, no orphan", &notAdminWithoutOrphan}};
    const GroupDetailData plain = data();
    for (const auto& [what, given] : datas) {
        const GroupDetailData& d = given ? *given : plain;
        for (const QString& user :
             {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy"), QString()}) {
            const QStringList byId = summary(GroupDetailLoader::derive(d, user));
            const GroupDetailData positioned = withPositions(d);
            EXPECT_EQ(summary(GroupDetailLoader::derive(positioned, user)), byId)
                << what << " " << user.toStdString();
            EXPECT_EQ(summary(GroupDetailLoader::derive(withPositions(d), user)), byId)
                << what << " (taken over) " << user.toStdString();
        }
    }
    // Ann, no admin: e2 is hidden, so positions among the shown expenses differ from those read.
    const GroupDetailView ann =
        GroupDetailLoader::derive(withPositions(notAdminWithoutOrphan), QStringLiteral("ann"));
    EXPECT_NEAR(ann.myLiability, 12.0 + 10.0 - 16.0, 1e-9);
}

// The page names people by the one rule (display name, else address), cut short with "…" past 40
// characters so that a long address cannot widen its tiles.
TEST_F(GroupDetailDeriveTest, NamesFollowTheNameRuleAndLongOnesEndInAnEllipsis) {
    GroupDetailData d = data();
    d.users[0].displayName = QStringLiteral("Ann");
    d.users[1].email = QStringLiteral("bartholomew.montgomery-featherstonehaugh@example.com");
    d.users[2].displayName = QStringLiteral("  ");

    const GroupDetailView view = GroupDetailLoader::derive(d, QStringLiteral("ann"));

    EXPECT_EQ(view.nameOf(QStringLiteral("ann")), QStringLiteral("Ann"));
    EXPECT_EQ(view.nameOf(QStringLiteral("bob")),
              QStringLiteral("bartholomew.montgomery-featherstonehaug\u2026"));
    EXPECT_EQ(view.nameOf(QStringLiteral("bob")).size(), 40);
    EXPECT_EQ(view.nameOf(QStringLiteral("cy")), QStringLiteral("cy@example.com"));
}

}  // namespace
}  // namespace quorvel
