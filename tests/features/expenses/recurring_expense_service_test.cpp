/*
 * Runs the recurring expense service against a store file and a clock set by hand. A template is
 * an expense with a recurrence rule and a due date; one pass writes, for each template that is
 * due, one plain expense dated on the due date, copies the splits and moves the due date on by one
 * period. The pass works on lists its caller has read before, so several tests give it stale
 * lists, failing commits or parallel callers and check that no period is written twice or by
 * halves.
 */
#include "features/expenses/recurring_expense_service.h"
#include "support/london_time.h"

#include "shared/models/recurrence_dates.h"
#include "shared/store/sqlite_document_store.h"

#include "support/faulty_database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <thread>

using namespace quorvel;

namespace {

const QString kGroup = QStringLiteral("group-1");

// Local time makes the results depend on the zone of the process, so the tests that cross a clock
// change hold for London dates; SetUp() checks that zone.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

class RecurringExpenseServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(quorvel::testing::kLondonTime);
        ASSERT_TRUE(dir_.isValid());
        db_ = SqliteDocumentStore::open(dir_.filePath(QStringLiteral("store.db")), clock_);
        expenses_ = std::make_unique<FirestoreExpenseRepository>(db_, clock_);
        splits_ = std::make_unique<FirestoreExpenseSplitRepository>(db_);
    }

    // The template's own date lies a week before its due date, so an occurrence that copied the
    // wrong one of the two would be noticed.
    Expense recurring(RecurrenceRule rule, const QDateTime& due,
                      const QString& title = QStringLiteral("Rent")) {
        Expense expense;
        expense.houseId = kGroup;
        expense.title = title;
        expense.totalAmount = 90.0;
        expense.paidBy = QStringLiteral("alice");
        expense.expenseDate = due.addDays(-7);
        expense.category = QStringLiteral("HOUSING_RENT");
        expense.recurrence = rule;
        expense.nextDueDate = due;
        return expense;
    }

    // Stores an expense with splits as the expense forms do; returns its id.
    QString store(const Expense& expense, const std::vector<std::pair<QString, double>>& shares = {}) {
        const QString id = expenses_->addExpense(kGroup, expense);
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, amount] : shares) splits.push_back(ExpenseSplit{QString(), id, user, amount});
        if (!splits.empty()) splits_->setSplits(kGroup, id, splits);
        return id;
    }

    // Reads the group afresh and runs one pass, as the group page does on load.
    int runOnce() {
        return RecurringExpenseService::processDue(*expenses_, expenses_->getExpenses(kGroup), kGroup,
                                                   *splits_, splits_->getSplitsForGroup(kGroup), *clock_);
    }

    Expense expenseById(const QString& id) {
        const auto all = expenses_->getExpenses(kGroup);
        auto it = std::find_if(all.begin(), all.end(), [&](const Expense& e) { return e.id == id; });
        EXPECT_NE(it, all.end());
        return it == all.end() ? Expense{} : *it;
    }

    // Occurrences carry no rule of their own, which is how they are told from templates. A stored
    // expense that does not repeat is returned as well, and sorting by date lets tests index the
    // result by period.
    std::vector<Expense> occurrences() {
        std::vector<Expense> result;
        for (const Expense& expense : expenses_->getExpenses(kGroup)) {
            if (expense.recurrence == RecurrenceRule::none) result.push_back(expense);
        }
        std::sort(result.begin(), result.end(),
                  [](const Expense& a, const Expense& b) { return a.expenseDate < b.expenseDate; });
        return result;
    }

    // Declared first and so destroyed last: the store is released before the directory is removed.
    QTemporaryDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<SqliteDocumentStore> db_;
    std::unique_ptr<FirestoreExpenseRepository> expenses_;
    std::unique_ptr<FirestoreExpenseSplitRepository> splits_;
};

}  // namespace

// Weekly adds seven days and keeps 09:00. Monthly and yearly raise the month or year, let a day
// that does not exist run over and drop the time: 31 February 2025 is three days past the 28th, so
// 3 March at midnight, and 29 February 2025 becomes 1 March.
TEST(RecurrenceNextDateTest, DispatchesByRule) {
    const QDateTime date = local(2025, 1, 31, 9);
    EXPECT_FALSE(recurrenceNextDate(RecurrenceRule::none, date).has_value());
    EXPECT_EQ(recurrenceNextDate(RecurrenceRule::weekly, date), local(2025, 2, 7, 9));
    EXPECT_EQ(recurrenceNextDate(RecurrenceRule::monthly, date), local(2025, 3, 3));
    EXPECT_EQ(recurrenceNextDate(RecurrenceRule::yearly, local(2024, 2, 29, 9)), local(2025, 3, 1));
}

// A week is 604,800 elapsed seconds, not the same hour on the clock: 24 March 09:00 winter time
// plus that is 31 March 10:00 summer time. At 11:00 on the 31st two periods are due, yet each run
// writes one, so it takes two runs to catch up and the third finds nothing.
TEST_F(RecurringExpenseServiceTest, OverdueWeeklyTemplateCatchesUpOnePeriodPerRun) {
    // Due 09:00 Monday 24 March (winter time); clocks go forward on the 30th.
    const QString id = store(recurring(RecurrenceRule::weekly, local(2025, 3, 24, 9)));
    clock_->set(local(2025, 3, 31, 11));

    EXPECT_EQ(runOnce(), 1);
    ASSERT_EQ(occurrences().size(), 1u);
    EXPECT_EQ(occurrences()[0].expenseDate, local(2025, 3, 24, 9));
    const QDateTime next = *expenseById(id).nextDueDate;
    EXPECT_EQ(local(2025, 3, 24, 9).secsTo(next), 604'800);
    EXPECT_EQ(next, local(2025, 3, 31, 10));  // the wall-clock hour moves with the change

    EXPECT_EQ(runOnce(), 1);  // the second period was due too, at 10:00 summer time
    ASSERT_EQ(occurrences().size(), 2u);
    EXPECT_EQ(occurrences()[1].expenseDate, local(2025, 3, 31, 10));
    EXPECT_EQ(*expenseById(id).nextDueDate, local(2025, 4, 7, 10));

    EXPECT_EQ(runOnce(), 0);
    EXPECT_EQ(occurrences().size(), 2u);
}

// The counterpart in autumn: clocks go back on 26 October 2025, so the same number of seconds
// lands an hour earlier on the clock, at 08:00.
TEST_F(RecurringExpenseServiceTest, WeeklyAcrossTheAutumnChangeKeepsExactlySevenDays) {
    const QString id = store(recurring(RecurrenceRule::weekly, local(2025, 10, 20, 9)));
    clock_->set(local(2025, 10, 20, 9));  // due exactly now counts

    EXPECT_EQ(runOnce(), 1);
    EXPECT_EQ(*expenseById(id).nextDueDate, local(2025, 10, 27, 8));
    EXPECT_EQ(occurrences().at(0).expenseDate, local(2025, 10, 20, 9));
}

// The rows run over in different ways: 31 February is 3 March in 2025 but 2 March in the leap year
// 2024, 31 April is 1 May, and a month after December is January of the next year. The hour of the
// old due date is lost in the new one but kept in the occurrence.
TEST_F(RecurringExpenseServiceTest, MonthlyAndYearlyRollOverToLocalMidnight) {
    struct Case {
        RecurrenceRule rule;
        QDateTime due;
        QDateTime next;
    } cases[] = {
        {RecurrenceRule::monthly, local(2025, 1, 31, 9), local(2025, 3, 3)},
        {RecurrenceRule::monthly, local(2024, 1, 31, 9), local(2024, 3, 2)},
        {RecurrenceRule::monthly, local(2025, 3, 31, 18), local(2025, 5, 1)},
        {RecurrenceRule::monthly, local(2025, 12, 15, 8), local(2026, 1, 15)},
        {RecurrenceRule::yearly, local(2024, 2, 29, 12), local(2025, 3, 1)},
    };
    for (const Case& c : cases) {
        // A store of its own for each case keeps the group down to the template and its
        // occurrence, which the loop below tells apart by id. It also lets the clock go back from
        // 2025 to 2024 between cases.
        QTemporaryDir dir;
        auto db = SqliteDocumentStore::open(dir.filePath(QStringLiteral("case.db")), clock_);
        FirestoreExpenseRepository expenses(db, clock_);
        FirestoreExpenseSplitRepository splits(db);
        const QString id = expenses.addExpense(kGroup, recurring(c.rule, c.due));
        clock_->set(c.due.addSecs(3600));

        EXPECT_EQ(RecurringExpenseService::processDue(expenses, expenses.getExpenses(kGroup), kGroup, splits,
                                                      splits.getSplitsForGroup(kGroup), *clock_),
                  1);
        for (const Expense& expense : expenses.getExpenses(kGroup)) {
            if (expense.id == id) {
                EXPECT_EQ(expense.nextDueDate, c.next) << c.due.toString(Qt::ISODate).toStdString();
            } else {
                EXPECT_EQ(expense.expenseDate, c.due) << c.due.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

// Three reasons not to write: a due date 24 hours ahead, a past due date without a rule, and a
// rule without a due date. Comparing the full lists also catches a template that was changed
// without an occurrence.
TEST_F(RecurringExpenseServiceTest, NothingIsWrittenForTemplatesNotDue) {
    clock_->set(local(2025, 6, 10, 12));
    store(recurring(RecurrenceRule::monthly, local(2025, 6, 11, 12), QStringLiteral("Tomorrow")));
    store(recurring(RecurrenceRule::none, local(2025, 6, 1), QStringLiteral("No longer repeats")));
    Expense undated = recurring(RecurrenceRule::weekly, local(2025, 6, 1), QStringLiteral("No due date"));
    undated.nextDueDate.reset();
    store(undated);
    const auto before = expenses_->getExpenses(kGroup);

    EXPECT_EQ(runOnce(), 0);
    EXPECT_EQ(expenses_->getExpenses(kGroup), before);
}

TEST_F(RecurringExpenseServiceTest, OccurrenceCopiesTheTemplateAndItsSplits) {
    Expense dinner =
        recurring(RecurrenceRule::monthly, local(2025, 5, 2, 19, 30), QStringLiteral("Dinner club"));
    dinner.roundingPolicy = RoundingPolicy::firstUser;
    dinner.currencyCode = QStringLiteral("EUR");
    dinner.exchangeRate = 0.85;
    dinner.category = QStringLiteral("FOOD_DINING");
    dinner.isPrivate = true;
    dinner.notes = QStringLiteral("first Friday");
    const QString id = store(dinner, {{QStringLiteral("alice"), 30.0}, {QStringLiteral("bob"), 60.0}});
    Expense lunch = recurring(RecurrenceRule::none, local(2025, 4, 1, 12), QStringLiteral("Lunch"));
    lunch.nextDueDate.reset();
    const QString otherId =
        store(lunch, {{QStringLiteral("carol"), 90.0}});  // not recurring: its splits stay out
    clock_->set(local(2025, 5, 3, 8));

    ASSERT_EQ(runOnce(), 1);
    const auto written = occurrences();
    // Lunch has no rule either, so occurrences() returns it too; leaving out both known ids finds
    // the new copy.
    auto it = std::find_if(written.begin(), written.end(),
                           [&](const Expense& e) { return e.id != id && e.id != otherId; });
    ASSERT_NE(it, written.end());
    const Expense& copy = *it;
    EXPECT_EQ(copy.houseId, kGroup);
    EXPECT_EQ(copy.title, QStringLiteral("Dinner club"));
    EXPECT_EQ(copy.totalAmount, 90.0);
    EXPECT_EQ(copy.paidBy, QStringLiteral("alice"));
    EXPECT_EQ(copy.expenseDate, local(2025, 5, 2, 19, 30));
    EXPECT_EQ(copy.roundingPolicy, RoundingPolicy::firstUser);
    EXPECT_EQ(copy.currencyCode, QStringLiteral("EUR"));
    EXPECT_EQ(copy.exchangeRate, 0.85);
    EXPECT_EQ(copy.category, QStringLiteral("FOOD_DINING"));
    EXPECT_TRUE(copy.isPrivate);
    EXPECT_EQ(copy.notes, QStringLiteral("first Friday"));
    // A copy that kept the rule and the due date would act as a template itself and multiply at
    // later loads.
    EXPECT_EQ(copy.recurrence, RecurrenceRule::none);
    EXPECT_FALSE(copy.nextDueDate.has_value());

    auto shares = splits_->getSplitsForExpense(kGroup, copy.id);
    std::sort(shares.begin(), shares.end(),
              [](const ExpenseSplit& a, const ExpenseSplit& b) { return a.userId < b.userId; });
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].userId, QStringLiteral("alice"));
    EXPECT_EQ(shares[0].shareAmount, 30.0);
    EXPECT_EQ(shares[1].userId, QStringLiteral("bob"));
    EXPECT_EQ(shares[1].shareAmount, 60.0);
    EXPECT_EQ(shares[0].expenseItemId, copy.id);
    EXPECT_EQ(splits_->getSplitsForExpense(kGroup, id).size(), 2u);  // the template keeps its own
}

TEST_F(RecurringExpenseServiceTest, TemplateWithoutSplitsGivesOccurrenceWithoutSplits) {
    const QString id = store(recurring(RecurrenceRule::yearly, local(2025, 1, 1, 9)));
    clock_->set(local(2025, 1, 1, 9, 1));

    ASSERT_EQ(runOnce(), 1);
    const auto written = occurrences();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].id, id);
    EXPECT_TRUE(splits_->getSplitsForExpense(kGroup, written[0].id).empty());
    EXPECT_TRUE(splits_->getSplitsForGroup(kGroup).empty());
}

TEST_F(RecurringExpenseServiceTest, EachPeriodIsWrittenOnceOverManyLoads) {
    const QString id = store(recurring(RecurrenceRule::weekly, local(2025, 2, 3, 9)),
                             {{QStringLiteral("alice"), 45.0}, {QStringLiteral("bob"), 45.0}});
    clock_->set(local(2025, 2, 3, 9));

    // The group page loads several times a week for four weeks.
    int total = 0;
    // 84 loads at steps of 8 hours span 28 days. The due dates 3, 10, 17 and 24 February are each
    // met exactly at 09:00; the last load runs on 3 March at 01:00, eight hours before the fifth
    // is due, so the total is 4.
    for (int load = 0; load < 4 * 7 * 3; ++load) {
        total += runOnce();
        clock_->advanceSeconds(8 * 3600);
    }
    EXPECT_EQ(total, 4);
    const auto written = occurrences();
    ASSERT_EQ(written.size(), 4u);
    for (int week = 0; week < 4; ++week) {
        EXPECT_EQ(written[week].expenseDate, local(2025, 2, 3 + 7 * week, 9));
        EXPECT_EQ(splits_->getSplitsForExpense(kGroup, written[week].id).size(), 2u);
    }
    EXPECT_EQ(*expenseById(id).nextDueDate, local(2025, 3, 3, 9));
}

// The run stops at the error, but what it committed before stays: First has moved on a week and
// Second is still due, so a later run finishes the rest without doubling First.
TEST_F(RecurringExpenseServiceTest, StoreErrorEndsTheRunAndKeepsEarlierOccurrences) {
    const QString first =
        store(recurring(RecurrenceRule::weekly, local(2025, 4, 7, 9), QStringLiteral("First")));
    const QString second =
        store(recurring(RecurrenceRule::weekly, local(2025, 4, 7, 9), QStringLiteral("Second")),
              {{QStringLiteral("alice"), 90.0}});
    clock_->set(local(2025, 4, 7, 12));
    // The order of this list decides which template the second commit belongs to, so it is built
    // by hand and not read from the group.
    const std::vector<Expense> expenses{expenseById(first), expenseById(second)};
    const auto splits = splits_->getSplitsForGroup(kGroup);

    // One commit per occurrence: the first goes through, the second fails.
    auto failing = std::make_shared<FaultyDatabase>(db_);
    failing->failCommitNumber(2);
    FirestoreExpenseRepository failingExpenses(failing, clock_);
    FirestoreExpenseSplitRepository failingSplits(failing);
    EXPECT_THROW(RecurringExpenseService::processDue(failingExpenses, expenses, kGroup, failingSplits, splits,
                                                     *clock_),
                 StoreError);

    EXPECT_EQ(*expenseById(first).nextDueDate, local(2025, 4, 14, 9));
    EXPECT_EQ(*expenseById(second).nextDueDate, local(2025, 4, 7, 9));  // not advanced: due again next load
    ASSERT_EQ(occurrences().size(), 1u);
    EXPECT_EQ(occurrences()[0].title, "First");

    EXPECT_EQ(runOnce(), 1);  // only the template left behind is processed again
    EXPECT_EQ(*expenseById(second).nextDueDate, local(2025, 4, 14, 9));
    EXPECT_EQ(occurrences().size(), 2u);
}

// The occurrence, its splits and the new due date stand or fall together in one commit. If the
// date moved on its own, the period would be lost; if the occurrence were stored alone, the next
// run would write it again.
TEST_F(RecurringExpenseServiceTest, FailedOccurrenceWritesNothingAndTheNextRunWritesItOnce) {
    const QString id = store(recurring(RecurrenceRule::monthly, local(2025, 5, 1, 9)),
                             {{QStringLiteral("alice"), 30.0}, {QStringLiteral("bob"), 60.0}});
    clock_->set(local(2025, 5, 1, 10));
    const auto expenses = expenses_->getExpenses(kGroup);
    const auto splits = splits_->getSplitsForGroup(kGroup);

    auto failing = std::make_shared<FaultyDatabase>(db_);
    failing->failNextCommits(1);
    FirestoreExpenseRepository failingExpenses(failing, clock_);
    FirestoreExpenseSplitRepository failingSplits(failing);
    EXPECT_THROW(RecurringExpenseService::processDue(failingExpenses, expenses, kGroup, failingSplits, splits,
                                                     *clock_),
                 StoreError);

    // No occurrence, no stray splits, the template still due: nobody is credited or debited.
    EXPECT_TRUE(occurrences().empty());
    EXPECT_EQ(splits_->getSplitsForGroup(kGroup).size(), 2u);
    EXPECT_EQ(*expenseById(id).nextDueDate, local(2025, 5, 1, 9));

    EXPECT_EQ(runOnce(), 1);
    EXPECT_EQ(runOnce(), 0);
    const auto written = occurrences();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].expenseDate, local(2025, 5, 1, 9));
    const auto copied = splits_->getSplitsForExpense(kGroup, written[0].id);
    ASSERT_EQ(copied.size(), 2u);
    double total = 0;
    for (const ExpenseSplit& split : copied) {
        EXPECT_EQ(split.expenseItemId, written[0].id);
        total += split.shareAmount;
    }
    EXPECT_DOUBLE_EQ(total, 90.0);
    EXPECT_EQ(*expenseById(id).nextDueDate, local(2025, 6, 1));
}

// The list passed in still holds the template, so its absence is noticed when the batch is
// committed: the batch fails as a whole with a StoreError and does not leave an occurrence without
// a template.
TEST_F(RecurringExpenseServiceTest, TemplateDeletedMeanwhileGetsNoOccurrence) {
    const QString id =
        store(recurring(RecurrenceRule::weekly, local(2025, 6, 2, 9)), {{QStringLiteral("alice"), 90.0}});
    clock_->set(local(2025, 6, 2, 10));
    // The store still lists the template when the run reads it, but it is gone by the time the run writes.
    class DeletingDatabase : public FaultyDatabase {
      public:
        using FaultyDatabase::FaultyDatabase;
        QString doomed;
        void commit(const std::vector<WriteOperation>& operations) override {
            if (!doomed.isEmpty()) {
                // Calls the base class directly, so this delete does not come back into the
                // override. Clearing doomed afterwards keeps the delete to the first commit.
                FaultyDatabase::commit({WriteOperation{WriteOperation::Kind::Delete, doomed, {}}});
                doomed.clear();
            }
            FaultyDatabase::commit(operations);
        }
    };
    auto racing = std::make_shared<DeletingDatabase>(db_);
    racing->doomed = QStringLiteral("groups/") + kGroup + QStringLiteral("/expenses/") + id;
    FirestoreExpenseRepository racingExpenses(racing, clock_);
    FirestoreExpenseSplitRepository racingSplits(racing);

    EXPECT_THROW(
        RecurringExpenseService::processDue(racingExpenses, expenses_->getExpenses(kGroup), kGroup,
                                            racingSplits, splits_->getSplitsForGroup(kGroup), *clock_),
        StoreError);
    EXPECT_TRUE(expenses_->getExpenses(kGroup).empty());
    EXPECT_TRUE(splits_->getSplitsForGroup(kGroup).empty());
}

// Both passes get the same list, in which the template is due on 31 August. The second returns 0
// without an error, so what the store holds by then must decide, not the due date in the list.
TEST_F(RecurringExpenseServiceTest, SecondLoadFromTheSameListWritesNothingTwice) {
    const QString id =
        store(recurring(RecurrenceRule::monthly, local(2025, 8, 31, 9)), {{QStringLiteral("alice"), 90.0}});
    clock_->set(local(2025, 9, 1, 9));
    const auto expenses = expenses_->getExpenses(kGroup);
    const auto splits = splits_->getSplitsForGroup(kGroup);

    EXPECT_EQ(RecurringExpenseService::processDue(*expenses_, expenses, kGroup, *splits_, splits, *clock_),
              1);
    // A second load that read the group before the first one wrote.
    EXPECT_EQ(RecurringExpenseService::processDue(*expenses_, expenses, kGroup, *splits_, splits, *clock_),
              0);

    EXPECT_EQ(occurrences().size(), 1u);
    EXPECT_EQ(*expenseById(id).nextDueDate, local(2025, 10, 1));  // 31 September rolls over
    EXPECT_EQ(splits_->getSplitsForGroup(kGroup).size(), 2u);
}

// Four threads start from the same lists with three templates due. Which thread writes which
// occurrence is open, so the test checks the sum of the counts, not the single ones.
TEST_F(RecurringExpenseServiceTest, ConcurrentLoadsWriteEachPeriodOnce) {
    for (int i = 0; i < 3; ++i) {
        store(recurring(RecurrenceRule::weekly, local(2025, 9, 1, 9), QStringLiteral("Bills %1").arg(i)),
              {{QStringLiteral("alice"), 45.0}, {QStringLiteral("bob"), 45.0}});
    }
    clock_->set(local(2025, 9, 1, 10));
    const auto expenses = expenses_->getExpenses(kGroup);
    const auto splits = splits_->getSplitsForGroup(kGroup);

    std::vector<int> counts(4, 0);
    std::vector<std::thread> loads;
    for (int& count : counts) {
        // Each thread writes to its own element of counts, so no lock is needed, and the vector is
        // not resized while they run. An exception leaving the lambda would end the whole test
        // program.
        loads.emplace_back([&, &count = count] {
            count =
                RecurringExpenseService::processDue(*expenses_, expenses, kGroup, *splits_, splits, *clock_);
        });
    }
    for (std::thread& load : loads) load.join();

    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 3);
    EXPECT_EQ(occurrences().size(), 3u);
    // Two splits for each of three templates and three occurrences: 2 * (3 + 3) = 12.
    EXPECT_EQ(splits_->getSplitsForGroup(kGroup).size(), 12u);
}
