/*
 * Turns one expense into a flat list of rows whose text is finished before a view asks for it. The
 * constructor and useConversion settle the currency symbols and the rate; setContent formats the
 * total, items and shares with them and swaps the rows in; data and lines then hand that text out.
 * Since the converted amounts are already inside the strings, a rate changed afterwards leaves
 * existing rows as they were until setContent runs again.
 */
#include "features/expenses/expense_detail_model.h"

#include "shared/models/currency.h"
#include "shared/models/money.h"

#include <cmath>

namespace quorvel {

ExpenseDetailModel::ExpenseDetailModel(Expense expense, QMap<QString, QString> names, QString homeCurrency,
                                       QMap<QString, double> groupRates, QObject* parent)
    : QAbstractListModel(parent), expense_(std::move(expense)), names_(std::move(names)) {
    // The initialisers have moved the expense away, so the body reads expense_ and not the
    // parameter.
    symbol_ = currencyFromCodeOrDefault(expense_.currencyCode).symbol;
    foreign_ = expense_.currencyCode != homeCurrency;
    if (foreign_) {
        homeSymbol_ = currencyFromCodeOrDefault(homeCurrency).symbol;
        // The expense's own rate wins over the group's; with neither, rate_ stays 1. With a stored
        // rate of 0.79 and a group rate of 0.80, an amount of 10.00 converts to 7.90.
        if (expense_.exchangeRate) {
            rate_ = *expense_.exchangeRate;
        } else if (const auto found = groupRates.constFind(expense_.currencyCode);
                   found != groupRates.constEnd()) {
            rate_ = *found;
        }
    }
}

void ExpenseDetailModel::useConversion(const CurrencyConversion& conversion) {
    // An expense in the home currency keeps rate 1 whatever the conversion says, as its rows show
    // no converted amounts.
    if (foreign_) rate_ = conversion.expenseFactor(expense_);
}

QString ExpenseDetailModel::money(const QString& symbol, double amount) {
    return Money::text(symbol, amount);
}

QString ExpenseDetailModel::converted(double amount) const { return money(homeSymbol_, amount * rate_); }

QString ExpenseDetailModel::nameOf(const QString& userId) const {
    return names_.value(userId, QStringLiteral("Unknown"));
}

void ExpenseDetailModel::setContent(std::vector<ExpenseItem> items, std::vector<ExpenseSplit> splits) {
    std::vector<Row> rows;
    rows.push_back(
        {RowKind::total,
         QStringLiteral("Total: ") + money(symbol_, expense_.totalAmount),
         foreign_ ? QStringLiteral(" (") + converted(expense_.totalAmount) + QLatin1Char(')') : QString(),
         {}});
    if (foreign_) {
        rows.push_back({RowKind::rate,
                        QStringLiteral("Rate: 1 ") + expense_.currencyCode + QStringLiteral(" = ") +
                            homeSymbol_ + formatRate(rate_),
                        {},
                        {}});
    }
    if (!items.empty()) {
        rows.push_back({RowKind::heading, QStringLiteral("Items"), {}, {}});
        for (const ExpenseItem& item : items) {
            rows.push_back(
                {RowKind::item,
                 item.name + QStringLiteral(" – ") + money(symbol_, item.amount),
                 foreign_ ? QStringLiteral(" (") + converted(item.amount) + QLatin1Char(')') : QString(),
                 {}});
            for (const ExpenseSplit& split : splits) {
                // Shares are matched to items by id, so a split that belongs to none of the listed
                // items gets no row.
                if (split.expenseItemId != item.id) continue;
                QString line =
                    nameOf(split.userId) + QStringLiteral(" owes ") + money(symbol_, split.shareAmount);
                if (foreign_) line += QStringLiteral("  ≈ ") + converted(split.shareAmount);
                rows.push_back({RowKind::shareLine, line, {}, {}});
            }
        }
    } else {
        rows.push_back({RowKind::heading, QStringLiteral("Split"), {}, {}});
        for (const ExpenseSplit& split : splits) {
            // A whole-expense split carries the expense's own id in the field where an item's
            // share carries the item's id.
            if (split.expenseItemId != expense_.id) continue;
            rows.push_back({RowKind::split, nameOf(split.userId), money(symbol_, split.shareAmount),
                            foreign_ ? QStringLiteral("≈ ") + converted(split.shareAmount) : QString()});
        }
    }
    // The rows were built aside, so the views see the old list or the full new one and nothing
    // between. The swap has to stay inside the reset pair, or views would keep indexes into rows
    // that are gone.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ExpenseDetailModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ExpenseDetailModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // A split row keeps its parts without separators, so they are joined here: "Ann",
            // "$5.00" and "≈ £3.95" read "Ann $5.00 ≈ £3.95". In the other kinds the secondary
            // text brings its own leading space, as in " (£7.90)".
            if (row.kind == RowKind::split) {
                return row.detail.isEmpty()
                           ? row.primary + QLatin1Char(' ') + row.secondary
                           : row.primary + QLatin1Char(' ') + row.secondary + QLatin1Char(' ') + row.detail;
            }
            return row.primary + row.secondary;
        case KindRole:
            return static_cast<int>(row.kind);
        case PrimaryRole:
            return row.primary;
        case SecondaryRole:
            return row.secondary;
        case DetailRole:
            return row.detail;
        default:
            return {};
    }
}

QStringList ExpenseDetailModel::lines() const {
    QStringList result;
    for (int i = 0; i < rowCount(); ++i) result.append(data(index(i), Qt::DisplayRole).toString());
    return result;
}

}  // namespace quorvel
