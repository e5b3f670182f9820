#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/models/group_activity.h"
#include "shared/models/payment.h"
#include "shared/platform/clock.h"
#include "shared/services/exchange_rate_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace quorvel {

// What a group report is made of; the caller chooses which records a user may see.
struct GroupPdfInput {
    std::vector<GroupActivity> activities;
    QString currencySymbol;  // prefix of every converted amount
    QString currentUserId;   // "" when nobody is signed in
    QString displayCurrency;
    QHash<QString, double> exchangeRates;  // fallback rates into the display currency
    RateTable dayRates;                    // the day's rates, for rates stored into another currency
    std::vector<Expense> expenses;
    QString groupName;
    std::vector<Payment> payments;
    std::vector<ExpenseSplit> splits;
    QHash<QString, QString> memberNames;  // user id to display name
};

// Turns one group's records into a multi-page PDF report: header band, spending summary, balances, every
// expense with its shares and how far each is paid, payments, audit log, and a footer on every page.
// Stateless and thread-safe; generate() is slow for large groups, so screens run it on a worker pool.
class GroupPdfService {
  public:
    explicit GroupPdfService(std::shared_ptr<Clock> clock = Clock::system());

    // The PDF bytes. Throws std::runtime_error when the document cannot be made (e.g. the fonts fail to
    // load).
    QByteArray generate(const GroupPdfInput& input) const;

    // "Ski Trip 2024" -> "Ski_Trip_2024_report.pdf".
    static QString fileNameFor(const QString& groupName);

    // The shared texts of both reports.
    static QString moneyText(const QString& symbol, double amount);  // "£80.00", never "-0.00"
    static QString dateText(const QDateTime& dateTime);              // "7 Mar 2024"
    static QString shortDateText(const QDateTime& dateTime);         // "7 Mar 24"

  private:
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
