/*
 * Checks that a group's balances come out the same debt whichever currency they are shown in. The
 * fixture stores one expense in pounds, one in dollars with a rate into euros and one payment in
 * euros, and answers rate requests from a local HTTP server with fixed figures. Two tests then
 * switch the viewer's default currency in the store, load the group afresh and compare the derived
 * balances with sums worked out by hand. The last one changes the currency while the group screen
 * is open and waits for the screen to follow.
 */
#include "features/groups/detail/group_detail_loader.h"
#include "features/groups/detail/group_detail_world.h"
#include "shared/services/exchange_rate_service.h"
#include "shared/services/user_repository.h"
#include "support/fixture_http_server.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

using testing::FixtureHttpServer;
using testing::GroupDetailWorld;

// Ada's home currency is GBP, Bob's EUR. Each enters what he paid as the forms store it: the amount, the
// rate when it was foreign, and the home currency it was entered from.
class GroupDetailCurrencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The served rates are filed under this same day, in the URL paths and in the "date"
        // field, so the clock and both fixtures have to move together.
        world.auth.clock->set(QDateTime(QDate(2025, 1, 8), QTime(12, 0)));  // a Wednesday
        const QString day = QStringLiteral("2025-01-08");
        server.serve(QStringLiteral("/v1/") + day, 200,
                     R"({"base":"GBP","date":"2025-01-08","rates":{"EUR":1.2,"USD":1.25}})");
        server.serve(QStringLiteral("/cdn@2025-01-08/v1/currencies/gbp.json"), 200,
                     R"({"gbp":{"aed":4.59,"mdl":23,"uah":52.75}})");
        ExchangeRateService::Options options;
        options.database = world.database;
        options.clock = world.auth.clock;
        options.isOnline = [] { return true; };
        options.sources.frankfurterBaseUrl = server.baseUrl();
        // The served path above has 2025-01-08 where this template has {date}; the rest of the two
        // must match.
        options.sources.supplementalUrlTemplate = server.baseUrl() + QStringLiteral("/cdn@{date}");
        rates = std::make_shared<ExchangeRateService>(options);

        world.addGroup({world.me});
        // Ada's rent in pounds; Bob's dinner in dollars at his rate into euros; Bob's payment to Ada in
        // euros.
        addExpense(world.me, QStringLiteral("Rent"), 1500, QStringLiteral("GBP"), std::nullopt,
                   QStringLiteral("GBP"));
        addExpense(GroupDetailWorld::kBob, QStringLiteral("Dinner"), 100, QStringLiteral("USD"), 0.96,
                   QStringLiteral("EUR"));
        // Unlike the dinner, the payment carries no rate of its own, so showing it in pounds rests
        // on the served 1.2: 600 / 1.2 = 500.
        Payment payment;
        payment.houseId = GroupDetailWorld::kGroup;
        payment.fromUserId = GroupDetailWorld::kBob;
        payment.toUserId = world.me;
        payment.amount = 600;
        payment.currencyCode = QStringLiteral("EUR");
        payment.date = world.auth.clock->nowDateTime();
        FirestorePaymentRepository(world.database, world.auth.clock)
            .addPayment(GroupDetailWorld::kGroup, payment);
    }

    // Stores an expense shared equally by Ada and Bob. The expense goes in first because its
    // splits refer to the id the repository returns.
    void addExpense(const QString& payer, const QString& title, double amount, const QString& currency,
                    std::optional<double> rate, const QString& enteredFrom) const {
        Expense expense;
        expense.houseId = GroupDetailWorld::kGroup;
        expense.title = title;
        expense.totalAmount = amount;
        expense.paidBy = payer;
        expense.expenseDate = world.auth.clock->nowDateTime();
        expense.currencyCode = currency;
        expense.exchangeRate = rate;
        expense.exchangeRateCurrency = enteredFrom;
        const QString id = FirestoreExpenseRepository(world.database, world.auth.clock)
                               .addExpense(GroupDetailWorld::kGroup, expense);
        std::vector<ExpenseSplit> splits;
        for (const QString& user : {world.me, GroupDetailWorld::kBob}) {
            ExpenseSplit split;
            split.expenseItemId = id;
            split.userId = user;
            // Shares stay in the expense's own currency: the dinner gives 50 dollars each, which
            // the tests expect to count as 48 euros or 40 pounds.
            split.shareAmount = amount / 2;
            splits.push_back(split);
        }
        FirestoreExpenseSplitRepository(world.database).setSplits(GroupDetailWorld::kGroup, id, splits);
    }

    // The group page's balances for a viewer whose home currency is `home`.
    QMap<QString, double> balancesIn(const QString& home) const {
        // The preference has to be stored before the load below. Only this setting changes between
        // calls, so a test can ask for pounds and then euros over the same expenses.
        world.database->collection(QStringLiteral("users"))
            .doc(world.me)
            .set(ValueMap{{QStringLiteral("defaultCurrency"), home}}, true);
        const GroupDetailView view = GroupDetailLoader::derive(
            GroupDetailLoader(world.database, world.accounts, world.auth.clock, rates)
                .load(GroupDetailWorld::kGroup),
            world.me);
        // An EXPECT rather than an ASSERT, since a fatal assertion returns without a value and
        // would not compile in a function that returns a map.
        EXPECT_EQ(view.displayCurrency, home);
        QMap<QString, double> balances;
        for (const Balance& balance : view.balances) balances.insert(balance.userId, balance.amount);
        return balances;
    }

    // Members are destroyed in reverse order, so the fixture lets go of the rate service before
    // the server and the world it was built on.
    GroupDetailWorld world;
    FixtureHttpServer server;
    std::shared_ptr<ExchangeRateService> rates;
};

// Both readings are taken through Ada's account by switching her currency. A positive balance is
// money owed to her: 210 pounds, with Bob at -210.
TEST_F(GroupDetailCurrencyTest, MembersWithDifferentHomeCurrenciesSeeTheSameBalancesEachInHisOwn) {
    // In pounds: rent 1,500; dinner $100 = €96 = £80; Bob's €600 = £500.
    const QMap<QString, double> pounds = balancesIn(QStringLiteral("GBP"));
    EXPECT_NEAR(pounds.value(world.me), 750.0 - 40.0 - 500.0, 1e-9);
    EXPECT_NEAR(pounds.value(GroupDetailWorld::kBob), -750.0 + 40.0 + 500.0, 1e-9);

    // In euros the same debts at 1.2 euros to the pound: rent €1,800, dinner €96, the payment €600.
    const QMap<QString, double> euros = balancesIn(QStringLiteral("EUR"));
    EXPECT_NEAR(euros.value(world.me), 900.0 - 48.0 - 600.0, 1e-9);
    EXPECT_NEAR(euros.value(GroupDetailWorld::kBob), -900.0 + 48.0 + 600.0, 1e-9);
    // The plain factor of 1.2 (210 to 252) holds because each entry names the currency it converts
    // into.
    EXPECT_NEAR(euros.value(world.me), pounds.value(world.me) * 1.2, 1e-9);
}

// exchangeRateCurrency stays unset here, so the taxi counts as 50 * 0.8 = 40 in whichever currency
// is shown.
TEST_F(GroupDetailCurrencyTest, DocumentsWithoutTheCurrencyKeepTheirOldReading) {
    // An older expense: $50 at 0.8 with no currency named, read as converting into whoever looks.
    Expense old;
    old.houseId = GroupDetailWorld::kGroup;
    old.title = QStringLiteral("Taxi");
    old.totalAmount = 50;
    old.paidBy = world.me;
    old.expenseDate = world.auth.clock->nowDateTime();
    old.currencyCode = QStringLiteral("USD");
    old.exchangeRate = 0.8;
    const QString id = FirestoreExpenseRepository(world.database, world.auth.clock)
                           .addExpense(GroupDetailWorld::kGroup, old);
    ExpenseSplit split;
    split.expenseItemId = id;
    // Bob carries the whole fare, so Ada is credited with the full 40 and not half of it.
    split.userId = GroupDetailWorld::kBob;
    split.shareAmount = 50;
    FirestoreExpenseSplitRepository(world.database).setSplits(GroupDetailWorld::kGroup, id, {split});

    EXPECT_NEAR(balancesIn(QStringLiteral("GBP")).value(world.me), 210.0 + 40.0, 1e-9);
    // 292 is not 250 * 1.2 = 300: the 210 from the fixture is converted, the 40 is not.
    EXPECT_NEAR(balancesIn(QStringLiteral("EUR")).value(world.me), 252.0 + 40.0, 1e-9);
}

TEST_F(GroupDetailCurrencyTest, TheOpenPageFollowsANewDefaultCurrencyAtOnce) {
    // Pounds are set explicitly so that the later switch to euros is a real change.
    world.database->collection(QStringLiteral("users"))
        .doc(world.me)
        .set(ValueMap{{QStringLiteral("defaultCurrency"), QStringLiteral("GBP")}}, true);
    GroupDetailScreen* screen = world.open();
    ASSERT_NE(screen->view(), nullptr);
    EXPECT_EQ(screen->view()->displaySymbol, QStringLiteral("\u00A3"));

    // The profile saves euros while the page stays open underneath.
    UserRepository(world.database, world.accounts, world.auth.clock)
        .saveDefaultCurrency(QStringLiteral("EUR"));
    // The view is fetched anew on each check and tested for null before use. Being an ASSERT, it
    // stops the test on a timeout before the symbol is read.
    ASSERT_TRUE(
        waitUntil([&] { return screen->view() && screen->view()->displayCurrency == QLatin1String("EUR"); }));
    EXPECT_EQ(screen->view()->displaySymbol, QStringLiteral("\u20AC"));
}

}  // namespace
}  // namespace quorvel
