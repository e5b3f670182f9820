#pragma once

#include "shared/store/value.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

// A named sub-amount of an expense, written outside the program; shown and deleted only.
struct ExpenseItem {
    QString id;
    QString expenseId;  // the parent expense; not stored in the item
    QString name;
    double amount = 0.0;

    static ExpenseItem fromFirestore(const QString& id, const QString& expenseId, const ValueMap& data);
    // "name", "amount".
    ValueMap toFirestore() const;

    // Export form: "id", "expense_id", "name", "amount".
    ValueMap toJson() const;
    QByteArray toJsonText() const;
    static ExpenseItem fromJson(const ValueMap& json);

    bool operator==(const ExpenseItem&) const = default;
};

}  // namespace quorvel
