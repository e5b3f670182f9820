#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "support/record_store_fixture.h"

#include <algorithm>

namespace quorvel {
namespace {

class ExpenseSplitOrderTest : public RecordStoreFixture {
  protected:
    void SetUp() override {
        RecordStoreFixture::SetUp();
        expenses_ = std::make_unique<FirestoreExpenseRepository>(db_, clock_);
        splits_ = std::make_unique<FirestoreExpenseSplitRepository>(db_);
    }

    // An expense under a chosen id, dated so that the date order differs from the id order, with one split
    // per member under chosen split ids.
    void addExpense(const QString& id, int day, const QStringList& members) {
        Expense expense;
        expense.title = id;
        expense.totalAmount = 12;
        expense.paidBy = QStringLiteral("alice");
        expense.expenseDate = QDateTime(QDate(2025, 4, day), QTime(12, 0));
        db_->doc(QStringLiteral("groups/g1/expenses/") + id).set(expense.toFirestore());
        for (int i = 0; i < members.size(); ++i) {
            const ExpenseSplit split{QString(), id, members[i], 12.0 / members.size()};
            db_->doc(QStringLiteral("groups/g1/expenses/%1/splits/s%2").arg(id).arg(i))
                .set(split.toFirestore());
        }
    }

    // Every split, read expense by expense in the order a plain read of the expenses returns them.
    std::vector<ExpenseSplit> onePerExpense() const {
        std::vector<ExpenseSplit> all;
        for (const DocumentSnapshot& doc : db_->collection(QStringLiteral("groups/g1/expenses")).get().docs) {
            for (ExpenseSplit& split : splits_->getSplitsForExpense(QStringLiteral("g1"), doc.id()))
                all.push_back(split);
        }
        return all;
    }

    static QStringList expenseIds(const std::vector<ExpenseSplit>& splits) {
        QStringList ids;
        for (const ExpenseSplit& split : splits) {
            if (ids.isEmpty() || ids.back() != split.expenseItemId) ids << split.expenseItemId;
        }
        return ids;
    }

    std::unique_ptr<FirestoreExpenseRepository> expenses_;
    std::unique_ptr<FirestoreExpenseSplitRepository> splits_;
};

// Ids with characters that sort below '/' put the split collections in another order than the expenses
// ("a-b/splits" comes before "a/splits"); ids beyond U+FFFF sort after U+FFxx. Both reads still agree.
TEST_F(ExpenseSplitOrderTest, GroupReadFollowsTheExpenseIdOrderWhateverTheIds) {
    const QString astral = QStringLiteral("z") + QString::fromUcs4(U"\U0001F600");
    const QString high = QStringLiteral("z") + QChar(0xFF21);
    addExpense(QStringLiteral("a"), 1, {QStringLiteral("ann"), QStringLiteral("bob")});
    addExpense(QStringLiteral("a-b"), 9, {QStringLiteral("cy")});
    addExpense(QStringLiteral("a.c"), 3, {QStringLiteral("dee"), QStringLiteral("ed")});
    addExpense(QStringLiteral("b"), 5, {QStringLiteral("fay")});
    addExpense(astral, 2, {QStringLiteral("gus")});
    addExpense(high, 7, {QStringLiteral("hal")});
    addExpense(QStringLiteral("none"), 4, {});

    const std::vector<ExpenseSplit> expected = onePerExpense();
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(expenseIds(expected), (QStringList{QStringLiteral("a"), QStringLiteral("a-b"),
                                                 QStringLiteral("a.c"), QStringLiteral("b"), high, astral}));
    EXPECT_EQ(splits_->getSplitsForGroup(QStringLiteral("g1")), expected);
    // The page's way: the splits read on their own, put in order by the expenses it read by date.
    const std::vector<Expense> byDate = expenses_->getExpenses(QStringLiteral("g1"));
    ASSERT_EQ(byDate.front().id, QStringLiteral("a-b"));
    EXPECT_EQ(FirestoreExpenseSplitRepository::inExpenseOrder(splits_->readGroupSplits(QStringLiteral("g1")),
                                                              byDate),
              expected);
}

TEST_F(ExpenseSplitOrderTest, SplitsOfExpensesNotGivenAreLeftOut) {
    addExpense(QStringLiteral("kept"), 1, {QStringLiteral("ann"), QStringLiteral("bob")});
    addExpense(QStringLiteral("other"), 2, {QStringLiteral("cy")});
    db_->doc(QStringLiteral("groups/g1/expenses/gone/splits/s1"))
        .set({{QStringLiteral("userId"), QStringLiteral("zed")}});
    db_->doc(QStringLiteral("groups/g1/expenses/kept/items/i1/splits/s1"))
        .set({{QStringLiteral("userId"), QStringLiteral("zed")}});

    const FirestoreExpenseSplitRepository::GroupSplits read = splits_->readGroupSplits(QStringLiteral("g1"));
    EXPECT_EQ(read.splits.size(),
              4u);  // the orphan is read; the deeper collection is not a split of the group
    ASSERT_EQ(read.runs.size(), 3u);
    EXPECT_EQ(read.runs[0].expenseId, QStringLiteral("gone"));
    EXPECT_EQ(read.runs[1].end - read.runs[1].begin, 2u);

    std::vector<Expense> given = expenses_->getExpenses(QStringLiteral("g1"));
    given.erase(std::remove_if(given.begin(), given.end(),
                               [](const Expense& e) { return e.id == QStringLiteral("other"); }),
                given.end());
    const std::vector<ExpenseSplit> kept = FirestoreExpenseSplitRepository::inExpenseOrder(read, given);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].userId, QStringLiteral("ann"));
    EXPECT_EQ(kept[1].userId, QStringLiteral("bob"));
    EXPECT_TRUE(FirestoreExpenseSplitRepository::inExpenseOrder(read, {}).empty());
    EXPECT_EQ(splits_->getSplitsForGroup(QStringLiteral("g1")).size(), 3u);
}

// Ids given in id order are matched by walking the two lists, others through a set of the ids: both ways keep
// the same splits in the same order, also with orphans, runs out of path order and ids that are missing.
TEST_F(ExpenseSplitOrderTest, IdsInOrderOrNotKeepTheSameSplits) {
    const QStringList all{QStringLiteral("a"), QStringLiteral("a-b"), QStringLiteral("c"),
                          QStringLiteral("d")};
    auto check = [&](const QString& when) {
        const FirestoreExpenseSplitRepository::GroupSplits read =
            splits_->readGroupSplits(QStringLiteral("g1"));
        const std::vector<QStringList> givens{
            all,
            {QStringLiteral("a"), QStringLiteral("c")},
            {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("zz")},
            {QStringLiteral("0"), QStringLiteral("a-b"), QStringLiteral("d")}};
        for (const QStringList& given : givens) {
            const std::string what = when.toStdString() + ": " + given.join(',').toStdString();
            const std::vector<QString> inOrder(given.begin(), given.end());
            const std::vector<QString> reversed(given.rbegin(), given.rend());
            const std::vector<ExpenseSplit> walked =
                FirestoreExpenseSplitRepository::orderedByExpense(read, inOrder);
            EXPECT_EQ(walked, FirestoreExpenseSplitRepository::orderedByExpense(read, reversed)) << what;
            // Exactly the splits of the given expenses that exist, expenses in id order.
            QStringList expected;
            for (const QString& id : all) {
                if (given.contains(id) && !splits_->getSplitsForExpense(QStringLiteral("g1"), id).empty())
                    expected << id;
            }
            EXPECT_EQ(expenseIds(walked), expected) << what;
        }
    };
    addExpense(QStringLiteral("a"), 1, {QStringLiteral("ann"), QStringLiteral("bob")});
    addExpense(QStringLiteral("c"), 5, {QStringLiteral("dee")});
    addExpense(QStringLiteral("d"), 3, {QStringLiteral("ed"), QStringLiteral("fay")});
    db_->doc(QStringLiteral("groups/g1/expenses/bb/splits/s1"))
        .set({{QStringLiteral("userId"), QStringLiteral("zed")}});
    check(QStringLiteral("path order is id order"));
    // "a-b/splits" sorts before "a/splits": the runs come out of id order.
    addExpense(QStringLiteral("a-b"), 9, {QStringLiteral("cy")});
    check(QStringLiteral("path order is not id order"));
}

}  // namespace
}  // namespace quorvel
