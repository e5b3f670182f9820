/*
 * Converts expense items to and from a stored map, which holds just the name and amount, and an
 * export map, which adds both ids so that an item can be rebuilt from it alone.
 */
#include "shared/models/expense_item.h"

#include "shared/models/field_readers.h"
#include "shared/models/json_text.h"

namespace quorvel {

// Both ids come from the caller, since the stored map has neither. A missing name reads as "" and
// a missing amount as 0.
ExpenseItem ExpenseItem::fromFirestore(const QString& id, const QString& expenseId, const ValueMap& data) {
    ExpenseItem item;
    item.id = id;
    item.expenseId = expenseId;
    item.name = fields::string(data, QStringLiteral("name"));
    item.amount = fields::number(data, QStringLiteral("amount"));
    return item;
}

ValueMap ExpenseItem::toFirestore() const {
    return ValueMap{{QStringLiteral("name"), name}, {QStringLiteral("amount"), amount}};
}

ValueMap ExpenseItem::toJson() const {
    return ValueMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("expense_id"), expenseId},
        {QStringLiteral("name"), name},
        {QStringLiteral("amount"), amount},
    };
}

QByteArray ExpenseItem::toJsonText() const { return JsonText::write(toJson()); }

// Takes the ids from the map itself; an absent one becomes "" and is not reported.
ExpenseItem ExpenseItem::fromJson(const ValueMap& json) {
    ExpenseItem item;
    item.id = fields::string(json, QStringLiteral("id"));
    item.expenseId = fields::string(json, QStringLiteral("expense_id"));
    item.name = fields::string(json, QStringLiteral("name"));
    item.amount = fields::number(json, QStringLiteral("amount"));
    return item;
}

}  // namespace quorvel
