#pragma once

#include "shared/store/value.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

class FieldSelection;
class PickedFields;

// One member's share of an expense ("groups"/{groupId}/"expenses"/{expenseId}/"splits"/{id}).
struct ExpenseSplit {
    QString id;             // "" until stored
    QString expenseItemId;  // the expense the split belongs to
    QString userId;
    double shareAmount = 0.0;

    static ExpenseSplit fromFirestore(const QString& id, const ValueMap& data);
    // The stored fields fromFirestore reads, and the same reading from those fields alone.
    static const FieldSelection& storedFields();
    static ExpenseSplit fromFields(const QString& id, const PickedFields& fields);
    // The same, moving the texts out of fields the caller is done with.
    static ExpenseSplit fromFields(const QString& id, PickedFields&& fields);
    // "expenseItemId", "userId", "shareAmount".
    ValueMap toFirestore() const;

    // Export form: "id", "expense_item_id", "user_id", "share_amount".
    ValueMap toJson() const;
    QByteArray toJsonText() const;
    static ExpenseSplit fromJson(const ValueMap& json);

    bool operator==(const ExpenseSplit&) const = default;
};

}  // namespace quorvel
