/*
 * Exercises the expense, split and item repositories against a test store, covering order,
 * replacement, clearing, deletion, failures and live updates. The repositories share one
 * fault-injecting wrapper around db_, so a test can make their next commit or a kind of query
 * fail, while direct use of db_ bypasses the wrapper to plant documents or inspect raw fields.
 * Expenses and their splits are separate documents written by separate calls, which is why several
 * tests look at what remains when only one side is changed or removed.
 */
#include "features/expenses/firestore_expense_item_repository.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "support/faulty_database.h"
#include "support/record_store_fixture.h"
#include "support/wait_until.h"

namespace quorvel {
namespace {

// Noon on a day of April 2025, so d must lie between 1 and 30 to give a valid date.
QDateTime day(int d) { return QDateTime(QDate(2025, 4, d), QTime(12, 0)); }

class ExpenseRepositoriesTest : public RecordStoreFixture {
  protected:
    void SetUp() override {
        RecordStoreFixture::SetUp();
        failing_ = std::make_shared<FaultyDatabase>(db_);
        expenses_ = std::make_unique<FirestoreExpenseRepository>(failing_, clock_);
        splits_ = std::make_unique<FirestoreExpenseSplitRepository>(failing_);
        items_ = std::make_unique<FirestoreExpenseItemRepository>(failing_);
    }

    // Leaves the id and the optional fields unset; addExpense returns the id under which the
    // expense was stored.
    Expense expense(const QString& title, int dayOfMonth) {
        Expense e;
        e.houseId = "g1";
        e.title = title;
        e.totalAmount = 30;
        e.paidBy = "alice";
        e.expenseDate = day(dayOfMonth);
        e.category = "OTHER_MISC";
        return e;
    }

    // Adds an expense and its splits the way the add-expense form does.
    QString addWithSplits(const QString& title, int dayOfMonth, const QStringList& members) {
        // The expense is written first because its splits need the returned id. The 30 is divided
        // evenly, so three members get 10 each; with no members the loop does not run and nothing
        // is divided.
        const QString id = expenses_->addExpense("g1", expense(title, dayOfMonth));
        std::vector<ExpenseSplit> shares;
        for (const QString& member : members)
            shares.push_back({QString(), id, member, 30.0 / members.size()});
        splits_->setSplits("g1", id, shares);
        return id;
    }

    static QStringList users(const std::vector<ExpenseSplit>& splits) {
        QStringList result;
        for (const ExpenseSplit& split : splits) result.append(split.userId);
        return result;
    }

    std::shared_ptr<FaultyDatabase> failing_;
    std::unique_ptr<FirestoreExpenseRepository> expenses_;
    std::unique_ptr<FirestoreExpenseSplitRepository> splits_;
    std::unique_ptr<FirestoreExpenseItemRepository> items_;
};

// Added in the order 10, 1, 20, so insertion order cannot pass for date order. The g2 expense is
// dated 15 and would land in the middle of the list if groups were mixed.
TEST_F(ExpenseRepositoriesTest, ExpensesComeNewestFirst) {
    expenses_->addExpense("g1", expense("middle", 10));
    expenses_->addExpense("g1", expense("oldest", 1));
    expenses_->addExpense("g1", expense("newest", 20));
    expenses_->addExpense("g2", expense("other group", 15));
    std::vector<Expense> read = expenses_->getExpenses("g1");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].title, "newest");
    EXPECT_EQ(read[1].title, "middle");
    EXPECT_EQ(read[2].title, "oldest");
    EXPECT_FALSE(read[0].id.isEmpty());
}

// The clock reads day 3 at the add and day 9 at the update, so a creation time written anew would
// be noticed.
TEST_F(ExpenseRepositoriesTest, UpdateKeepsCreationTimeAndRemovesClearedFields) {
    Expense original = expense("Dinner", 3);
    original.notes = "with wine";
    original.isPrivate = true;
    original.exchangeRate = 1.2;
    clock_->set(day(3));
    const QString id = expenses_->addExpense("g1", original);
    const Value createdAt = db_->doc("groups/g1/expenses/" + id).get().data().value("createdAt");
    ASSERT_TRUE(createdAt.isTimestamp());

    Expense edited = expenses_->getExpenses("g1").at(0);
    edited.title = "Dinner out";
    edited.notes.reset();
    // A false flag is treated like a cleared field: its key is removed instead of being stored as
    // false.
    edited.isPrivate = false;
    edited.exchangeRate.reset();
    clock_->set(day(9));
    expenses_->updateExpense("g1", edited);

    const ValueMap stored = db_->doc("groups/g1/expenses/" + id).get().data();
    EXPECT_EQ(stored.value("createdAt"), createdAt);
    EXPECT_EQ(stored.value("title"), Value("Dinner out"));
    EXPECT_FALSE(stored.contains("notes"));
    EXPECT_FALSE(stored.contains("isPrivate"));
    EXPECT_FALSE(stored.contains("exchangeRate"));
    // The missing keys must read back as unset optionals and a false flag, or this comparison
    // would fail.
    EXPECT_EQ(expenses_->getExpenses("g1").at(0), edited);
}

// An update must not create the document when its id is unknown.
TEST_F(ExpenseRepositoriesTest, UpdatingAMissingExpenseFails) {
    Expense ghost = expense("ghost", 1);
    ghost.id = "nope";
    EXPECT_THROW(expenses_->updateExpense("g1", ghost), StoreError);
}

// Covers both directions through one method: a date sets the field, and an empty optional stores
// null, which reads back as no date.
TEST_F(ExpenseRepositoriesTest, NextDueDateIsSetAndClearedToNull) {
    const QString id = expenses_->addExpense("g1", expense("Netflix", 1));
    expenses_->updateNextDueDate("g1", id, day(28));
    EXPECT_EQ(expenses_->getExpenses("g1").at(0).nextDueDate, day(28));
    expenses_->updateNextDueDate("g1", id, std::nullopt);
    EXPECT_TRUE(db_->doc("groups/g1/expenses/" + id).get().data().value("nextDueDate").isNull());
    EXPECT_FALSE(expenses_->getExpenses("g1").at(0).nextDueDate);
}

// Goes from three splits to one and then to none, so leftovers from a longer list would show, and
// an empty list is seen to clear the splits.
TEST_F(ExpenseRepositoriesTest, SetSplitsReplacesTheExpensesSplits) {
    const QString id = addWithSplits("Taxi", 2, {"alice", "bob", "carol"});
    std::vector<ExpenseSplit> first = splits_->getSplitsForExpense("g1", id);
    ASSERT_EQ(first.size(), 3u);
    for (const ExpenseSplit& split : first) {
        EXPECT_EQ(split.expenseItemId, id);
        EXPECT_FALSE(split.id.isEmpty());
    }

    splits_->setSplits("g1", id, {{QString(), id, "dave", 30.0}});
    std::vector<ExpenseSplit> second = splits_->getSplitsForExpense("g1", id);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].userId, "dave");
    EXPECT_EQ(second[0].shareAmount, 30.0);

    splits_->setSplits("g1", id, {});
    EXPECT_TRUE(splits_->getSplitsForExpense("g1", id).empty());
}

TEST_F(ExpenseRepositoriesTest, FailedSetSplitsLeavesThePreviousSplits) {
    const QString id = addWithSplits("Taxi", 2, {"alice", "bob"});
    // Armed after the set-up writes, which would otherwise use up the single failure. The
    // replacement then fails as a whole, with neither the old splits removed nor the new one
    // added.
    failing_->failNextCommits(1);
    EXPECT_THROW(splits_->setSplits("g1", id, {{QString(), id, "zed", 30.0}}), StoreError);
    EXPECT_EQ(users(splits_->getSplitsForExpense("g1", id)).size(), 2);
    EXPECT_FALSE(users(splits_->getSplitsForExpense("g1", id)).contains("zed"));
}

TEST_F(ExpenseRepositoriesTest, GroupSplitsAreTheExpensesSplitsConcatenated) {
    EXPECT_TRUE(splits_->getSplitsForGroup("g1").empty());
    // The remainder keeps the day between 1 and 28; for i = 28 it starts again at 1. The changing
    // third member makes splits of different expenses distinguishable.
    for (int i = 0; i < 40; ++i)
        addWithSplits(QStringLiteral("e%1").arg(i), 1 + i % 28, {"a", "b", QStringLiteral("m%1").arg(i)});
    addWithSplits("elsewhere", 1, {"x"});  // same shape, another group
    expenses_->addExpense("g1", expense("no splits", 5));
    // Neither a split left behind by a removed expense nor a "splits" collection deeper down belongs to the
    // group's splits.
    db_->doc("groups/g1/expenses/gone/splits/s1").set({{"userId", "a"}, {"shareAmount", 3}});
    // Takes an expense that exists, so the deeper split planted below it can be excluded only by
    // its path, not by a missing parent.
    const QString first = db_->collection("groups/g1/expenses").get().docs.front().id();
    db_->doc("groups/g1/expenses/" + first + "/items/i1/splits/s1")
        .set({{"userId", "a"}, {"shareAmount", 3}});

    std::vector<ExpenseSplit> expected;
    // Builds the expected list from one read per expense, in the order of the plain collection
    // read. The expense "gone" has no document of its own, so its split does not enter here.
    for (const DocumentSnapshot& doc : db_->collection("groups/g1/expenses").get().docs) {
        for (ExpenseSplit& split : splits_->getSplitsForExpense("g1", doc.id())) expected.push_back(split);
    }
    std::vector<ExpenseSplit> all = splits_->getSplitsForGroup("g1");
    // Forty expenses with three splits give 120, and "elsewhere", which addWithSplits also stores
    // under g1, adds one. The following comparison checks the order too.
    EXPECT_EQ(all.size(), 121u);
    EXPECT_EQ(all, expected);
}

// The read has to throw, not return an empty or partial list that would look like a group with
// fewer splits. Catching the error by hand allows its code to be checked.
TEST_F(ExpenseRepositoriesTest, AFailedSplitReadFailsTheGroupRead) {
    for (int i = 0; i < 12; ++i) addWithSplits(QStringLiteral("e%1").arg(i), 1 + i, {"a", "b"});
    failing_->failQueriesOf("splits");  // the collection-group read of every split
    try {
        splits_->getSplitsForGroup("g1");
        FAIL() << "expected the read error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), "unavailable");
    }
}

TEST_F(ExpenseRepositoriesTest, DeletingAnExpenseInWriteOrderLeavesNothingBehind) {
    const QString id = addWithSplits("Picnic", 4, {"a", "b"});
    db_->doc("groups/g1/expenses/" + id + "/items/i1").set({{"name", "Bread"}, {"amount", 2}});
    db_->doc("groups/g1/expenses/" + id + "/items/i2").set({{"name", "Cheese"}, {"amount", 6.5}});

    std::vector<ExpenseItem> items = items_->getItemsForExpense("g1", id);
    ASSERT_EQ(items.size(), 2u);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(items[0], (ExpenseItem{"i1", id, "Bread", 2.0}));
    EXPECT_EQ(items[1], (ExpenseItem{"i2", id, "Cheese", 6.5}));

    // The expense goes last, because deleting it does not remove the documents below it. Stopping
    // halfway thus leaves an expense that can still be found and deleted again.
    items_->deleteItemsForExpense("g1", id);
    splits_->deleteSplitsForExpense("g1", id);
    expenses_->deleteExpense("g1", id);
    EXPECT_TRUE(items_->getItemsForExpense("g1", id).empty());
    EXPECT_TRUE(splits_->getSplitsForExpense("g1", id).empty());
    EXPECT_TRUE(expenses_->getExpenses("g1").empty());
}

TEST_F(ExpenseRepositoriesTest, DeletingTheExpenseAloneKeepsItsSplits) {
    const QString id = addWithSplits("Picnic", 4, {"a", "b"});
    expenses_->deleteExpense("g1", id);
    EXPECT_FALSE(db_->doc("groups/g1/expenses/" + id).get().exists());
    EXPECT_EQ(splits_->getSplitsForExpense("g1", id).size(), 2u);
}

TEST_F(ExpenseRepositoriesTest, StreamDeliversTheListAndEveryChange) {
    // Context and deliveries are declared before the registration, so they are destroyed after it,
    // and the callback's reference to the list stays valid while it is registered.
    QObject context;
    std::vector<std::vector<Expense>> deliveries;
    ListenerRegistration registration = expenses_->streamExpenses(
        "g1", &context, [&](const std::vector<Expense>& list) { deliveries.push_back(list); });
    // Waits for the initial empty list before adding anything; otherwise the first delivery could
    // already contain an expense.
    ASSERT_TRUE(waitUntil([&] { return !deliveries.empty(); }));
    EXPECT_TRUE(deliveries.back().empty());
    expenses_->addExpense("g1", expense("old", 1));
    expenses_->addExpense("g1", expense("new", 9));
    // Waits for the latest list to reach two entries instead of counting deliveries, since the two
    // adds may arrive in one list or in several.
    ASSERT_TRUE(waitUntil([&] { return deliveries.back().size() == 2; }));
    EXPECT_EQ(deliveries.back()[0].title, "new");
    EXPECT_EQ(deliveries.back()[1].title, "old");
}

}  // namespace
}  // namespace quorvel
