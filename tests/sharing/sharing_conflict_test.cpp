/*
 * Runs two member programs, Ana's and Ben's, against one server and checks what both of them and
 * the server hold after clashing changes to one shared expense. A test starts from an expense both
 * sides already have, takes both programs offline, makes one change on each and brings them back
 * online. The order of the online and sync commands settles which change reaches the server first,
 * so moving one of those lines can change the expected winner. Results are read from a member's
 * own view, from the member's refused changes and from the server's stored rows.
 */
#include "sharing_world.h"

#include "shared/store/value_json.h"

namespace quorvel {
namespace {

using sharingtest::command;
using sharingtest::must;
using sharingtest::SharedGroup;
using sharingtest::SharingWorld;

// The helpers and most checks work on whatever id expense_ holds, so assigning a new id points
// them all at another expense.
class SharingConflictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes the test framework skip the test body, so no test runs
        // with programs or an expense that did not come up.
        ASSERT_TRUE(flat_.setUp());
        expense_ = flat_.addExpense(*flat_.anaProgram, {{QStringLiteral("title"), QStringLiteral("Shopping")},
                                                        {QStringLiteral("amount"), 90.0}});
        ASSERT_FALSE(expense_.isEmpty());
        flat_.syncBoth();
        // Ben's program has to report the expense as found before a test begins. Without this his
        // offline edit could aim at an expense he does not have yet. The wait is limited by
        // timeoutMs.
        ASSERT_TRUE(must(*flat_.benProgram, command("await-expense", {{QStringLiteral("group"), flat_.group},
                                                                      {QStringLiteral("expense"), expense_},
                                                                      {QStringLiteral("timeoutMs"), 60000}}))
                        .value(QStringLiteral("found"))
                        .toBool());
    }

    // Call this before either member edits. If one were still online, that edit could reach the
    // server and the other member before the second edit is made, and there would be no conflict
    // to test.
    void bothOffline() {
        must(*flat_.anaProgram, command("offline"));
        must(*flat_.benProgram, command("offline"));
    }

    // The server's fields of the expense; empty when the server has none.
    ValueMap serverFields() {
        // A missing document gives an empty map, which is how the delete tests recognise that the
        // expense is gone. A document that exists is decoded first, so tests can compare plain
        // strings and numbers.
        const auto document = world_.serverDocument(flat_.ana, flat_.expensePath(expense_));
        return document ? ValueJson::decodeMap(document->value(QStringLiteral("fields")).toObject())
                        : ValueMap();
    }

    // Returns the program's reply. Its "splits" array is what the first amount test later expects
    // to find in both members' views.
    QJsonObject editAmount(sharingtest::MemberProcess& member, double amount) {
        return must(member, command("edit-amount", {{QStringLiteral("group"), flat_.group},
                                                    {QStringLiteral("expense"), expense_},
                                                    {QStringLiteral("amount"), amount}}));
    }

    // Must stay declared before flat_, which is constructed from it. Members are built in
    // declaration order and destroyed in reverse, so the world also outlives the group.
    SharingWorld world_;
    SharedGroup flat_{world_};
    // Set in SetUp and replaced in the second round of the delete test.
    QString expense_;
};

TEST_F(SharingConflictTest, EditsOfDifferentFieldsMadeOfflineOnBothComputersBothSurvive) {
    bothOffline();
    must(*flat_.anaProgram,
         command("edit-field", {{QStringLiteral("group"), flat_.group},
                                {QStringLiteral("expense"), expense_},
                                {QStringLiteral("field"), QStringLiteral("title")},
                                {QStringLiteral("value"), QStringLiteral("Weekly shop")}}));
    must(*flat_.benProgram, command("edit-field", {{QStringLiteral("group"), flat_.group},
                                                   {QStringLiteral("expense"), expense_},
                                                   {QStringLiteral("field"), QStringLiteral("category")},
                                                   {QStringLiteral("value"), QStringLiteral("TRANSPORT")}}));
    // Each sees his own edit at once, offline.
    EXPECT_EQ(flat_.expenseOn(*flat_.anaProgram, expense_).value(QStringLiteral("title")).toString(),
              QStringLiteral("Weekly shop"));
    EXPECT_EQ(flat_.expenseOn(*flat_.benProgram, expense_).value(QStringLiteral("category")).toString(),
              QStringLiteral("TRANSPORT"));

    // Both go online with no sync between them, so this test does not fix who arrives first. The
    // two edits touch different fields and the result has to be the same either way.
    must(*flat_.anaProgram, command("online"));
    must(*flat_.benProgram, command("online"));
    flat_.syncBoth();
    must(*flat_.benProgram, command("sync"));

    for (sharingtest::MemberProcess* member : {flat_.anaProgram.get(), flat_.benProgram.get()}) {
        const QJsonObject seen = flat_.expenseOn(*member, expense_);
        EXPECT_EQ(seen.value(QStringLiteral("title")).toString(), QStringLiteral("Weekly shop"))
            << member->name().toStdString();
        EXPECT_EQ(seen.value(QStringLiteral("category")).toString(), QStringLiteral("TRANSPORT"))
            << member->name().toStdString();
        // Neither member touched the amount, so it must still be the 90.0 from SetUp.
        EXPECT_DOUBLE_EQ(seen.value(QStringLiteral("amount")).toDouble(), 90.0);
        EXPECT_TRUE(flat_.rejectionsOf(*member).isEmpty()) << member->name().toStdString();
    }
    const ValueMap server = serverFields();
    EXPECT_EQ(server.value(QStringLiteral("title")).toString(), QStringLiteral("Weekly shop"));
    EXPECT_EQ(server.value(QStringLiteral("category")).toString(), QStringLiteral("TRANSPORT"));
}

TEST_F(SharingConflictTest, AmountEditedOfflineOnBothComputersKeepsTheFirstAndRejectsTheSecond) {
    bothOffline();
    // The reply is kept because its splits are the exact value both views must show once Ben's
    // edit has lost.
    const QJsonObject anaEdit = editAmount(*flat_.anaProgram, 120.0);
    editAmount(*flat_.benProgram, 150.0);
    // Offline, Ben's view already follows his own edit. This shows that the 120 found later is a
    // real step back from 150.
    EXPECT_DOUBLE_EQ(SharedGroup::splitSum(flat_.expenseOn(*flat_.benProgram, expense_)), 150.0);

    // Ana reaches the server first.
    must(*flat_.anaProgram, command("online"));
    must(*flat_.anaProgram, command("sync"));
    // Ben comes online only after Ana's sync has returned. Any sooner and his 150 might arrive
    // first and win.
    must(*flat_.benProgram, command("online"));
    must(*flat_.benProgram, command("sync"));
    // Ana syncs again after Ben's attempt, so her view would show anything of his that got
    // through.
    must(*flat_.anaProgram, command("sync"));

    // Ben's edit is refused whole and listed; his view is back on Ana's amount with splits summing to it.
    const QJsonArray rejected = flat_.rejectionsOf(*flat_.benProgram);
    // Fatal on purpose, since the next checks index the first element.
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected[0].toObject().value(QStringLiteral("code")).toString(),
              QStringLiteral("failed-precondition"));
    EXPECT_TRUE(rejected[0]
                    .toObject()
                    .value(QStringLiteral("paths"))
                    .toArray()
                    .contains(flat_.expensePath(expense_)));
    for (sharingtest::MemberProcess* member : {flat_.anaProgram.get(), flat_.benProgram.get()}) {
        const QJsonObject seen = flat_.expenseOn(*member, expense_);
        EXPECT_DOUBLE_EQ(seen.value(QStringLiteral("amount")).toDouble(), 120.0)
            << member->name().toStdString();
        EXPECT_EQ(seen.value(QStringLiteral("splits")).toArray().size(), 2) << member->name().toStdString();
        // The sum adds up several doubles, so it gets a small tolerance, while the amount itself
        // is compared directly.
        EXPECT_NEAR(SharedGroup::splitSum(seen), 120.0, 1e-9) << member->name().toStdString();
        EXPECT_EQ(seen.value(QStringLiteral("splits")), anaEdit.value(QStringLiteral("splits")));
    }
    EXPECT_TRUE(flat_.rejectionsOf(*flat_.anaProgram).isEmpty());
    // The server stores the amount as "totalAmount", while the members' views call it "amount".
    EXPECT_DOUBLE_EQ(serverFields().value(QStringLiteral("totalAmount")).toDouble(), 120.0);
    // The server holds Ana's two splits only: Ben's replacements never landed.
    EXPECT_EQ(world_.serverRowsUnder(flat_.expensePath(expense_) + QStringLiteral("/splits")), 2);

    // Both agree on the balances as well.
    EXPECT_EQ(must(*flat_.anaProgram, command("balances", {{QStringLiteral("group"), flat_.group}}))
                  .value(QStringLiteral("balances")),
              must(*flat_.benProgram, command("balances", {{QStringLiteral("group"), flat_.group}}))
                  .value(QStringLiteral("balances")));
}

TEST_F(SharingConflictTest, TheLosingAmountEditIsListedByNameAndReappliedOverTheWinner) {
    bothOffline();
    editAmount(*flat_.anaProgram, 120.0);
    editAmount(*flat_.benProgram, 150.0);
    must(*flat_.anaProgram, command("online"));
    must(*flat_.anaProgram, command("sync"));
    must(*flat_.benProgram, command("online"));
    must(*flat_.benProgram, command("sync"));

    // Ben's edit left the title alone; the list still names the expense, and offers it again.
    const QJsonObject refused = must(*flat_.benProgram, command("rejections"));
    // The whole sentence is compared, curly quotes included, so changing the title in SetUp breaks
    // this check too.
    EXPECT_EQ(refused.value(QStringLiteral("listed")).toArray(),
              (QJsonArray{QStringLiteral(
                  "Your change to \u201CShopping\u201D was undone: someone changed it first.")}));
    const QJsonArray rejections = refused.value(QStringLiteral("rejections")).toArray();
    ASSERT_EQ(rejections.size(), 1);
    const QJsonObject rejection = rejections[0].toObject();
    EXPECT_TRUE(rejection.value(QStringLiteral("canReapply")).toBool());
    // Ben is back on 120 before he re-applies, so the 150 seen afterwards can only come from the
    // second attempt.
    EXPECT_DOUBLE_EQ(flat_.expenseOn(*flat_.benProgram, expense_).value(QStringLiteral("amount")).toDouble(),
                     120.0);

    must(*flat_.benProgram,
         command("reapply", {{QStringLiteral("mutationId"), rejection.value(QStringLiteral("mutationId"))}}));
    const QJsonObject synced = must(*flat_.benProgram, command("sync"));
    // The -1 default makes a missing count fail the check. A plain toInt() would turn it into 0
    // and pass.
    EXPECT_EQ(synced.value(QStringLiteral("pending")).toInt(-1), 0);
    // The 1 is the refusal from the first sync, which still counts here even though the list
    // checked below is empty by then.
    EXPECT_EQ(synced.value(QStringLiteral("rejected")).toInt(-1), 1) << "the second attempt is not refused";
    must(*flat_.anaProgram, command("sync"));

    // One expense of 150 on both computers and the server, split between both members and nothing else.
    for (sharingtest::MemberProcess* member : {flat_.anaProgram.get(), flat_.benProgram.get()}) {
        const QJsonObject seen = flat_.expenseOn(*member, expense_);
        EXPECT_DOUBLE_EQ(seen.value(QStringLiteral("amount")).toDouble(), 150.0)
            << member->name().toStdString();
        EXPECT_EQ(seen.value(QStringLiteral("splits")).toArray().size(), 2) << member->name().toStdString();
        EXPECT_NEAR(SharedGroup::splitSum(seen), 150.0, 1e-9) << member->name().toStdString();
    }
    EXPECT_DOUBLE_EQ(serverFields().value(QStringLiteral("totalAmount")).toDouble(), 150.0);
    // Two rows mean the re-applied splits took the place of Ana's and were not added beside them.
    EXPECT_EQ(world_.serverRowsUnder(flat_.expensePath(expense_) + QStringLiteral("/splits")), 2);
    // Re-applying changed the existing expense and did not create a second one.
    EXPECT_EQ(must(*flat_.benProgram, command("expenses", {{QStringLiteral("group"), flat_.group}}))
                  .value(QStringLiteral("expenses"))
                  .toArray()
                  .size(),
              1);
    // Off the list, and the two agree on what is owed.
    EXPECT_TRUE(
        must(*flat_.benProgram, command("rejections")).value(QStringLiteral("listed")).toArray().isEmpty());
    const QJsonObject balances =
        must(*flat_.anaProgram, command("balances", {{QStringLiteral("group"), flat_.group}}))
            .value(QStringLiteral("balances"))
            .toObject();
    EXPECT_EQ(balances, must(*flat_.benProgram, command("balances", {{QStringLiteral("group"), flat_.group}}))
                            .value(QStringLiteral("balances"))
                            .toObject());
    // Ana paid: Ben owes her half of the re-applied amount.
    EXPECT_NEAR(balances.value(flat_.ana.uid).toDouble(), 75.0, 1e-9);
    // Ana paid 150 and her own share is 75, which leaves her at +75. Ben paid nothing towards his
    // 75 and stands at -75, so a negative balance is money owed.
    EXPECT_NEAR(balances.value(flat_.ben.uid).toDouble(), -75.0, 1e-9);
}

// A delete beats an edit, whichever of the two reaches the server first.
TEST_F(SharingConflictTest, ADeleteBeatsAnEditInEitherOrder) {
    // Both rounds use the same two programs, so what the first round leaves behind is still there
    // in the second.
    for (const bool deleteFirst : {true, false}) {
        SCOPED_TRACE(deleteFirst ? "the delete arrives first" : "the edit arrives first");
        if (!deleteFirst) {
            must(*flat_.anaProgram, command("online"));
            must(*flat_.benProgram, command("online"));
            // The first round deleted the expense from SetUp. Storing the new id in expense_ makes
            // editAmount, serverFields and the checks below follow this one.
            expense_ = flat_.addExpense(*flat_.anaProgram, {{QStringLiteral("title"), QStringLiteral("Taxi")},
                                                            {QStringLiteral("amount"), 30.0}});
            flat_.syncBoth();
            must(*flat_.benProgram, command("sync"));
            ASSERT_FALSE(flat_.expenseOn(*flat_.benProgram, expense_).isEmpty());
        }
        // Ben's refusal from the first round is still listed in the second, so the rounds compare
        // growth: from 0 to 1 gives 1, then from 1 to 1 gives 0.
        const qsizetype rejectedBefore = flat_.rejectionsOf(*flat_.benProgram).size();
        bothOffline();
        must(*flat_.anaProgram, command("delete-expense", {{QStringLiteral("group"), flat_.group},
                                                           {QStringLiteral("expense"), expense_}}));
        editAmount(*flat_.benProgram, 200.0);

        // Ana always deletes and Ben always edits. Only the order in which they reach the server
        // is swapped.
        sharingtest::MemberProcess& first = deleteFirst ? *flat_.anaProgram : *flat_.benProgram;
        sharingtest::MemberProcess& second = deleteFirst ? *flat_.benProgram : *flat_.anaProgram;
        must(first, command("online"));
        must(first, command("sync"));
        must(second, command("online"));
        must(second, command("sync"));
        // The first member has not yet seen what the second one sent. When the edit goes first,
        // this is the sync that brings Ana's delete to Ben.
        must(first, command("sync"));

        for (sharingtest::MemberProcess* member : {flat_.anaProgram.get(), flat_.benProgram.get()}) {
            EXPECT_TRUE(flat_.expenseOn(*member, expense_).isEmpty()) << member->name().toStdString();
        }
        EXPECT_TRUE(serverFields().empty());
        // Split rows are counted here for one order only; the test below covers an edit that
        // arrives before the delete.
        if (deleteFirst) {
            // The late edit brought nothing back: no expense, no split.
            EXPECT_EQ(world_.serverRowsUnder(flat_.expensePath(expense_)), 0);
        }
        // Nobody owes anything for it, on either computer.
        const QJsonObject anaBalances =
            must(*flat_.anaProgram, command("balances", {{QStringLiteral("group"), flat_.group}}))
                .value(QStringLiteral("balances"))
                .toObject();
        EXPECT_EQ(anaBalances,
                  must(*flat_.benProgram, command("balances", {{QStringLiteral("group"), flat_.group}}))
                      .value(QStringLiteral("balances"))
                      .toObject());
        for (const QJsonValue& balance : anaBalances) EXPECT_NEAR(balance.toDouble(), 0.0, 1e-9);
        // A late edit is refused and listed; an early one was simply overtaken.
        EXPECT_EQ(flat_.rejectionsOf(*flat_.benProgram).size() - rejectedBefore, deleteFirst ? 1 : 0);
        // No earlier count is needed for Ana, because her delete is accepted in both rounds.
        EXPECT_TRUE(flat_.rejectionsOf(*flat_.anaProgram).isEmpty());
    }
}

// The edit (which replaced the splits) reaches the server before the delete, which was made offline against
// the splits its writer knew: the splits the edit wrote must go with the expense as well, not stay behind
// below a deleted expense.
TEST_F(SharingConflictTest, AnExpenseDeletedAfterAnotherMembersEditLeavesNoneOfItsSplitsOnTheServer) {
    bothOffline();
    must(*flat_.anaProgram, command("delete-expense", {{QStringLiteral("group"), flat_.group},
                                                       {QStringLiteral("expense"), expense_}}));
    editAmount(*flat_.benProgram, 200.0);
    must(*flat_.benProgram, command("online"));
    // Ben's sync has to finish before Ana goes online, so that his new splits are on the server
    // when her delete arrives.
    must(*flat_.benProgram, command("sync"));
    must(*flat_.anaProgram, command("online"));
    must(*flat_.anaProgram, command("sync"));

    EXPECT_TRUE(serverFields().empty());
    // Splits are stored under their own path, so the missing expense checked above does not prove
    // that they are gone too.
    EXPECT_EQ(world_.serverRowsUnder(flat_.expensePath(expense_) + QStringLiteral("/splits")), 0);
}

}  // namespace
}  // namespace quorvel
