/*
 * Reads what the group page needs into a GroupDetailData and turns it into a GroupDetailView for
 * one user. load() blocks while several reads run side by side, writes the recurring expenses that
 * are due, and reads the expenses again if that added some. derive() then works in memory: it
 * settles names, the user's shares and which records he may see, computes balances from the
 * visible ones, and last builds the expense rows. Expenses and splits are linked by position, so
 * the lists and their index lists have to change together.
 */
#include "features/groups/detail/group_detail_loader.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/expenses/recurring_expense_service.h"
#include "features/groups/detail/group_detail_file_reads.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/models/currency.h"
#include "shared/models/id_index.h"
#include "shared/models/money.h"
#include "shared/services/activity_repository.h"
#include "shared/services/balance_service.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"

#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <future>

namespace quorvel {

namespace {

// The direction counts: a debt from A to B and one from B to A have different keys.
// nativeSettlement() finds what deriveBalances() stored because both build the key here.
QString pairKey(const QString& from, const QString& to) { return from + QLatin1Char(':') + to; }

// The same key for an expense and a person, for the per-expense look-ups of the derive step.
QString expenseUserKey(const QString& expenseId, const QString& userId) {
    // The control character keeps the two ids apart; joined directly, "ab" with "c" and "a" with
    // "bc" would give the same key.
    return expenseId + QChar(0x1F) + userId;
}

// Paying 10 of 40 gives 0.25, and paying 50 of 40 is held at 1. An owed amount below Money::kZero
// counts as fully paid and is not divided by.
double paidFraction(double owed, double paid) {
    if (owed < Money::kZero) return 1.0;
    return std::clamp(paid / owed, 0.0, 1.0);
}

// Each expense's position by id; the first expense with an id keeps it.
QHash<QStringView, int> expensePositions(const std::vector<Expense>& expenses) {
    // The keys are views of the ids inside the expenses, so the index must not outlive the list or
    // be used after its records are moved out.
    QHash<QStringView, int> positions;
    positions.reserve(static_cast<qsizetype>(expenses.size()));
    // Walking backwards makes the lowest position the last one inserted, and insert() overwrites:
    // for the ids A, B, A, the entry of A ends at 0. The test comes before the decrement because
    // the counter is unsigned.
    for (std::size_t i = expenses.size(); i-- > 0;)
        positions.insert(QStringView(expenses[i].id), static_cast<int>(i));
    return positions;
}

// The balances of the visible records, their settlements and the user's own balance; with one foreign
// currency, the same unconverted too.
void deriveBalances(GroupDetailView& view, const std::vector<Expense>& visible,
                    const std::vector<int>& expenseOfSplit, const std::vector<Payment>& payments,
                    const GroupDetailData& data, const std::optional<QString>& foreign) {
    // Needs view.userId and view.visibleSplits set beforehand. expenseOfSplit runs parallel to
    // those splits and holds positions in the visible list, not in data.expenses.
    const BalanceService balances;
    view.balances = balances.calculateBalances(
        visible, view.visibleSplits, expenseOfSplit, payments,
        CurrencyConversion{data.displayCurrency, data.exchangeRates, data.dayRates});
    view.settlements = balances.simplifyDebts(view.balances);
    for (const Balance& balance : view.balances) {
        if (balance.userId == view.userId) {
            view.myLiability = balance.amount;
            break;
        }
    }
    // Without a foreign currency the native fields keep their defaults, and nativeSettlement()
    // then finds nothing.
    if (!foreign) return;
    view.foreignCurrency = *foreign;
    view.foreignSymbol = currencyFromCodeOrDefault(*foreign).symbol;
    // Passing no conversion leaves the amounts unconverted. The debts are simplified anew from
    // these balances, so a pair in the converted settlements need not turn up among the native
    // ones.
    const std::vector<Balance> native =
        balances.calculateBalances(visible, view.visibleSplits, expenseOfSplit, payments, std::nullopt, {});
    for (const Balance& balance : native) view.nativeBalances.insert(balance.userId, balance.amount);
    for (const Settlement& settlement : balances.simplifyDebts(native)) {
        view.nativeSettlements.insert(pairKey(settlement.fromUserId, settlement.toUserId), settlement.amount);
    }
}

}  // namespace

QString GroupDetailView::nameOf(const QString& id) const {
    auto it = names.constFind(id);
    return it == names.cend() ? QStringLiteral("Unknown") : *it;
}

// An admin sees all balances, anyone else just his own; the list is empty if he has none.
std::vector<Balance> GroupDetailView::shownBalances() const {
    if (isAdmin) return balances;
    std::vector<Balance> own;
    for (const Balance& balance : balances) {
        if (balance.userId == userId) own.push_back(balance);
    }
    return own;
}

// mineOnly makes a difference for an admin only: other users get the settlements they are part of
// either way.
std::vector<Settlement> GroupDetailView::shownSettlements(bool mineOnly) const {
    if (isAdmin && !mineOnly) return settlements;
    std::vector<Settlement> mine;
    for (const Settlement& settlement : settlements) {
        if (settlement.fromUserId == userId || settlement.toUserId == userId) mine.push_back(settlement);
    }
    return mine;
}

// Gives indexes into the view's expenses, the form GroupDetailExpenseList::setRows() takes, so the
// rows hold only for this view.
std::vector<int> GroupDetailView::shownExpenseRows(bool myExpensesOnly) const {
    std::vector<int> rows;
    rows.reserve(expenses.size());
    for (int i = 0; i < static_cast<int>(expenses.size()); ++i) {
        if (!myExpensesOnly || expenses[static_cast<size_t>(i)].mine) rows.push_back(i);
    }
    return rows;
}

std::optional<double> GroupDetailView::nativeSettlement(const Settlement& settlement) const {
    auto it = nativeSettlements.constFind(pairKey(settlement.fromUserId, settlement.toUserId));
    if (it == nativeSettlements.cend()) return std::nullopt;
    return *it;
}

// The exchange rate service may be null, and load() then leaves the day rates unset. The database
// and the clock are dereferenced without a check.
GroupDetailLoader::GroupDetailLoader(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                                     std::shared_ptr<Clock> clock, std::shared_ptr<ExchangeRateService> rates)
    : db_(std::move(db)), auth_(std::move(auth)), clock_(std::move(clock)), rates_(std::move(rates)) {}

// Blocks until all reads are done. paymentSource affects the payments alone; the other reads take
// no source.
GroupDetailData GroupDetailLoader::load(const QString& groupId, Source paymentSource) const {
    GroupDetailData data;
    const std::optional<DocumentSnapshot> group = GroupRepository(db_, auth_).getGroup(groupId);
    // A group that is not there is read as an empty map, so loading goes on with whatever the
    // Group readers give for one.
    const ValueMap groupData = group && group->exists() ? group->data() : ValueMap();
    data.memberIds = Group::membersOf(groupData);
    data.currencies = Group::currenciesOf(groupData);
    const QMap<QString, double> rates = Group::exchangeRatesOf(groupData);
    for (auto it = rates.cbegin(); it != rates.cend(); ++it) data.exchangeRates.insert(it.key(), it.value());
    data.adminIds = Group::adminsOf(groupData);
    data.displayCurrency = UserRepository(db_, auth_, clock_).getDefaultCurrency();

    const FirestoreExpenseRepository expenseRepository(db_, clock_);
    const FirestoreExpenseSplitRepository splitRepository(db_);
    // The reads run side by side and are all joined before going on; the first failure is thrown.
    auto users = std::async(std::launch::async,
                            [&] { return UserRepository(db_, auth_, clock_).getUsersByIds(data.memberIds); });
    // Who left is still in the records: his expenses and balances go on showing his name.
    const QStringList archivedIds = Group::archivedMembersOf(groupData);
    // archivedIds has to be declared before this future. Locals are destroyed in reverse order, so
    // if a read throws, the future first waits for its thread while the list that thread refers to
    // still exists.
    auto formerMembers = std::async(std::launch::async, [&] {
        return archivedIds.isEmpty() ? std::vector<User>{}
                                     : UserRepository(db_, auth_, clock_).getUsersByIds(archivedIds);
    });
    auto payments = std::async(std::launch::async, [&] {
        // A read that asks for the server's copy goes through the repository, which asks a server store to
        // catch up first; the bulk read is of what the store holds now.
        if (paymentSource == Source::ServerOnly)
            return FirestorePaymentRepository(db_, clock_).getPayments(groupId, paymentSource);
        return GroupDetailFileReads::readPayments(*db_, groupId, *clock_);
    });
    auto activities = std::async(
        std::launch::async, [&] { return ActivityRepository(db_, groupId, clock_).getRecentActivities(); });
    // get() rethrows a read's failure; the others are still waited for by their futures' destructors.
    readExpensesAndSplits(groupId, data);
    // Only this thread writes to data. The one task that looks into it reads memberIds, which
    // nothing changes once that task has started.
    data.users = users.get();
    data.formerMembers = formerMembers.get();
    data.payments = payments.get();
    data.activities = activities.get();

    // Runs after the joins because it works from the expenses and splits just read. When it
    // reports occurrences written, the lists in hand predate them, so the tree is scanned a second
    // time; with 0 written, one scan is enough.
    data.occurrencesWritten = RecurringExpenseService::processDue(expenseRepository, data.expenses, groupId,
                                                                  splitRepository, data.splits, *clock_);
    if (data.occurrencesWritten > 0) readExpensesAndSplits(groupId, data);
    // Asked after the possible second scan, so that newly written occurrences count too when
    // deciding whether day rates are needed.
    if (rates_ && CurrencyConversion::needsDayRates(data.displayCurrency, data.expenses, data.payments))
        data.dayRates = rates_->latestRates();
    return data;
}

// Replaces all three lists from one scan. splitExpenses holds positions in expenses, so keeping a
// list from an earlier scan would tie splits to the wrong expenses.
void GroupDetailLoader::readExpensesAndSplits(const QString& groupId, GroupDetailData& data) const {
    GroupDetailFileReads::ExpenseTree tree = GroupDetailFileReads::readExpenseTree(*db_, groupId, *clock_);
    data.expenses = std::move(tree.expenses);
    data.splits = std::move(tree.splits);
    data.splitExpenses = std::move(tree.splitExpenses);
}

// The expense's own rate goes before the group's rate for its currency; with neither, the amount
// counts unconverted at 1.0. The rows built by derive() take their factor from the view's
// CurrencyConversion instead.
double GroupDetailLoader::expenseRate(const Expense& expense, const QString& displayCurrency,
                                      const QHash<QString, double>& groupRates) {
    if (expense.currencyCode == displayCurrency) return 1.0;
    if (expense.exchangeRate) return *expense.exchangeRate;
    auto it = groupRates.constFind(expense.currencyCode);
    return it == groupRates.cend() ? 1.0 : *it;
}

// Adds up all the user's splits of the expense, converted, and what his payments to its payer
// allocate to it, taken as stored. Splits of 30 and 20 at a rate of 0.5 make 25 owed, so an
// allocation of 10 gives 0.4. Each call walks both lists, whereas derive() collects the same sums
// once for all expenses.
double GroupDetailLoader::expensePaidFraction(const QString& expenseId, const QString& userId,
                                              const Expense& expense, const std::vector<ExpenseSplit>& splits,
                                              const std::vector<Payment>& payments,
                                              const QString& displayCurrency,
                                              const QHash<QString, double>& groupRates) {
    const double rate = expenseRate(expense, displayCurrency, groupRates);
    double owed = 0.0;
    for (const ExpenseSplit& split : splits) {
        if (split.expenseItemId == expenseId && split.userId == userId) owed += split.shareAmount * rate;
    }
    double paid = 0.0;
    for (const Payment& payment : payments) {
        if (payment.fromUserId == userId && payment.toUserId == expense.paidBy) {
            paid += payment.allocations.value(expenseId, 0.0);
        }
    }
    return paidFraction(owed, paid);
}

// The divisions drop the remainder: 3,599 seconds is "59m ago" and 3,600 is "1h ago". A timestamp
// in the future gives negative minutes and so reads "just now".
QString GroupDetailLoader::relativeTime(const QDateTime& timestamp, const QDateTime& now) {
    const qint64 seconds = timestamp.secsTo(now);
    const qint64 minutes = seconds / 60;
    if (minutes < 1) return QStringLiteral("just now");
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + QStringLiteral("h ago");
    const qint64 days = hours / 24;
    if (days < 7) return QString::number(days) + QStringLiteral("d ago");
    // From seven days on, the local calendar date is shown without a year, with English month
    // names whatever the system's language.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(timestamp.toLocalTime().date(), QStringLiteral("MMM d"));
}

// The shared overload takes a non-const reference, so any write to data added there has to depend
// on consume, or this call would change the caller's records.
GroupDetailView GroupDetailLoader::derive(const GroupDetailData& data, const QString& userId) {
    // Only read: the const_cast is safe because nothing is taken over.
    return derive(const_cast<GroupDetailData&>(data), userId, false);
}

// Leaves data with moved-from records, so it is for a caller that is done with them.
GroupDetailView GroupDetailLoader::derive(GroupDetailData&& data, const QString& userId) {
    return derive(data, userId, true);
}

// The order of the steps matters when data is consumed: a list may be taken over only after its
// last reader. Splits go once the shares are summed, expenses one by one after the balances,
// payments at the very end.
GroupDetailView GroupDetailLoader::derive(GroupDetailData& data, const QString& userId, bool consume) {
    // A record is moved into the view when data is being consumed, else copied.
    auto take = [consume](auto& record) { return consume ? std::move(record) : record; };
    GroupDetailView view;
    view.userId = userId;
    view.isAdmin = !userId.isEmpty() && data.adminIds.contains(userId);
    view.displayCurrency = data.displayCurrency;
    view.displaySymbol = currencyFromCodeOrDefault(data.displayCurrency).symbol;
    view.currencies = data.currencies;
    view.exchangeRates = data.exchangeRates;
    view.dayRates = data.dayRates;
    // Members who share a name are told apart in every list, balance and settlement of the page.
    const QHash<QString, QString> distinct = User::distinctNames(data.users);
    for (const User& user : data.users) {
        view.usersById.insert(user.id, user);
        // The page wraps its texts; a very long name would push its tiles wider than the page.
        view.names.insert(user.id, User::shortened(distinct.value(user.id)));
    }
    for (const User& user : data.formerMembers) {
        // Someone listed as both a current and a former member keeps the name he got as a current
        // one.
        if (view.names.contains(user.id)) continue;
        view.usersById.insert(user.id, user);
        view.names.insert(user.id, user.shownName());
    }
    view.users = take(data.users);

    const std::size_t expenseCount = data.expenses.size();
    // Positions are used only if there is one for each split; otherwise they are worked out from
    // the ids. A negative position marks a split without an expense, which the steps below skip.
    std::vector<int> splitExpense = data.splitExpenses.size() == data.splits.size()
                                        ? take(data.splitExpenses)
                                        : BalanceService::expenseOfEachSplit(data.expenses, data.splits);

    // The user's shares, per expense: the first split decides "your share", the sum what he owes.
    std::vector<double> myOwed(expenseCount, 0.0);
    // Optional, so that a share of 0 still differs from having no split. With splits of 30 and
    // then 20 in one expense, the share is 30 and the sum owed is 50.
    std::vector<std::optional<double>> myFirstShare(expenseCount);
    if (!userId.isEmpty()) {
        for (std::size_t i = 0; i < data.splits.size(); ++i) {
            const int expense = splitExpense[i];
            const ExpenseSplit& split = data.splits[i];
            if (expense < 0 || !IdIndex::sameText(split.userId, userId)) continue;
            myOwed[static_cast<std::size_t>(expense)] += split.shareAmount;
            std::optional<double>& first = myFirstShare[static_cast<std::size_t>(expense)];
            if (!first) first = split.shareAmount;
        }
    }
    // What the user's payments to each payer allocate to each expense.
    QHash<QString, double> allocated;  // expense id + payer id
    if (!userId.isEmpty()) {
        for (const Payment& payment : data.payments) {
            if (payment.fromUserId != userId) continue;
            for (auto it = payment.allocations.cbegin(); it != payment.allocations.cend(); ++it) {
                // Several payments to one payer add up: allocations of 10 and 5 to the same
                // expense are kept as 15.
                allocated[expenseUserKey(it.key(), payment.toUserId)] += it.value();
            }
        }
    }

    std::vector<char> visibleFlags(expenseCount, 0);
    std::vector<bool> mineFlags(expenseCount, false);
    bool allVisible = true;
    std::optional<QString> onlyCurrency;
    bool oneCurrency = true;
    for (std::size_t i = 0; i < expenseCount; ++i) {
        const Expense& expense = data.expenses[i];
        // The check for an empty user id keeps an expense with an empty payer from counting as
        // his.
        const bool mine = !userId.isEmpty() && (expense.paidBy == userId || myFirstShare[i].has_value());
        mineFlags[i] = mine;
        visibleFlags[i] = view.isAdmin || !expense.isPrivate || mine;
        allVisible = allVisible && visibleFlags[i];
        if (!visibleFlags[i]) continue;
        // Only visible expenses decide the currency. If all are in EUR and the display currency is
        // GBP, the foreign currency becomes EUR; one visible expense in USD is enough for there to
        // be none.
        if (!onlyCurrency) {
            onlyCurrency = expense.currencyCode;
        } else if (oneCurrency && *onlyCurrency != expense.currencyCode) {
            oneCurrency = false;
        }
    }
    // The balances read the visible expenses; when that is all of them, the list is not copied.
    std::vector<Expense> visibleCopy;
    if (!allVisible) {
        visibleCopy.reserve(expenseCount);
        for (std::size_t i = 0; i < expenseCount; ++i) {
            if (visibleFlags[i]) visibleCopy.push_back(data.expenses[i]);
        }
    }
    // Refers to one of two lists, so it must not be read once visibleCopy is cleared or the rows
    // below have taken the expenses over.
    const std::vector<Expense>& visible = allVisible ? data.expenses : visibleCopy;

    // Not the same as allVisible: a hidden expense may have no splits, and a split without an
    // expense makes this false even when all expenses are shown.
    const bool allSplitsVisible = std::all_of(splitExpense.begin(), splitExpense.end(), [&](int expense) {
        return expense >= 0 && visibleFlags[static_cast<std::size_t>(expense)];
    });
    // The visible splits and each one's expense among the visible expenses, for the balances.
    std::vector<int> visibleSplitExpense;
    if (allSplitsVisible) {
        view.visibleSplits = take(data.splits);
    } else {
        view.visibleSplits.reserve(data.splits.size());
        visibleSplitExpense.reserve(data.splits.size());
        for (std::size_t i = 0; i < data.splits.size(); ++i) {
            const int expense = splitExpense[i];
            if (expense >= 0 && visibleFlags[static_cast<std::size_t>(expense)]) {
                view.visibleSplits.push_back(data.splits[i]);
                visibleSplitExpense.push_back(expense);
            }
        }
    }
    if (!allVisible) {
        // Positions among all expenses become positions among the visible ones.
        std::vector<int> visiblePosition(expenseCount, -1);
        // With the flags 1, 0, 1, 1 the positions become 0, -1, 1, 2, so a split of expense 2 now
        // points at 1. The -1 is not picked up, because splits of hidden expenses were left out
        // above.
        int next = 0;
        for (std::size_t i = 0; i < expenseCount; ++i) {
            if (visibleFlags[i]) visiblePosition[i] = next++;
        }
        // When all splits were taken whole, the position list has not been filled yet, so it
        // starts from the full one before being renumbered.
        if (allSplitsVisible) visibleSplitExpense = splitExpense;
        for (int& expense : visibleSplitExpense) expense = visiblePosition[static_cast<std::size_t>(expense)];
    } else if (allSplitsVisible) {
        visibleSplitExpense = std::move(splitExpense);
    }
    // Only a private activity the user did not do needs its expense looked up, so the index waits for one.
    QHash<QStringView, int> expenseIndex;
    auto visibleId = [&](const QString& id) {
        // An empty index means not built yet. Its keys point into data.expenses, so this look-up
        // has to be finished before the rows take the expenses over.
        if (expenseIndex.isEmpty()) expenseIndex = expensePositions(data.expenses);
        auto found = expenseIndex.constFind(QStringView(id));
        return found != expenseIndex.cend() && visibleFlags[static_cast<std::size_t>(*found)];
    };
    // A private activity is also shown to whoever may see its expense. If that expense is no
    // longer in the list, it stays hidden from all but admins and the person who did it.
    for (GroupActivity& activity : data.activities) {
        const bool shown = view.isAdmin || !activity.isPrivate ||
                           (!userId.isEmpty() && activity.actorId == userId) ||
                           (activity.expenseId && visibleId(*activity.expenseId));
        if (shown) view.activities.push_back(take(activity));
    }

    // Balances first: they read the expenses before the rows below take them over.
    const std::optional<QString> foreign =
        onlyCurrency && oneCurrency && *onlyCurrency != data.displayCurrency ? onlyCurrency : std::nullopt;
    deriveBalances(view, visible, visibleSplitExpense, data.payments, data, foreign);
    visibleCopy.clear();

    view.expenses.reserve(expenseCount);
    const CurrencyConversion conversion = view.conversion();
    IdIndex payers;  // in the order of paidByMember
    std::vector<QString> payerNames;
    for (std::size_t i = 0; i < expenseCount; ++i) {
        if (!visibleFlags[i]) continue;
        Expense& expense = data.expenses[i];
        GroupDetailExpenseRow row;
        row.rate = conversion.expenseFactor(expense);
        // The index, payerNames and paidByMember grow together, so one position serves all three:
        // the payers Ann, Bob, Ann give 0, 1, 0, and the name is looked up once per payer.
        const auto [payer, firstPaid] = payers.insert(expense.paidBy);
        if (firstPaid) {
            payerNames.push_back(view.nameOf(expense.paidBy));
            view.paidByMember.emplace_back(expense.paidBy, 0.0);
        }
        row.payerName = payerNames[payer];
        row.mine = mineFlags[i];
        row.myShare = myFirstShare[i];
        row.myOwed = myOwed[i];
        if (!allocated.isEmpty()) {
            auto paid = allocated.constFind(expenseUserKey(expense.id, expense.paidBy));
            if (paid != allocated.cend()) {
                // The owed sum is converted and the allocation is used as stored. From 0.999 on it
                // counts as paid, which absorbs rounding: 99.95 of 100 is paid, 99.80 is part
                // paid. An expense without an allocation from the user gets no badge here.
                const double fraction = paidFraction(myOwed[i] * row.rate, *paid);
                row.badge = fraction >= 0.999 ? GroupDetailExpenseRow::Badge::paid
                                              : GroupDetailExpenseRow::Badge::partPaid;
            }
        }
        const double rate = row.rate;
        const double converted = expense.totalAmount * rate;
        // Private expenses stay out of the trip total but count towards the user's own total and
        // the payer's, so the sums by payer can exceed the trip total.
        if (!expense.isPrivate) view.tripTotal += converted;
        view.myTotal += myOwed[i] * rate;
        view.paidByMember[payer].second += converted;
        // Taken last, since the lines above still read the expense's id, payer and amount.
        row.expense = take(expense);
        view.expenses.push_back(std::move(row));
    }
    view.payments = take(data.payments);
    return view;
}

}  // namespace quorvel
