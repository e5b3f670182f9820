/*
 * Checks the loader's calculations on plain values first, then whole pages read from a real store.
 * The calculations are static functions, so tables of cases can call them without a database. On
 * the store the work has two steps: load() reads a group's documents without being told who is
 * looking, and derive() turns them into the view of one user. The privacy and currency tests go
 * through both steps, while the last one compares what load() returns from two kinds of store.
 */
#include "features/groups/detail/group_detail_loader.h"

#include "group_detail_world.h"
#include "support/forwarding_database.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>

namespace quorvel {
namespace {

using testing::GroupDetailWorld;
using Spec = GroupDetailWorld::Spec;

// --- _relativeTime
// ------------------------------------------------------------------------------------------------

struct RelativeCase {
    // Counted back from a fixed now; a negative number lies in the future.
    qint64 secondsAgo;
    const char* expected;
};

// GoogleTest finds this by the type of its argument and prints the case with it when a test fails.
// Without it the report would show the raw bytes of the struct.
void PrintTo(const RelativeCase& c, std::ostream* out) { *out << "secondsAgo " << c.secondsAgo; }

class GroupDetailRelativeTime : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(GroupDetailRelativeTime, ReadsAsTheActivityTileShowsIt) {
    // A fixed time in UTC keeps the result free of the machine's clock and zone. Eight days before
    // 13 March is 5 March, which the last case reads as a date.
    const QDateTime now(QDate(2025, 3, 13), QTime(12, 0), QTimeZone::utc());
    const QDateTime then = now.addSecs(-GetParam().secondsAgo);
    EXPECT_EQ(GroupDetailLoader::relativeTime(then, now).toStdString(), GetParam().expected);
}

// The cases sit on the edges and show that units are cut off, not rounded: 239 seconds is still
// 3m, 86399 seconds is 23h, and 26 hours is 1d.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupDetailRelativeTime,
    ::testing::Values(RelativeCase{0, "just now"}, RelativeCase{59, "just now"},
                      RelativeCase{-3600, "just now"},  // a time in the future
                      RelativeCase{3 * 60, "3m ago"}, RelativeCase{3 * 60 + 59, "3m ago"},
                      RelativeCase{59 * 60, "59m ago"}, RelativeCase{60 * 60, "1h ago"},
                      RelativeCase{23 * 3600 + 3599, "23h ago"}, RelativeCase{26 * 3600, "1d ago"},
                      RelativeCase{6 * 86400, "6d ago"}, RelativeCase{8 * 86400, "Mar 5"}));

// --- expense rate and paid fraction
// -------------------------------------------------------------------------------

TEST(GroupDetailExpenseRate, UsesOwnRateThenGroupRateThenOne) {
    // Four steps in order of precedence. EUR without its own rate takes the group's 0.9, its own
    // 0.85 then wins over that, a target equal to the expense's currency gives 1 whatever the rate
    // says, and USD, which has no rate anywhere, falls back to 1.
    const QHash<QString, double> groupRates{{QStringLiteral("EUR"), 0.9}};
    Expense expense;
    expense.currencyCode = QStringLiteral("EUR");
    EXPECT_DOUBLE_EQ(GroupDetailLoader::expenseRate(expense, QStringLiteral("GBP"), groupRates), 0.9);
    expense.exchangeRate = 0.85;
    EXPECT_DOUBLE_EQ(GroupDetailLoader::expenseRate(expense, QStringLiteral("GBP"), groupRates), 0.85);
    EXPECT_DOUBLE_EQ(GroupDetailLoader::expenseRate(expense, QStringLiteral("EUR"), groupRates), 1.0);
    // Without the reset the expense's own 0.85 would answer for USD too, and the fallback would
    // not be reached.
    expense.exchangeRate.reset();
    expense.currencyCode = QStringLiteral("USD");
    EXPECT_DOUBLE_EQ(GroupDetailLoader::expenseRate(expense, QStringLiteral("GBP"), groupRates), 1.0);
}

struct FractionCase {
    double share;
    // Without a value there is no payment at all, which is a different case from an allocation of
    // zero.
    std::optional<double> allocation;
    double expected;
};

void PrintTo(const FractionCase& c, std::ostream* out) {
    *out << "share " << c.share << " allocation ";
    if (c.allocation)
        *out << *c.allocation;
    else
        *out << "none";
}

class GroupDetailPaidFraction : public ::testing::TestWithParam<FractionCase> {};

TEST_P(GroupDetailPaidFraction, IsTheAllocatedPartOfTheShare) {
    // Bob paid and Ada owes the share, so what counts is a payment from Ada to Bob that is
    // allocated to this expense.
    Expense expense;
    expense.id = QStringLiteral("e1");
    expense.paidBy = QStringLiteral("bob");
    ExpenseSplit split{QString(), QStringLiteral("e1"), QStringLiteral("ada"), GetParam().share};
    std::vector<Payment> payments;
    if (GetParam().allocation) {
        Payment payment;
        payment.fromUserId = QStringLiteral("ada");
        payment.toUserId = QStringLiteral("bob");
        payment.allocations.insert(QStringLiteral("e1"), *GetParam().allocation);
        payments.push_back(payment);
        // A payment to someone else never counts.
        Payment other = payment;
        // Carries the same allocation as the first payment. Were it counted, the case of 4 out of
        // 10 would give 0.8 instead of 0.4.
        other.toUserId = QStringLiteral("cy");
        payments.push_back(other);
    }
    EXPECT_NEAR(GroupDetailLoader::expensePaidFraction(QStringLiteral("e1"), QStringLiteral("ada"), expense,
                                                       {split}, payments, QStringLiteral("GBP"), {}),
                GetParam().expected, 1e-9);
}

// The fraction is held at 1 when more than the share is allocated, as with 25 for a share of 10. A
// share of 0 counts as fully paid, which also avoids a division by zero.
INSTANTIATE_TEST_SUITE_P(Cases, GroupDetailPaidFraction,
                         ::testing::Values(FractionCase{10.0, 4.0, 0.4}, FractionCase{10.0, 10.0, 1.0},
                                           FractionCase{10.0, 25.0, 1.0}, FractionCase{0.0, 3.0, 1.0},
                                           FractionCase{10.0, std::nullopt, 0.0}));

// --- load and derive on a real store
// --------------------------------------------------------------------------------

class GroupDetailLoaderStore : public ::testing::Test {
  protected:
    // Reads the store anew on each call, so a test can add documents between two calls, or look at
    // the same group as another user.
    GroupDetailView loadAs(const QString& userId) {
        const GroupDetailData data = GroupDetailLoader(world.database, world.accounts, world.auth.clock)
                                         .load(GroupDetailWorld::kGroup);
        // The viewer comes in only here. What a user may not see is therefore left out by
        // derive(), not by load().
        return GroupDetailLoader::derive(data, userId);
    }

    GroupDetailWorld world;
};

// Bob is the admin here and Ada an ordinary member. The gift between Bob and Cy has to be missing
// from the list, the totals, the balances and the activities alike.
TEST_F(GroupDetailLoaderStore, NonAdminMissesAnotherPairsPrivateExpenseEverywhere) {
    world.addGroup({GroupDetailWorld::kBob});
    world.addExpense(Spec()
                         .title(QStringLiteral("Groceries"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(30)
                         .shares({{world.me, 10}, {GroupDetailWorld::kBob, 10}, {GroupDetailWorld::kCy, 10}})
                         .daysAgo(2));
    // The id is kept so that the activity below can point to the private expense.
    const QString secret =
        world.addExpense(Spec()
                             .title(QStringLiteral("Gift"))
                             .paidBy(GroupDetailWorld::kBob)
                             .amount(100)
                             .shares({{GroupDetailWorld::kBob, 50}, {GroupDetailWorld::kCy, 50}})
                             .isPrivate(true)
                             .daysAgo(1));
    world.addActivity(GroupDetailWorld::kBob, QStringLiteral("added Gift"), true, secret);
    // Private, but Ada is its actor, so she keeps seeing it while Cy does not.
    world.addActivity(world.me, QStringLiteral("my own private note"), true);
    world.addActivity(GroupDetailWorld::kBob, QStringLiteral("added Groceries"));

    const GroupDetailView view = loadAs(world.me);
    ASSERT_EQ(view.expenses.size(), 1u);
    EXPECT_EQ(view.expenses[0].expense.title, QStringLiteral("Groceries"));
    EXPECT_DOUBLE_EQ(view.tripTotal, 30.0);
    ASSERT_EQ(view.paidByMember.size(), 1u);
    EXPECT_DOUBLE_EQ(view.paidByMember[0].second, 30.0);
    // Only the groceries count for Ada: Bob has 30 - 10 = +20 and Cy -10. With the gift included,
    // Bob would stand at +70 and Cy at -60, which would give the private expense away.
    for (const Balance& balance : view.balances) {
        if (balance.userId == GroupDetailWorld::kCy) {
            EXPECT_NEAR(balance.amount, -10.0, 1e-9);
        } else if (balance.userId == GroupDetailWorld::kBob) {
            EXPECT_NEAR(balance.amount, 20.0, 1e-9);
        }
    }
    QStringList activities;
    for (const GroupActivity& activity : view.activities) activities << activity.description;
    EXPECT_EQ(activities.size(), 2);
    EXPECT_FALSE(activities.contains(QStringLiteral("added Gift")));
    EXPECT_TRUE(activities.contains(QStringLiteral("my own private note")));

    // Cy shares the private expense and so sees it; private expenses still stay out of the trip total.
    const GroupDetailView cy = loadAs(GroupDetailWorld::kCy);
    EXPECT_EQ(cy.expenses.size(), 2u);
    EXPECT_DOUBLE_EQ(cy.tripTotal, 30.0);
    EXPECT_EQ(cy.activities.size(), 2u);  // the Gift entry, not Ada's private note
}

// Ada's half is 12 euros, at 0.85 worth 10.20 in the display currency. The settlement holds the
// converted 10.20, and nativeSettlement() gives back the 12 euros.
TEST_F(GroupDetailLoaderStore, OneForeignCurrencyGivesNativeBalancesAndSettlements) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(24)
                         .shares({{world.me, 12}, {GroupDetailWorld::kBob, 12}})
                         .currency(QStringLiteral("EUR"))
                         .rate(0.85));
    const GroupDetailView view = loadAs(world.me);
    ASSERT_TRUE(view.foreignCurrency.has_value());
    EXPECT_EQ(*view.foreignCurrency, QStringLiteral("EUR"));
    EXPECT_EQ(view.foreignSymbol, QStringLiteral("€"));
    EXPECT_NEAR(view.nativeBalances.value(world.me), -12.0, 1e-9);
    ASSERT_EQ(view.settlements.size(), 1u);
    EXPECT_NEAR(view.settlements[0].amount, 10.2, 1e-9);
    ASSERT_TRUE(view.nativeSettlement(view.settlements[0]).has_value());
    EXPECT_NEAR(*view.nativeSettlement(view.settlements[0]), 12.0, 1e-9);

    // A second currency ends the native view.
    world.addExpense(Spec().paidBy(world.me).amount(5).shares({{world.me, 5}}));
    // With two currencies in the group no single native amount can stand for a balance, so the
    // foreign currency is left empty.
    EXPECT_FALSE(loadAs(world.me).foreignCurrency.has_value());
}

// A store that is not the file store itself (a server's, or one in between) and notes which collections the
// page asked for by query.
class QueryNotingDatabase : public testing::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;
    // Notes the path and passes the query on unchanged. The inner block releases the lock before
    // the read, so queries from several threads do not wait for each other here.
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override {
        {
            std::lock_guard lock(mutex_);
            queried_ << query.collectionPath;
        }
        return ForwardingDatabase::runQuery(query, source);
    }
    // Returns a copy made under the lock, so the caller can go through it while queries are still
    // being noted.
    QStringList queried() const {
        std::lock_guard lock(mutex_);
        return queried_;
    }

  private:
    mutable std::mutex mutex_;
    QStringList queried_;
};

TEST_F(GroupDetailLoaderStore, AnotherStoreServesThePageThroughItsBulkReads) {
    world.addGroup({GroupDetailWorld::kBob});
    world.addExpense(Spec()
                         .title(QStringLiteral("Groceries"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(30)
                         .shares({{world.me, 15}, {GroupDetailWorld::kBob, 15}})
                         .daysAgo(2));
    world.addExpense(Spec()
                         .title(QStringLiteral("Taxi"))
                         .paidBy(world.me)
                         .amount(12)
                         .shares({{world.me, 6}, {GroupDetailWorld::kBob, 6}})
                         .daysAgo(1));
    world.addPayment(GroupDetailWorld::kBob, world.me, 5);
    // Wraps the same database, so both loads below read the same documents and differ only in the
    // way they reach them.
    auto store = std::make_shared<QueryNotingDatabase>(world.database);

    const GroupDetailData direct =
        GroupDetailLoader(world.database, world.accounts, world.auth.clock).load(GroupDetailWorld::kGroup);
    const GroupDetailData through =
        GroupDetailLoader(store, world.accounts, world.auth.clock).load(GroupDetailWorld::kGroup);

    QStringList titles;
    for (const Expense& expense : through.expenses) titles << expense.title;
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Taxi"), QStringLiteral("Groceries")}));
    EXPECT_EQ(through.splits.size(), direct.splits.size());
    // Equal positions mean that both ways put the expenses and the splits in the same order, not
    // just that they found the same number.
    EXPECT_EQ(through.splitExpenses, direct.splitExpenses);
    ASSERT_EQ(through.payments.size(), 1u);
    EXPECT_DOUBLE_EQ(through.payments[0].amount, 5.0);
    // Other collections may still be read by query. Only expenses, splits and payments must not
    // turn up here; the first and last are matched by their ending, as their paths also name the
    // group.
    for (const QString& collection : store->queried()) {
        EXPECT_FALSE(collection.endsWith(QStringLiteral("/expenses")) ||
                     collection == QStringLiteral("splits") ||
                     collection.endsWith(QStringLiteral("/payments")))
            << "read by query instead of the bulk read: " << collection.toStdString();
    }
}

}  // namespace
}  // namespace quorvel
