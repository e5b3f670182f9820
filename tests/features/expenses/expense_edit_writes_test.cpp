/*
 * Checks what an expense edit sends to the store and what the store holds afterwards. The writer
 * under test commits through a recording database that keeps a copy of the accepted batches, while
 * the fixture reads through the database underneath, so the recorder adds nothing to those reads.
 * Set-up stores one expense of 30 shared by three people, saves its creation time and split ids,
 * and moves the clock on. A test then loads the expense, alters a copy, hands the old and new
 * states to updateExpense, and compares the last batch, the stored documents and the activity log
 * with what it expects.
 */
#include "features/expenses/expense_writer.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/services/activity_repository.h"
#include "shared/store/store_error.h"
#include "support/forwarding_database.h"
#include "support/record_store_fixture.h"

#include <QStringList>

#include <mutex>
#include <set>

namespace quorvel {
namespace {

// Notes every batch that reached the store, in order.
class ExpenseEditRecordingDatabase : public testing::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;

    // Forwards before recording: when the store throws, the push is skipped, so a rejected batch
    // leaves no trace here. The lock is taken only after the forward and so is not held while the
    // store works.
    void commit(const std::vector<WriteOperation>& operations) override {
        ForwardingDatabase::commit(operations);
        std::lock_guard lock(mutex_);
        batches_.push_back(operations);
    }
    // Returns a copy made under the lock, so a caller can walk it while later commits append to
    // the original.
    std::vector<std::vector<WriteOperation>> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<WriteOperation>> batches_;
};

// Sorting makes the comparison independent of the map's own order. A field marked for deletion is
// still a key and is listed too.
QStringList sortedKeys(const ValueMap& map) {
    QStringList keys;
    for (const auto& [key, value] : map) keys.append(key);
    keys.sort();
    return keys;
}

class ExpenseEditWritesTest : public RecordStoreFixture {
  protected:
    // The base fixture goes first because db_ and clock_ are used right after it. The order below
    // matters as well: the expense must be stored before its creation time and split ids can be
    // read.
    void SetUp() override {
        RecordStoreFixture::SetUp();
        recorder = std::make_shared<ExpenseEditRecordingDatabase>(db_);
        writer = std::make_unique<ExpenseWriter>(recorder, clock_);
        clock_->set(QDateTime(QDate(2025, 4, 3), QTime(20, 0)));

        Expense dinner;
        dinner.houseId = "g1";
        dinner.title = "Dinner";
        dinner.totalAmount = 30;
        dinner.paidBy = "alice";
        dinner.expenseDate = QDateTime(QDate(2025, 4, 3), QTime(19, 30));
        dinner.category = "FOOD_DINING";
        GroupActivity added;
        added.type = ActivityType::expenseAdded;
        added.actorId = "alice";
        added.description = "added";
        // This write passes through the recorder too, so tests that count batches compare with a
        // size taken just before the edit, not with zero. It also leaves the first entry in the
        // activity log.
        id = writer->addExpense("g1", dinner, shares({{"alice", 10.0}, {"bob", 10.0}, {"carol", 10.0}}),
                                added);
        createdAt = db_->doc(expensePath()).get().data().value("createdAt");
        splitIdsBefore = splitIds();
        // Ten minutes pass before any edit, so a creation time rewritten from the clock during an
        // edit would differ from the saved one.
        clock_->advanceSeconds(600);
    }

    QString expensePath() const { return "groups/g1/expenses/" + id; }

    // What the edit screen holds after loading the expense.
    Expense loaded() const { return FirestoreExpenseRepository(db_, clock_).getExpenses("g1").at(0); }
    std::vector<ExpenseSplit> loadedSplits() const {
        return FirestoreExpenseSplitRepository(db_).getSplitsForExpense("g1", id);
    }
    // Identifies the split documents themselves. Splits deleted and written again with equal users
    // and amounts would look the same in storedShares() but differ here.
    std::set<QString> splitIds() const {
        std::set<QString> ids;
        for (const ExpenseSplit& split : loadedSplits()) ids.insert(split.id);
        return ids;
    }
    // Renders the splits as text such as "alice=10.00", sorted, so neither document ids nor read
    // order matter. Two decimals hide differences far below a cent.
    QStringList storedShares() const {
        QStringList result;
        for (const ExpenseSplit& split : loadedSplits())
            result.append(split.userId + '=' + QString::number(split.shareAmount, 'f', 2));
        result.sort();
        return result;
    }
    std::vector<GroupActivity> log() const {
        return ActivityRepository(db_, "g1", clock_).getRecentActivities();
    }

    // Builds splits as they are before saving: the split id and the expense id, the first two
    // members, stay empty, and only user and amount are filled in.
    static std::vector<ExpenseSplit> shares(std::initializer_list<std::pair<const char*, double>> entries) {
        std::vector<ExpenseSplit> result;
        for (const auto& [user, amount] : entries) result.push_back({QString(), QString(), user, amount});
        return result;
    }
    // Bob is the actor here while alice added the expense. The entry takes the fixture's id, so it
    // can be built only once set-up has stored the expense.
    GroupActivity edited(const QString& title) const {
        GroupActivity a;
        a.type = ActivityType::expenseEdited;
        a.actorId = "bob";
        a.description = "Edited \"" + title + '"';
        a.expenseId = id;
        return a;
    }

    // The one batch an edit committed: its writes to the expense, to its splits, and to the activity log.
    struct EditBatch {
        // A list, not a single write, so that a second write to the same document shows up as a
        // wrong size.
        std::vector<WriteOperation> expense;
        std::vector<WriteOperation> splits;
        std::vector<WriteOperation> activity;
        // Catches writes to paths outside the three expected places, so they can be asserted
        // absent instead of going unnoticed.
        std::vector<WriteOperation> other;
    };
    // Sorts the newest batch by path, keeping the commit order within each group. The expense must
    // match exactly, since split paths begin with the same text.
    EditBatch lastBatch() {
        EditBatch result;
        const auto batches = recorder->batches();
        EXPECT_FALSE(batches.empty());
        // EXPECT_FALSE records the failure but carries on, so this return is what keeps back()
        // from being called on an empty list.
        if (batches.empty()) return result;
        for (const WriteOperation& write : batches.back()) {
            if (write.documentPath == expensePath()) {
                result.expense.push_back(write);
            } else if (write.documentPath.startsWith(expensePath() + "/splits/")) {
                result.splits.push_back(write);
            } else if (write.documentPath.startsWith("groups/g1/activity/")) {
                result.activity.push_back(write);
            } else {
                result.other.push_back(write);
            }
        }
        return result;
    }

    std::shared_ptr<ExpenseEditRecordingDatabase> recorder;
    std::unique_ptr<ExpenseWriter> writer;
    QString id;
    Value createdAt;
    std::set<QString> splitIdsBefore;
};

// The cases build on each other: each loads what the previous one saved and changes one more
// field. The field column holds the stored key, which can differ from the case name, as with
// "description" and title.
TEST_F(ExpenseEditWritesTest, AOneFieldEditUpdatesOnlyThatFieldAndLeavesTheSplitsAlone) {
    struct Case {
        const char* name;
        std::function<void(Expense&)> change;
        QString field;
    };
    const std::vector<Case> cases = {
        {"description", [](Expense& e) { e.title = "Dinner at Luigi's"; }, "title"},
        {"category", [](Expense& e) { e.category = "TRANSPORT"; }, "category"},
        {"date", [](Expense& e) { e.expenseDate = QDateTime(QDate(2025, 4, 1), QTime(19, 30)); },
         "expenseDate"},
        {"notes", [](Expense& e) { e.notes = "Bring the receipt"; }, "notes"},
        {"private", [](Expense& e) { e.isPrivate = true; }, "isPrivate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expense before = loaded();
        Expense after = before;
        c.change(after);
        const int batchesBefore = static_cast<int>(recorder->batches().size());

        EXPECT_TRUE(
            writer->updateExpense("g1", before, loadedSplits(), after, loadedSplits(), edited(after.title)));

        // Must hold before lastBatch() is used; without a new batch, that call would return the
        // writes of an earlier case.
        ASSERT_EQ(static_cast<int>(recorder->batches().size()), batchesBefore + 1);
        const EditBatch batch = lastBatch();
        ASSERT_EQ(batch.expense.size(), 1u);
        EXPECT_EQ(batch.expense[0].kind, WriteOperation::Kind::Update);
        // Compares the whole key list, so an unchanged field sent along fails the test just as a
        // missing one does.
        EXPECT_EQ(sortedKeys(batch.expense[0].data), QStringList({c.field}));
        EXPECT_TRUE(batch.splits.empty());
        EXPECT_EQ(batch.activity.size(), 1u);
        EXPECT_TRUE(batch.other.empty());

        // Reads back as edited, with the same split documents and creation time as before.
        EXPECT_EQ(loaded(), after);
        EXPECT_EQ(splitIds(), splitIdsBefore);
        EXPECT_EQ(storedShares(), QStringList({"alice=10.00", "bob=10.00", "carol=10.00"}));
        EXPECT_EQ(db_->doc(expensePath()).get().data().value("createdAt"), createdAt);
    }
    // One entry from set-up plus one for each of the five cases makes six.
    EXPECT_EQ(log().size(), 1u + cases.size());
}

// Raising the total from 30 to 45 moves each of the three shares from 10 to 15, so the expense and
// its splits change in the same batch.
TEST_F(ExpenseEditWritesTest, AnAmountEditUpdatesTheAmountAndReplacesTheSplits) {
    const Expense before = loaded();
    const std::vector<ExpenseSplit> splitsBefore = loadedSplits();
    Expense after = before;
    after.totalAmount = 45;

    EXPECT_TRUE(writer->updateExpense("g1", before, splitsBefore, after,
                                      shares({{"alice", 15.0}, {"bob", 15.0}, {"carol", 15.0}}),
                                      edited("Dinner")));

    const EditBatch batch = lastBatch();
    ASSERT_EQ(batch.expense.size(), 1u);
    EXPECT_EQ(batch.expense[0].kind, WriteOperation::Kind::Update);
    EXPECT_EQ(sortedKeys(batch.expense[0].data), QStringList({"totalAmount"}));
    EXPECT_DOUBLE_EQ(batch.expense[0].data.value("totalAmount").toDouble(), 45.0);
    // The old split documents go, new ones come.
    int removed = 0;
    int written = 0;
    for (const WriteOperation& write : batch.splits) {
        // The last path segment is the id of the split document.
        const QString splitId = write.documentPath.section('/', -1);
        if (write.kind == WriteOperation::Kind::Delete) {
            ++removed;
            EXPECT_TRUE(splitIdsBefore.count(splitId)) << splitId.toStdString();
        } else {
            ++written;
            EXPECT_EQ(write.kind, WriteOperation::Kind::Set);
            // The shares were passed in with an empty expense id, so a match here shows that the
            // writer filled it in.
            EXPECT_EQ(write.data.value("expenseItemId").toString(), id);
        }
    }
    // The counts are needed because the loop's checks would all pass on an empty list. Three
    // deletes and three sets mean a full replacement, not an update in place.
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(batch.activity.size(), 1u);

    EXPECT_EQ(loaded(), after);
    EXPECT_EQ(storedShares(), QStringList({"alice=15.00", "bob=15.00", "carol=15.00"}));
    EXPECT_EQ(log().size(), 2u);
    // The log comes newest first, so the edit stands ahead of the entry from set-up.
    EXPECT_EQ(log().front().description, "Edited \"Dinner\"");
}

TEST_F(ExpenseEditWritesTest, ASaveWithoutChangesWritesNothingNotEvenTheActivity) {
    const Expense before = loaded();
    const std::size_t batchesBefore = recorder->batches().size();
    // The split as the form recomputes it: in another order, without ids, shares off by rounding noise.
    const auto recomputed = shares({{"carol", 10.0}, {"alice", 10.0 + 1e-12}, {"bob", 10.0}});

    // The same expense is passed as old and new, and the splits differ only in order, ids and
    // 1e-12 on one share. False means nothing was saved, even though an activity was supplied.
    EXPECT_FALSE(writer->updateExpense("g1", before, loadedSplits(), before, recomputed, edited("Dinner")));

    EXPECT_EQ(recorder->batches().size(), batchesBefore);
    EXPECT_EQ(loaded(), before);
    EXPECT_EQ(splitIds(), splitIdsBefore);
    EXPECT_EQ(log().size(), 1u);
}

// The expense is still updated, with houseId set to the value it already has. That keeps a write
// in the batch that fails if the expense is gone, which the splits-only case of the
// deleted-expense test depends on.
TEST_F(ExpenseEditWritesTest, ChangedSplitsAloneAreReplacedUnderAnUpdateThatChangesNoField) {
    // Carol drops out; the amount stays.
    const Expense before = loaded();
    EXPECT_TRUE(writer->updateExpense("g1", before, loadedSplits(), before,
                                      shares({{"alice", 15.0}, {"bob", 15.0}}), edited("Dinner")));

    const EditBatch batch = lastBatch();
    ASSERT_EQ(batch.expense.size(), 1u);
    EXPECT_EQ(batch.expense[0].kind, WriteOperation::Kind::Update);
    EXPECT_EQ(sortedKeys(batch.expense[0].data), QStringList({"houseId"}));
    EXPECT_EQ(batch.expense[0].data.value("houseId").toString(), "g1");
    EXPECT_FALSE(batch.splits.empty());

    EXPECT_EQ(loaded(), before);
    EXPECT_EQ(storedShares(), QStringList({"alice=15.00", "bob=15.00"}));
}

// Members and total stay the same, as 5 + 15 + 10 is still 30, so comparing only the sum or the
// set of users would miss this edit.
TEST_F(ExpenseEditWritesTest, AShareMovedBetweenMembersCountsAsAChangeOfTheSplits) {
    const Expense before = loaded();
    EXPECT_TRUE(writer->updateExpense("g1", before, loadedSplits(), before,
                                      shares({{"alice", 5.0}, {"bob", 15.0}, {"carol", 10.0}}),
                                      edited("Dinner")));
    EXPECT_EQ(storedShares(), QStringList({"alice=5.00", "bob=15.00", "carol=10.00"}));
    EXPECT_NE(splitIds(), splitIdsBefore);
}

TEST_F(ExpenseEditWritesTest, ClearingAnOptionalFieldRemovesItAndAnAbsentOneIsNotWritten) {
    Expense withNotes = loaded();
    withNotes.notes = "Cash";
    withNotes.exchangeRate = 1.1234;
    ASSERT_TRUE(
        writer->updateExpense("g1", loaded(), loadedSplits(), withNotes, loadedSplits(), edited("Dinner")));
    EXPECT_EQ(sortedKeys(lastBatch().expense.at(0).data), QStringList({"exchangeRate", "notes"}));

    Expense cleared = loaded();
    // Confirms that the first edit stored the notes; otherwise clearing them would be no change
    // and the next save would prove nothing.
    ASSERT_EQ(cleared.notes, std::optional<QString>("Cash"));
    cleared.notes.reset();
    ASSERT_TRUE(
        writer->updateExpense("g1", loaded(), loadedSplits(), cleared, loadedSplits(), edited("Dinner")));
    const WriteOperation update = lastBatch().expense.at(0);
    EXPECT_EQ(sortedKeys(update.data), QStringList({"notes"}));
    // A cleared optional travels as the delete marker under its key. The exchange rate did not
    // change, so it is not sent and keeps its value.
    EXPECT_EQ(update.data.value("notes"), Value::deleteField());

    EXPECT_FALSE(db_->doc(expensePath()).get().data().contains("notes"));
    EXPECT_EQ(loaded().exchangeRate, std::optional<double>(1.1234));
}

// Two members load the same expense; one changes the description, the other (still holding the old
// description) the category. Neither undoes the other's change.
TEST_F(ExpenseEditWritesTest, EditsOfDifferentFieldsFromTheSameLoadBothSurvive) {
    const Expense base = loaded();
    const std::vector<ExpenseSplit> baseSplits = loadedSplits();
    Expense renamed = base;
    renamed.title = "Team dinner";
    Expense recategorised = base;
    recategorised.category = "ENTERTAINMENT";

    ASSERT_TRUE(writer->updateExpense("g1", base, baseSplits, renamed, baseSplits, edited(renamed.title)));
    // The second edit still carries the title "Dinner", but its old state does too, so the title
    // counts as unchanged and is left out. The comparison is with the state the caller loaded, not
    // with what is stored now.
    ASSERT_TRUE(writer->updateExpense("g1", base, baseSplits, recategorised, baseSplits, edited(base.title)));

    const Expense stored = loaded();
    EXPECT_EQ(stored.title, "Team dinner");
    EXPECT_EQ(stored.category, "ENTERTAINMENT");
    EXPECT_DOUBLE_EQ(stored.totalAmount, 30.0);
    EXPECT_EQ(splitIds(), splitIdsBefore);
}

TEST_F(ExpenseEditWritesTest, EditingAnExpenseDeletedMeanwhileFailsWholeAndBringsNothingBack) {
    // Both must be loaded before the delete, as they stand for a screen opened while the expense
    // still existed.
    const Expense before = loaded();
    const std::vector<ExpenseSplit> splitsBefore = loadedSplits();
    GroupActivity removed;
    removed.type = ActivityType::expenseDeleted;
    removed.actorId = "alice";
    removed.description = "Deleted \"Dinner\"";
    writer->deleteExpense("g1", id, removed);

    Expense renamed = before;
    renamed.title = "Lunch";
    Expense resplit = before;  // splits only: no field of the expense changes
    struct Case {
        const char* name;
        // Refers to renamed or resplit, which are declared earlier in the test and so outlive the
        // cases.
        const Expense& edit;
        std::vector<ExpenseSplit> splits;
    };
    const std::vector<Case> cases = {
        {"a field", renamed, splitsBefore},
        {"the splits", resplit, shares({{"bob", 30.0}})},
        {"both", renamed, shares({{"bob", 30.0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            writer->updateExpense("g1", before, splitsBefore, c.edit, c.splits, edited(c.edit.title));
            // Reached only if no exception came. It records the failure without leaving the test,
            // so the checks below still run.
            ADD_FAILURE() << "the edit of a deleted expense was reported as saved";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), "not-found");
        }
        EXPECT_FALSE(db_->doc(expensePath()).get().exists());
        EXPECT_TRUE(loadedSplits().empty());
        // The entries for adding and deleting remain the only two after every case, so the failed
        // edit left no activity behind either.
        EXPECT_EQ(log().size(), 2u);
    }
}

}  // namespace
}  // namespace quorvel
