#pragma once

#include "shared/models/expense.h"
#include "shared/models/expense_item.h"
#include "shared/models/expense_split.h"
#include "shared/services/currency_conversion.h"

#include <QAbstractListModel>
#include <QMap>
#include <QString>

#include <vector>

namespace quorvel {

// The lines of the expense detail page, one list row each so that an expense with many items or members
// builds only the rows on screen: the total, for a foreign expense the rate, then either the items with the
// shares under each or the whole-expense split.
class ExpenseDetailModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum class RowKind {
        total,      // "Total: " + amount; secondary: the converted total
        rate,       // "Rate: 1 USD = £0.7900"
        heading,    // "Items" or "Split", drawn with a divider under it
        item,       // name – amount; secondary: the converted amount
        shareLine,  // who owes what of the item above
        split,      // primary: the member; secondary: the amount; detail: "≈ " + converted amount
    };
    enum Role {
        KindRole = Qt::UserRole + 1,
        PrimaryRole,
        SecondaryRole,
        DetailRole,
    };

    // names: member id to display name; rates of the group: currency code to units of the home currency.
    ExpenseDetailModel(Expense expense, QMap<QString, QString> names, QString homeCurrency,
                       QMap<QString, double> groupRates, QObject* parent = nullptr);

    // Reads the expense as this viewer reads the group (a rate stored into another member's currency is
    // carried on with the day's rates); call before setContent.
    void useConversion(const CurrencyConversion& conversion);

    // Fills the rows from what was read; replaces earlier content.
    void setContent(std::vector<ExpenseItem> items, std::vector<ExpenseSplit> splits);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole (and AccessibleTextRole): the row's whole text as read on screen.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const Expense& expense() const { return expense_; }
    bool isForeign() const { return foreign_; }
    // Home-currency units per unit of the expense's currency: the stored rate, else the group's, else 1.
    double rate() const { return rate_; }
    // Every row's text, top to bottom.
    QStringList lines() const;

    // A symbol directly followed by the amount with two decimals; "NaN" and "Infinity" where there is no
    // number.
    static QString money(const QString& symbol, double amount);

  private:
    struct Row {
        RowKind kind;
        QString primary;
        QString secondary;
        QString detail;
    };

    QString converted(double amount) const;
    QString nameOf(const QString& userId) const;

    Expense expense_;
    QMap<QString, QString> names_;
    bool foreign_ = false;
    double rate_ = 1.0;
    QString symbol_;
    QString homeSymbol_;
    std::vector<Row> rows_;
};

}  // namespace quorvel
