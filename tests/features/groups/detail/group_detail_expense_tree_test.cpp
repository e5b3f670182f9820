// The group page reads a group's expenses and splits from the store in one pass. What it reads must be
// what the expense and split repositories read through the general query interface, document for document,
// including the odd documents a shared file may hold.
#include "features/groups/detail/group_detail_loader.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/payments/firestore_payment_repository.h"

#include "group_detail_world.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupDetailWorld;
using Spec = GroupDetailWorld::Spec;

class GroupDetailExpenseTree : public ::testing::Test {
  protected:
    GroupDetailData loadFrom(std::shared_ptr<DocumentDatabase> db) {
        return GroupDetailLoader(std::move(db), world.accounts, world.auth.clock)
            .load(GroupDetailWorld::kGroup);
    }
    // What the expense, split and payment repositories read through the general query interface.
    GroupDetailData loadThroughQueries() {
        GroupDetailData data;
        const FirestoreExpenseRepository expenseRepository(world.database, world.auth.clock);
        const FirestoreExpenseSplitRepository splitRepository(world.database);
        data.expenses = expenseRepository.getExpenses(GroupDetailWorld::kGroup);
        data.splits = FirestoreExpenseSplitRepository::inExpenseOrder(
            splitRepository.readGroupSplits(GroupDetailWorld::kGroup), data.expenses);
        data.payments = FirestorePaymentRepository(world.database, world.auth.clock)
                            .getPayments(GroupDetailWorld::kGroup);
        return data;
    }

    void set(const QString& path, const ValueMap& data) { world.database->doc(path).set(data); }
    QString expenses() const {
        return QStringLiteral("groups/") + GroupDetailWorld::kGroup + QStringLiteral("/expenses");
    }

    // Overwrites a stored document's bytes behind the store's back, as a damaged file would hold them.
    void damage(const QString& parent, const QString& id) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(world.auth.databasePath().toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_busy_timeout(raw, 10000);
        const QByteArray sql = "UPDATE documents SET data=x'0105' WHERE parent='" + parent.toUtf8() +
                               "' AND id='" + id.toUtf8() + "'";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        EXPECT_EQ(sqlite3_changes(raw), 1);
        sqlite3_close(raw);
    }

    static QStringList titles(const std::vector<Expense>& list) {
        QStringList out;
        for (const Expense& expense : list) out << expense.title;
        return out;
    }

    GroupDetailWorld world;
};

TEST_F(GroupDetailExpenseTree, ReadsWhatTheQueriesReadForAnOrdinaryGroup) {
    world.addGroup({world.me});
    for (int i = 0; i < 30; ++i) {
        world.addExpense(
            Spec()
                .title(QStringLiteral("Expense %1").arg(i))
                .paidBy(i % 2 ? GroupDetailWorld::kBob : world.me)
                .amount(10 + i)
                .shares({{world.me, 5}, {GroupDetailWorld::kBob, 3.0 + i}, {GroupDetailWorld::kCy, 2}})
                .daysAgo(i % 7));
    }
    const GroupDetailData direct = loadFrom(world.database);
    const GroupDetailData queried = loadThroughQueries();
    ASSERT_EQ(direct.expenses.size(), 30u);
    EXPECT_EQ(direct.splits.size(), 90u);
    EXPECT_EQ(direct.expenses, queried.expenses);
    EXPECT_EQ(direct.splits, queried.splits);
    // Newest first, and every split follows its expense's order.
    for (std::size_t i = 1; i < direct.expenses.size(); ++i) {
        EXPECT_GE(direct.expenses[i - 1].expenseDate, direct.expenses[i].expenseDate);
    }
    // The one pass also tells where each split's expense is in the list; the general queries leave that to
    // derive.
    ASSERT_EQ(direct.splitExpenses.size(), direct.splits.size());
    for (std::size_t i = 0; i < direct.splits.size(); ++i) {
        const int position = direct.splitExpenses[i];
        ASSERT_GE(position, 0);
        EXPECT_EQ(direct.expenses.at(static_cast<std::size_t>(position)).id, direct.splits[i].expenseItemId)
            << i;
    }
    EXPECT_TRUE(queried.splitExpenses.empty());
}

TEST_F(GroupDetailExpenseTree, OddDocumentsAreReadOrLeftOutAsTheQueriesDo) {
    world.addGroup({world.me});
    const Timestamp when = Timestamp::fromDateTime(world.auth.clock->nowDateTime().addDays(-1));
    auto expense = [&](const QString& title, std::optional<Value> date) {
        ValueMap data{{"title", title}, {"totalAmount", 10.0}, {"paidBy", world.me}};
        if (date) data.insert("expenseDate", *date);
        return data;
    };
    auto split = [&](const QString& expenseId, const QString& user, double share) {
        return ValueMap{{"expenseItemId", expenseId}, {"userId", user}, {"shareAmount", share}};
    };
    // Ids whose path order differs from their own order ('-' sorts before '/').
    set(expenses() + "/a", expense("A", Value(when)));
    set(expenses() + "/a-b", expense("A-B", Value(when)));  // the same date: ties go by path, descending
    set(expenses() + "/a/splits/s1", split("a", world.me, 4));
    set(expenses() + "/a/splits/s2", split("a", GroupDetailWorld::kBob, 6));
    set(expenses() + "/a-b/splits/s1", split("a-b", GroupDetailWorld::kCy, 10));
    // No date: an ordered read leaves it out, and so its splits.
    set(expenses() + "/nodate", expense("No date", std::nullopt));
    set(expenses() + "/nodate/splits/s1", split("nodate", world.me, 10));
    // A date of another type still orders (after every timestamp, as strings sort after them).
    set(expenses() + "/textdate", expense("Text date", Value(QStringLiteral("2024-03-05T10:00:00Z"))));
    set(expenses() + "/nulldate", expense("Null date", Value()));
    // Splits of an expense that is gone, something deeper below a split, and neighbours that are not the
    // group's expenses.
    set(expenses() + "/gone/splits/s1", split("gone", world.me, 99));
    set(expenses() + "/a/splits/s1/notes/n1", ValueMap{{"shareAmount", 1000.0}});
    set(expenses() + "/a/items/i1", ValueMap{{"shareAmount", 1000.0}});
    set(expenses() + "-old/x", expense("Old", Value(when)));
    set(expenses() + "-old/x/splits/s1", split("x", world.me, 1000));
    set(QStringLiteral("groups/other/expenses/y"), expense("Other group", Value(when)));
    // Damaged documents are left out and the rest still reads.
    set(expenses() + "/broken", expense("Broken", Value(when)));
    set(expenses() + "/a/splits/s3", split("a", GroupDetailWorld::kCy, 1));
    damage(expenses(), QStringLiteral("broken"));
    damage(expenses() + "/a/splits", QStringLiteral("s3"));

    const GroupDetailData direct = loadFrom(world.database);
    const GroupDetailData queried = loadThroughQueries();
    EXPECT_EQ(titles(direct.expenses), (QStringList{"Text date", "A-B", "A", "Null date"}));
    EXPECT_EQ(direct.expenses, queried.expenses);
    EXPECT_EQ(direct.splits, queried.splits);
    QStringList splitKeys;
    for (const ExpenseSplit& s : direct.splits) splitKeys << s.expenseItemId + ":" + s.id;
    // In expense id order, only splits of expenses read, nothing deeper or from elsewhere.
    EXPECT_EQ(splitKeys, (QStringList{"a:s1", "a:s2", "a-b:s1"}));
    // "A-B" comes before "A" in the list although its splits come after.
    EXPECT_EQ(direct.splitExpenses, (std::vector<int>{2, 2, 1}));
}

// A group large enough that the second thread's splits are usually shared out between both threads. With
// ids in path order the splits are kept as read; with every tenth expense having a neighbour id that sorts
// before its own splits ("e00010-b" before "e00010/"), they are put in expense order.
TEST_F(GroupDetailExpenseTree, ALargeGroupReadsAsTheQueriesReadIt) {
    world.addGroup({world.me});
    const QDateTime now = world.auth.clock->nowDateTime();
    for (const bool outOfPathOrder : {false, true}) {
        SCOPED_TRACE(outOfPathOrder ? "ids out of path order" : "ids in path order");
        WriteBatch batch = world.database->batch();
        int written = 0;
        auto write = [&](const QString& path, const ValueMap& data) {
            batch.set(world.database->doc(path), data);
            if (++written % 400 == 0) {
                batch.commit();
                batch = world.database->batch();
            }
        };
        for (int i = 0; i < 1500; ++i) {
            QString id = QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0'));
            if (outOfPathOrder && i % 10 == 0) id += QStringLiteral("-b");
            // Dates repeat, so ties are ordered by path too.
            write(expenses() + "/" + id,
                  {{"title", "Expense " + id},
                   {"totalAmount", 30.0 + i},
                   {"paidBy", world.me},
                   {"expenseDate", Timestamp::fromDateTime(now.addSecs(-60 * (i % 97)))}});
            for (const QString& user : {world.me, GroupDetailWorld::kBob, GroupDetailWorld::kCy}) {
                write(expenses() + "/" + id + "/splits/" + user,
                      {{"expenseItemId", id}, {"userId", user}, {"shareAmount", 10.0 + i % 3}});
            }
        }
        batch.commit();

        for (int load = 0; load < 3; ++load) {
            const GroupDetailData direct = loadFrom(world.database);
            const GroupDetailData queried = loadThroughQueries();
            // The second round adds the "-b" expenses to the first round's.
            ASSERT_EQ(direct.expenses.size(), outOfPathOrder ? 1650u : 1500u);
            EXPECT_EQ(direct.expenses, queried.expenses);
            EXPECT_EQ(direct.splits, queried.splits);
            ASSERT_EQ(direct.splitExpenses.size(), direct.splits.size());
            for (std::size_t i = 0; i < direct.splits.size(); ++i) {
                const int position = direct.splitExpenses[i];
                ASSERT_GE(position, 0);
                ASSERT_EQ(direct.expenses.at(static_cast<std::size_t>(position)).id,
                          direct.splits[i].expenseItemId)
                    << i;
            }
        }
    }
}

// The payments are read row by row from the file store too: the same records, in the same order, as the
// payment query gives.
TEST_F(GroupDetailExpenseTree, PaymentsReadAsThePaymentQueryReadsThem) {
    world.addGroup({world.me});
    const QString payments =
        QStringLiteral("groups/") + GroupDetailWorld::kGroup + QStringLiteral("/payments");
    const QDateTime now = world.auth.clock->nowDateTime();
    auto payment = [&](double amount, std::optional<Value> date) {
        ValueMap data{{"houseId", GroupDetailWorld::kGroup},
                      {"fromUserId", world.me},
                      {"toUserId", GroupDetailWorld::kBob},
                      {"amount", amount}};
        if (date) data.insert("date", *date);
        return data;
    };
    const Value dayAgo(Timestamp::fromDateTime(now.addDays(-1)));
    set(payments + "/p1", payment(1, Value(Timestamp::fromDateTime(now.addDays(-3)))));
    set(payments + "/p2", payment(2, dayAgo));
    set(payments + "/p3", payment(3, dayAgo));  // the same date as p2: the greater path first
    ValueMap allocated = payment(4, Value(Timestamp::fromDateTime(now.addDays(-2))));
    allocated.insert("allocations", ValueMap{{"e1", 2.5}, {"e2", "not a number"}});
    allocated.insert("paymentMethod", "cash");
    set(payments + "/p4", allocated);
    ValueMap oddAllocations = payment(5, Value(Timestamp::fromDateTime(now.addDays(-4))));
    oddAllocations.insert("allocations", ValueList{1, 2});
    set(payments + "/p5", oddAllocations);
    set(payments + "/p6", payment(6, std::nullopt));                         // no date: left out
    set(payments + "/p7", payment(7, Value(QStringLiteral("2024-01-01"))));  // a text sorts after timestamps
    set(payments + "/p8", payment(8, dayAgo));
    set(payments + "/p8/notes/n1", payment(80, dayAgo));  // below a payment: not one
    set(payments + "/p9", payment(9, dayAgo));
    damage(payments, QStringLiteral("p9"));

    const GroupDetailData direct = loadFrom(world.database);
    const GroupDetailData queried = loadThroughQueries();
    QStringList ids;
    for (const Payment& p : direct.payments) ids << p.id;
    EXPECT_EQ(ids, (QStringList{"p7", "p8", "p3", "p2", "p4", "p1", "p5"}));
    EXPECT_EQ(direct.payments, queried.payments);
    ASSERT_EQ(direct.payments.size(), 7u);
    const Payment& p4 = direct.payments[4];
    EXPECT_EQ(p4.allocations, (QMap<QString, double>{{"e1", 2.5}}));
    EXPECT_EQ(p4.paymentMethod, std::optional<QString>("cash"));
    EXPECT_TRUE(direct.payments.back().allocations.isEmpty());
}

TEST_F(GroupDetailExpenseTree, AnEmptyGroupReadsNoExpensesAndNoSplits) {
    world.addGroup({world.me});
    const GroupDetailData direct = loadFrom(world.database);
    EXPECT_TRUE(direct.expenses.empty());
    EXPECT_TRUE(direct.splits.empty());
    EXPECT_EQ(direct.memberIds.size(), 3);
}

}  // namespace
}  // namespace quorvel
