/*
 * Checks that ExpenseWriter puts an expense, its splits and its activity entry into a single
 * commit, so that a failure leaves the store as it was and a retry completes the work. The writer
 * goes through a database wrapper that counts commits, can make them fail and keeps the last
 * batch. The repositories read the store underneath directly, so neither injected failures nor the
 * count touch the checks. Tests that look at the order of the activity log move the shared clock
 * between commits.
 */
#include "features/expenses/expense_writer.h"
#include "features/expenses/firestore_expense_item_repository.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/services/activity_repository.h"
#include "support/faulty_database.h"
#include "support/record_store_fixture.h"

#include <mutex>

namespace quorvel {
namespace {

// Keeps the operations of the last commit, to see what went into one batch and in which order.
class ExpenseWriterRecordingDatabase : public FaultyDatabase {
  public:
    using FaultyDatabase::FaultyDatabase;

    // Copies the batch before passing it on, so a commit that then fails is recorded too. The
    // inner block gives up the lock first, so it is not held while the store works.
    void commit(const std::vector<WriteOperation>& operations) override {
        {
            std::lock_guard lock(mutex_);
            lastCommit_ = operations;
        }
        FaultyDatabase::commit(operations);
    }
    // Returns a copy, so a test can go on reading it whatever is committed later.
    std::vector<WriteOperation> lastCommit() {
        std::lock_guard lock(mutex_);
        return lastCommit_;
    }

  private:
    // Guards lastCommit_ for both the writing and the reading side.
    std::mutex mutex_;
    std::vector<WriteOperation> lastCommit_;
};

// Two fixed decimals make shares comparable as text, such as "bob=15.00".
QString splitUserAndShare(const ExpenseSplit& split) {
    return split.userId + QLatin1Char('=') + QString::number(split.shareAmount, 'f', 2);
}

// Sorted, so comparisons do not depend on the order of the rows; one test checks that order
// separately. Duplicate rows stay in the list and make a comparison fail.
QStringList userShares(const std::vector<ExpenseSplit>& splits) {
    QStringList result;
    for (const ExpenseSplit& split : splits) result.append(splitUserAndShare(split));
    result.sort();
    return result;
}

class ExpenseWriterTest : public RecordStoreFixture {
  protected:
    // Only the writer gets the wrapper. Documents a test sets through db_ therefore neither count
    // as writes nor use up a planned failure.
    void SetUp() override {
        RecordStoreFixture::SetUp();
        db = std::make_shared<ExpenseWriterRecordingDatabase>(db_);
        writer = std::make_unique<ExpenseWriter>(db, clock_);
        expenses = std::make_unique<FirestoreExpenseRepository>(db_, clock_);
        splits = std::make_unique<FirestoreExpenseSplitRepository>(db_);
        items = std::make_unique<FirestoreExpenseItemRepository>(db_);
        activity = std::make_unique<ActivityRepository>(db_, "g1", clock_);
    }

    // A total of 30 without an id. The id comes from addExpense, or from reading the expense back
    // before an edit.
    static Expense dinner() {
        Expense e;
        e.houseId = "g1";
        e.title = "Dinner";
        e.totalAmount = 30;
        e.paidBy = "alice";
        e.expenseDate = QDateTime(QDate(2025, 4, 3), QTime(19, 30));
        e.category = "OTHER_MISC";
        return e;
    }

    // Keeps the given order and leaves both ids empty, since the writer has to tie the splits to
    // their expense.
    static std::vector<ExpenseSplit> shares(std::initializer_list<std::pair<const char*, double>> entries) {
        std::vector<ExpenseSplit> result;
        for (const auto& [user, amount] : entries) result.push_back({QString(), QString(), user, amount});
        return result;
    }

    // Leaves expenseId unset. addExpense has to fill it in, while the update test sets it by hand.
    static GroupActivity entry(ActivityType type, const QString& description) {
        GroupActivity a;
        a.type = type;
        a.actorId = "alice";
        a.description = description;
        return a;
    }

    // Counts the splits below the whole group, whether or not their expense still exists. This
    // finds rows left behind by a deleted expense, which a query by expense id would miss.
    int storedSplitCount() {
        return static_cast<int>(db_->collectionGroup("splits").withinDocument("groups/g1").get().size());
    }

    // The wrapper the writer commits through, not to be confused with the inherited db_, the store
    // beneath it.
    std::shared_ptr<ExpenseWriterRecordingDatabase> db;
    std::unique_ptr<ExpenseWriter> writer;
    std::unique_ptr<FirestoreExpenseRepository> expenses;
    std::unique_ptr<FirestoreExpenseSplitRepository> splits;
    std::unique_ptr<FirestoreExpenseItemRepository> items;
    std::unique_ptr<ActivityRepository> activity;
};

// One expense, three splits and one activity entry make the five operations, in that order.
// Alice's share of 0 is stored like the others, so she stays part of the expense.
TEST_F(ExpenseWriterTest, AddStoresExpenseSplitsAndActivityInOneOrderedBatch) {
    const QString id =
        writer->addExpense("g1", dinner(), shares({{"alice", 0.0}, {"bob", 15.0}, {"carol", 15.0}}),
                           entry(ActivityType::expenseAdded, "\"Dinner\" · £30.00"));

    // The id has 20 characters, the length of ids that Firestore generates.
    EXPECT_EQ(id.size(), 20);
    EXPECT_EQ(db->writes.load(), 1);
    const std::vector<WriteOperation> batch = db->lastCommit();
    // Fatal, because the lines below index up to batch[4].
    ASSERT_EQ(batch.size(), 5u);
    EXPECT_EQ(batch[0].documentPath, "groups/g1/expenses/" + id);
    const QString splitPrefix = "groups/g1/expenses/" + id + "/splits/";
    QStringList usersInBatch;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(batch[i].documentPath.startsWith(splitPrefix)) << batch[i].documentPath.toStdString();
        usersInBatch.append(batch[i].data.value("userId").toString());
    }
    EXPECT_EQ(usersInBatch, QStringList({"alice", "bob", "carol"}));
    EXPECT_TRUE(batch[4].documentPath.startsWith("groups/g1/activity/"));

    const std::vector<Expense> stored = expenses->getExpenses("g1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, id);
    EXPECT_EQ(stored[0].title, "Dinner");
    const std::vector<ExpenseSplit> storedSplits = splits->getSplitsForExpense("g1", id);
    EXPECT_EQ(userShares(storedSplits), QStringList({"alice=0.00", "bob=15.00", "carol=15.00"}));
    // shares() left this id empty, so the writer must have filled it in.
    for (const ExpenseSplit& split : storedSplits) EXPECT_EQ(split.expenseItemId, id);

    const std::vector<GroupActivity> log = activity->getRecentActivities();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, ActivityType::expenseAdded);
    EXPECT_EQ(log[0].description, "\"Dinner\" · £30.00");
    // The entry was passed without an expense id, so the writer has linked it to the new expense.
    EXPECT_EQ(log[0].expenseId, std::optional<QString>(id));
}

// The names are out of alphabetical order on purpose, so a store that sorted by user would fail.
// The edit drops mike and mixes the other five, which shows that the new order replaces the old
// one and is not merged into it.
TEST_F(ExpenseWriterTest, SplitsReadBackInTheOrderGivenOnAddAndOnEdit) {
    // As the split editor lists them: payer first, then the others in the group's order.
    const auto given =
        shares({{"zoe", 5.0}, {"alice", 5.0}, {"mike", 5.0}, {"bob", 5.0}, {"yan", 5.0}, {"carl", 5.0}});
    const QString id = writer->addExpense("g1", dinner(), given, entry(ActivityType::expenseAdded, "a"));
    // Reads the splits from the store on each call, so the same check serves before and after the
    // edit.
    auto order = [&] {
        QStringList users;
        for (const ExpenseSplit& split : splits->getSplitsForExpense("g1", id)) users.append(split.userId);
        return users;
    };
    EXPECT_EQ(order(), QStringList({"zoe", "alice", "mike", "bob", "yan", "carl"}));

    Expense edited = expenses->getExpenses("g1").at(0);
    writer->updateExpense("g1", edited,
                          shares({{"yan", 6.0}, {"carl", 6.0}, {"bob", 6.0}, {"zoe", 6.0}, {"alice", 6.0}}),
                          entry(ActivityType::expenseEdited, "e"));
    EXPECT_EQ(order(), QStringList({"yan", "carl", "bob", "zoe", "alice"}));
}

// Exactly one commit fails, so the second call with the same arguments goes through. One expense,
// two splits and one entry at the end show that the first attempt left nothing to be doubled.
TEST_F(ExpenseWriterTest, FailedAddStoresNothingAndARetryStoresItWhole) {
    db->failNextCommits(1);
    const auto split = shares({{"alice", 10.0}, {"bob", 20.0}});
    const GroupActivity added = entry(ActivityType::expenseAdded, "\"Dinner\" · £30.00");
    EXPECT_THROW(writer->addExpense("g1", dinner(), split, added), StoreError);

    EXPECT_TRUE(expenses->getExpenses("g1").empty());
    // Looks past the expense, since splits could be stored without it.
    EXPECT_EQ(storedSplitCount(), 0);
    EXPECT_TRUE(activity->getRecentActivities().empty());

    const QString id = writer->addExpense("g1", dinner(), split, added);
    EXPECT_EQ(expenses->getExpenses("g1").size(), 1u);
    EXPECT_EQ(userShares(splits->getSplitsForExpense("g1", id)), QStringList({"alice=10.00", "bob=20.00"}));
    EXPECT_EQ(storedSplitCount(), 2);
    EXPECT_EQ(activity->getRecentActivities().size(), 1u);
}

// An empty split list is valid input and must not keep the expense or its log entry from being
// stored.
TEST_F(ExpenseWriterTest, AddWithoutSplitsStoresTheExpenseAndActivity) {
    const QString id = writer->addExpense("g1", dinner(), {}, entry(ActivityType::expenseAdded, "x"));
    EXPECT_EQ(expenses->getExpenses("g1").size(), 1u);
    EXPECT_TRUE(splits->getSplitsForExpense("g1", id).empty());
    EXPECT_EQ(activity->getRecentActivities().size(), 1u);
}

// The split goes from three people to two: carol's row must go and bob's must change from 10 to
// 40. Two rows in the whole group prove it, as merely adding the new ones would leave five.
TEST_F(ExpenseWriterTest, UpdateReplacesSplitsKeepsCreationTimeAndLogs) {
    clock_->set(QDateTime(QDate(2025, 4, 3), QTime(20, 0)));
    const QString id =
        writer->addExpense("g1", dinner(), shares({{"alice", 10.0}, {"bob", 10.0}, {"carol", 10.0}}),
                           entry(ActivityType::expenseAdded, "added"));
    // Read from the raw document, to be compared with the same field after the edit.
    const Value createdAt = db_->doc("groups/g1/expenses/" + id).get().data().value("createdAt");
    ASSERT_TRUE(createdAt.isTimestamp());

    // An hour passes, so a creation time written anew by the edit would differ from the saved one.
    // It also puts the edit's entry ahead of the first one in the log, which is newest first.
    clock_->advanceSeconds(3600);
    Expense edited = expenses->getExpenses("g1").at(0);
    edited.title = "Dinner out";
    edited.totalAmount = 40;
    GroupActivity edit = entry(ActivityType::expenseEdited, "Edited \"Dinner out\"");
    edit.expenseId = id;
    writer->updateExpense("g1", edited, shares({{"alice", 0.0}, {"bob", 40.0}}), edit);

    // One commit for the add and one for the edit, so the old splits are replaced in the same
    // batch that changes the expense.
    EXPECT_EQ(db->writes.load(), 2);
    const Expense stored = expenses->getExpenses("g1").at(0);
    EXPECT_EQ(stored.title, "Dinner out");
    EXPECT_DOUBLE_EQ(stored.totalAmount, 40.0);
    EXPECT_EQ(db_->doc("groups/g1/expenses/" + id).get().data().value("createdAt"), createdAt);
    EXPECT_EQ(userShares(splits->getSplitsForExpense("g1", id)), QStringList({"alice=0.00", "bob=40.00"}));
    EXPECT_EQ(storedSplitCount(), 2);
    const std::vector<GroupActivity> log = activity->getRecentActivities();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].description, "Edited \"Dinner out\"");
    EXPECT_EQ(log[0].expenseId, std::optional<QString>(id));
}

// The new split shares no user with the old one, so a half-applied edit would show as a mix of
// alice, bob and carol. The clock stands still here, so only the number of log entries is checked
// and not their order.
TEST_F(ExpenseWriterTest, FailedUpdateLeavesTheOldExpenseAndSplitsWhole) {
    const QString id = writer->addExpense("g1", dinner(), shares({{"alice", 10.0}, {"bob", 20.0}}),
                                          entry(ActivityType::expenseAdded, "added"));
    Expense edited = expenses->getExpenses("g1").at(0);
    edited.title = "Lunch";
    const auto newSplit = shares({{"carol", 30.0}});
    const GroupActivity edit = entry(ActivityType::expenseEdited, "Edited \"Lunch\"");

    db->failNextCommits(1);
    EXPECT_THROW(writer->updateExpense("g1", edited, newSplit, edit), StoreError);
    EXPECT_EQ(expenses->getExpenses("g1").at(0).title, "Dinner");
    EXPECT_EQ(userShares(splits->getSplitsForExpense("g1", id)), QStringList({"alice=10.00", "bob=20.00"}));
    EXPECT_EQ(activity->getRecentActivities().size(), 1u);

    // The same objects are passed again, so a failed edit can be repeated without reloading the
    // expense.
    writer->updateExpense("g1", edited, newSplit, edit);
    EXPECT_EQ(expenses->getExpenses("g1").at(0).title, "Lunch");
    EXPECT_EQ(userShares(splits->getSplitsForExpense("g1", id)), QStringList({"carol=30.00"}));
    EXPECT_EQ(activity->getRecentActivities().size(), 2u);
}

// The expense is loaded before the delete and saved after it, as with a form left open. The edit
// must be refused as a whole, or bob's split would lie under an expense that is gone.
TEST_F(ExpenseWriterTest, UpdatingAnExpenseDeletedMeanwhileWritesNothing) {
    const QString id =
        writer->addExpense("g1", dinner(), shares({{"alice", 30.0}}), entry(ActivityType::expenseAdded, "a"));
    Expense stale = expenses->getExpenses("g1").at(0);
    writer->deleteExpense("g1", id, entry(ActivityType::expenseDeleted, "Deleted \"Dinner\""));

    EXPECT_THROW(
        writer->updateExpense("g1", stale, shares({{"bob", 30.0}}), entry(ActivityType::expenseEdited, "e")),
        StoreError);
    EXPECT_TRUE(expenses->getExpenses("g1").empty());
    EXPECT_EQ(storedSplitCount(), 0);
    // These are the entries of the add and the delete; the refused edit leaves none.
    EXPECT_EQ(activity->getRecentActivities().size(), 2u);
}

// A second expense with its own split and item shows that the delete stays within one expense.
TEST_F(ExpenseWriterTest, DeleteRemovesItemsSplitsAndExpenseOnlyOfThatExpense) {
    const QString id = writer->addExpense("g1", dinner(), shares({{"alice", 10.0}, {"bob", 20.0}}),
                                          entry(ActivityType::expenseAdded, "a"));
    const QString kept =
        writer->addExpense("g1", dinner(), shares({{"carol", 30.0}}), entry(ActivityType::expenseAdded, "b"));
    // Items are set directly in the store, because addExpense takes none.
    db_->doc("groups/g1/expenses/" + id + "/items/i1").set({{"name", "Bread"}, {"amount", 2}});
    db_->doc("groups/g1/expenses/" + kept + "/items/i2").set({{"name", "Wine"}, {"amount", 9}});

    // The difference is compared, not the total, so the two adds before it do not matter. Items,
    // splits, expense and log entry all go in that one commit.
    const int commitsBefore = db->writes.load();
    clock_->advanceSeconds(60);  // the log is newest first by commit time
    writer->deleteExpense("g1", id, entry(ActivityType::expenseDeleted, "Deleted \"Dinner\""));

    EXPECT_EQ(db->writes.load(), commitsBefore + 1);
    const std::vector<Expense> left = expenses->getExpenses("g1");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, kept);
    EXPECT_TRUE(splits->getSplitsForExpense("g1", id).empty());
    EXPECT_TRUE(items->getItemsForExpense("g1", id).empty());
    EXPECT_EQ(userShares(splits->getSplitsForExpense("g1", kept)), QStringList({"carol=30.00"}));
    EXPECT_EQ(items->getItemsForExpense("g1", kept).size(), 1u);
    const std::vector<GroupActivity> log = activity->getRecentActivities();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].type, ActivityType::expenseDeleted);
    EXPECT_EQ(log[0].description, "Deleted \"Dinner\"");
    // The expense no longer exists, so its log entry points to none and keeps only the
    // description.
    EXPECT_FALSE(log[0].expenseId.has_value());
}

// Each kind of document is counted after the failure, since a delete cut off halfway could lose
// the items or splits and still show the expense. The retry must then find all of them and remove
// them, adding a single log entry.
TEST_F(ExpenseWriterTest, FailedDeleteKeepsEverythingAndARetryRemovesItAll) {
    const QString id = writer->addExpense("g1", dinner(), shares({{"alice", 10.0}, {"bob", 20.0}}),
                                          entry(ActivityType::expenseAdded, "a"));
    db_->doc("groups/g1/expenses/" + id + "/items/i1").set({{"name", "Bread"}, {"amount", 2}});
    const GroupActivity deleted = entry(ActivityType::expenseDeleted, "Deleted \"Dinner\"");

    db->failNextCommits(1);
    EXPECT_THROW(writer->deleteExpense("g1", id, deleted), StoreError);
    EXPECT_EQ(expenses->getExpenses("g1").size(), 1u);
    EXPECT_EQ(splits->getSplitsForExpense("g1", id).size(), 2u);
    EXPECT_EQ(items->getItemsForExpense("g1", id).size(), 1u);
    EXPECT_EQ(activity->getRecentActivities().size(), 1u);

    writer->deleteExpense("g1", id, deleted);
    EXPECT_TRUE(expenses->getExpenses("g1").empty());
    EXPECT_EQ(storedSplitCount(), 0);
    EXPECT_TRUE(items->getItemsForExpense("g1", id).empty());
    EXPECT_EQ(activity->getRecentActivities().size(), 2u);
}

}  // namespace
}  // namespace quorvel
