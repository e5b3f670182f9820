#pragma once

#include "shared/auth/auth_service.h"
#include "shared/models/balance.h"
#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/group_activity.h"
#include "shared/models/payment.h"
#include "shared/models/settlement.h"
#include "shared/models/user.h"
#include "shared/platform/clock.h"
#include "shared/services/currency_conversion.h"
#include "shared/store/document_database.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// Everything the group page reads for one group, as read.
struct GroupDetailData {
    QStringList memberIds;  // "members" at the time of the read
    QStringList currencies{QStringLiteral("GBP")};
    QHash<QString, double> exchangeRates;  // the group's fixed rates
    RateTable dayRates;                    // read only when a stored rate or payment needs them
    QStringList adminIds;
    QString displayCurrency = QStringLiteral("GBP");  // the user's default currency
    std::vector<Expense> expenses;                    // newest expense date first
    std::vector<ExpenseSplit> splits;                 // every split of the group
    std::vector<int> splitExpenses;         // each split's expense by position in expenses, when the read
                                            // worked that out; else empty
    std::vector<User> users;                // the active members
    std::vector<User> formerMembers;        // the archived members: named on the page, not listed as members
    std::vector<Payment> payments;          // newest first
    std::vector<GroupActivity> activities;  // the 20 newest, newest first
    int occurrencesWritten = 0;             // recurring expenses that fell due during the load
};

// One row of the expense list, with everything it shows worked out.
struct GroupDetailExpenseRow {
    enum class Badge { none, paid, partPaid };

    Expense expense;
    double rate = 1.0;              // into the display currency
    QString payerName;              // "Unknown" for a payer who is not an active member
    std::optional<double> myShare;  // the user's first split in it, unconverted
    double myOwed = 0.0;            // all the user's splits in it, unconverted
    Badge badge = Badge::none;
    bool mine = false;  // paid by the user or shared by him: kept by "My Expenses"
};

// What the page shows, derived from the data for the signed-in user. Pure values: cheap to hand across
// threads.
struct GroupDetailView {
    QString userId;
    bool isAdmin = false;
    QString displayCurrency;
    QString displaySymbol;
    QStringList currencies;
    QHash<QString, double> exchangeRates;
    RateTable dayRates;
    // How this viewer reads the group's amounts in his display currency.
    CurrencyConversion conversion() const { return {displayCurrency, exchangeRates, dayRates}; }

    std::vector<GroupDetailExpenseRow> expenses;  // the visible ones, newest first
    std::vector<ExpenseSplit> visibleSplits;
    std::vector<GroupActivity> activities;  // the visible ones, newest first
    std::vector<Payment> payments;          // all of them
    std::vector<User> users;
    QHash<QString, User> usersById;
    QHash<QString, QString> names;  // display name, else e-mail address

    double tripTotal = 0.0;    // visible, not private, converted
    double myTotal = 0.0;      // the user's shares of the visible expenses, converted
    double myLiability = 0.0;  // the user's balance, unrounded
    std::vector<std::pair<QString, double>> paidByMember;  // payer id, converted total; first payer first

    std::vector<Balance> balances;        // every visible balance, display currency
    std::vector<Settlement> settlements;  // of those balances, unfiltered

    std::optional<QString>
        foreignCurrency;  // the one currency every visible expense uses, when not the display's
    QString foreignSymbol;
    QHash<QString, double> nativeBalances;  // unconverted, only with a foreign currency
    QHash<QString, double>
        nativeSettlements;  // "debtorId:creditorId" to amount, only with a foreign currency

    // The user's own name for the balances of others: "Unknown" when not an active member.
    QString nameOf(const QString& userId) const;
    // The balance rows shown: all for an admin, only the user's own for anyone else.
    std::vector<Balance> shownBalances() const;
    // The settlements shown with the "Mine" filter as given (always "Mine" for anyone but an admin).
    std::vector<Settlement> shownSettlements(bool mineOnly) const;
    // The rows shown with the "My Expenses" filter as given, as indexes into `expenses`.
    std::vector<int> shownExpenseRows(bool myExpensesOnly) const;
    std::optional<double> nativeSettlement(const Settlement& settlement) const;
};

// Reads a group's page and works out what it shows. Synchronous and thread-safe: the page runs it off the UI
// thread.
class GroupDetailLoader {
  public:
    // rates: where the day's rates come from when a stored rate converts into another member's currency.
    GroupDetailLoader(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                      std::shared_ptr<Clock> clock = Clock::system(),
                      std::shared_ptr<ExchangeRateService> rates = nullptr);

    // The group document (missing counts as empty), the user's default currency, then expenses, splits,
    // member users, payments (from `paymentSource`) and the recent activities read at the same time. Due
    // recurring expenses are written first and the expenses and splits read again when any were.
    GroupDetailData load(const QString& groupId,
                         Source paymentSource = Source::ServerWithCacheFallback) const;

    // The visibility rules, totals, badges, balances and settlements for `userId` ("" when nobody is signed
    // in).
    static GroupDetailView derive(const GroupDetailData& data, const QString& userId);
    // The same, taking the records over from data instead of copying them (data is left unspecified).
    static GroupDetailView derive(GroupDetailData&& data, const QString& userId);

    // An expense's amount in the display currency is amount × this: 1 in the display currency, else the
    // expense's own rate, else the group's rate for its currency, else 1.
    static double expenseRate(const Expense& expense, const QString& displayCurrency,
                              const QHash<QString, double>& groupRates);

    // How much of the user's share of the expense his payments to its payer have covered, from 0 to 1; 1 when
    // he owes (almost) nothing. Allocations count as they are, unconverted.
    static double expensePaidFraction(const QString& expenseId, const QString& userId, const Expense& expense,
                                      const std::vector<ExpenseSplit>& splits,
                                      const std::vector<Payment>& payments, const QString& displayCurrency,
                                      const QHash<QString, double>& groupRates);

    // "just now", "5m ago", "3h ago", "2d ago", else "Mar 5".
    static QString relativeTime(const QDateTime& timestamp, const QDateTime& now);

  private:
    static GroupDetailView derive(GroupDetailData& data, const QString& userId, bool consume);
    // The expenses and their splits, from one read where the store allows it.
    void readExpensesAndSplits(const QString& groupId, GroupDetailData& data) const;

    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<ExchangeRateService> rates_;
};

}  // namespace quorvel
