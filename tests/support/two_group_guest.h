/*
 * Writes a fixed world of two groups, four expenses and one payment, and works out balances from
 * what was stored. build() creates the groups first, then the guest, then the rates and expenses
 * that refer to his id, and returns the ids. balances() reads one group back from a database, and
 * renamed() books the guest's amount under another id, which gives the balances to expect once an
 * account has taken his place.
 */
#pragma once

#include "features/expenses/expense_writer.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/members/add_members_creation.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/services/app_services.h"
#include "shared/services/balance_service.h"
#include "shared/services/group_repository.h"

#include <QDateTime>

#include <map>
#include <vector>

namespace quorvel::testing {

// Ann's two groups with one guest, Sam (sam@example.com): created in "Flat", where he is an admin with a
// weight of 150 %, then added from "People from your other groups" to "Trip", where he is left out of
// default splits and takes the overflow of Ann's budget cap. He owes and pays in both; in Trip he also
// paid Ann back. Everything is written through the program's own repositories and writers, as Ann's
// program writes it.
struct TwoGroupGuest {
    QString ann;
    QString flat;
    QString trip;
    QString guest;

    // A user must be signed in, as currentUser() is dereferenced unchecked.
    static TwoGroupGuest build(const AppServices& annServices) {
        TwoGroupGuest world;
        world.ann = annServices.auth->currentUser()->uid;
        GroupRepository groups(annServices.database, annServices.auth);
        world.flat = groups.createGroup(QStringLiteral("GBP"), QStringLiteral("Flat"), GroupType::home);
        world.trip = groups.createGroup(QStringLiteral("GBP"), QStringLiteral("Trip"), GroupType::trip);
        AddMembersCreation::createNewMembers(
            annServices, world.flat, {GuestEntry{QStringLiteral("Sam"), QStringLiteral("sam@example.com")}});
        const QStringList flatMembers = groups.getGroup(world.flat)->data().value("members").toStringList();
        // Relies on the creator standing first in the list and the guest second; a shorter list
        // would give an empty id. Adding this same id to the second group makes him one guest in
        // both.
        world.guest = flatMembers.value(1);
        groups.addMember(world.trip, world.guest);

        groups.addAdmin(world.flat, world.guest);
        MemberRate weight;
        weight.type = MemberRateType::weightedParticipant;
        weight.value = 150;
        groups.setMemberRate(world.flat, world.guest, weight);
        groups.setSplitExclusion(world.trip, world.guest, true);
        MemberRate cap;
        cap.type = MemberRateType::budgetCap;
        cap.value = 500;
        cap.overflowMode = kOverflowModeSpecific;
        cap.overflowUid = world.guest;
        groups.setMemberRate(world.trip, world.ann, cap);

        const QString& a = world.ann;
        const QString& s = world.guest;
        ValueMap weightMap = weight.toMap();
        // With weights of 100 and 150 the total of 100 splits into 40 and 60. The weight is stored
        // in the expense's setup as well as in the group.
        world.add(annServices, world.flat, "Rent", 100, a, {{a, 40}, {s, 60}},
                  setup(SplitMode::equal, {a, s}, {}, ValueMap{{s, weightMap}}));
        world.add(annServices, world.flat, "Shopping", 30, s, {{a, 15}, {s, 15}},
                  setup(SplitMode::customAmount, {a, s}, {{a, 15}, {s, 15}}));
        // Half of 208 is 104, well below the cap of 500, so nothing overflows to the guest. He is
        // named as a participant here although default splits leave him out.
        world.add(annServices, world.trip, "Hotel", 208, a, {{a, 104}, {s, 104}},
                  setup(SplitMode::equal, {a, s}, {}, ValueMap{{a, cap.toMap()}}));
        // The payer is a participant but bears nothing, so his share is written as 0 and the other
        // member carries all 24.
        world.add(annServices, world.trip, "Taxi", 24, s, {{a, 24}, {s, 0}},
                  setup(SplitMode::equalExceptPayer, {a, s}));
        // In Flat the guest paid 30 against shares of 75, so he owes 45. In Trip he paid 24
        // against 104 and owes 80, of which this payment leaves 50.
        Payment back;
        back.fromUserId = s;
        back.toUserId = a;
        back.amount = 30;
        // Fixed UTC times keep the data independent of the local zone and of the day the test
        // runs.
        back.date = QDateTime(QDate(2025, 3, 2), QTime(9, 0), Qt::UTC);
        FirestorePaymentRepository(annServices.database).addPayment(world.trip, back);
        return world;
    }

    static ExpenseSplitSetup setup(SplitMode mode, const QStringList& participants,
                                   const QHash<QString, double>& amounts = {}, const ValueMap& rates = {}) {
        ExpenseSplitSetup setup;
        setup.mode = mode;
        setup.participants = participants;
        setup.amounts = amounts;
        setup.memberRates = rates;
        return setup;
    }

    // The shares are stored as given and not worked out from the setup, so the caller must make
    // them add up to the total, as 40 and 60 do for 100.
    void add(const AppServices& services, const QString& groupId, const char* title, double total,
             const QString& payer, const std::vector<std::pair<QString, double>>& shares,
             const ExpenseSplitSetup& splitSetup) const {
        Expense expense;
        expense.title = QString::fromUtf8(title);
        expense.totalAmount = total;
        expense.paidBy = payer;
        expense.expenseDate = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        expense.splitSetup = splitSetup;
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, share] : shares) {
            splits.push_back(ExpenseSplit{});
            splits.back().userId = user;
            splits.back().shareAmount = share;
        }
        GroupActivity activity;
        // The activity names Ann even when the guest paid, since it is her program that records
        // the expense.
        activity.actorId = ann;
        activity.description = expense.title;
        activity.timestamp = expense.expenseDate;
        ExpenseWriter(services.database).addExpense(groupId, expense, splits, activity);
    }

    // The group's balances as its page works them out, by member.
    static std::map<QString, double> balances(const std::shared_ptr<DocumentDatabase>& db,
                                              const QString& groupId) {
        std::map<QString, double> result;
        for (const Balance& balance : BalanceService().calculateBalances(
                 FirestoreExpenseRepository(db).getExpenses(groupId),
                 FirestoreExpenseSplitRepository(db).getSplitsForGroup(groupId),
                 FirestorePaymentRepository(db).getPayments(groupId))) {
            // Amounts below half a penny are dropped, so a settled member is missing from the map
            // instead of standing at zero: 0.004 goes, -0.01 stays.
            if (std::abs(balance.amount) >= 0.005) result[balance.userId] += balance.amount;
        }
        return result;
    }

    // The balances with the guest's under the account.
    std::map<QString, double> renamed(const std::map<QString, double>& before, const QString& account) const {
        std::map<QString, double> result;
        // Adding instead of assigning merges the two when the account already has a balance: -45
        // for the guest and 10 for the account give -35.
        for (const auto& [user, amount] : before) result[user == guest ? account : user] += amount;
        return result;
    }
};

}  // namespace quorvel::testing
