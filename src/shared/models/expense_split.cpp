#include "shared/models/expense_split.h"

#include "shared/models/field_readers.h"
#include "shared/models/json_text.h"
#include "shared/store/document_codec.h"

namespace quorvel {

namespace {

enum Field : std::size_t { ExpenseItemId, UserId, ShareAmount };

}  // namespace

const FieldSelection& ExpenseSplit::storedFields() {
    // In the order of Field.
    static const FieldSelection selection{QLatin1StringView("expenseItemId"), QLatin1StringView("userId"),
                                          QLatin1StringView("shareAmount")};
    return selection;
}

ExpenseSplit ExpenseSplit::fromFirestore(const QString& id, const ValueMap& data) {
    return fromFields(id, PickedFields::fromMap(data, storedFields()));
}

ExpenseSplit ExpenseSplit::fromFields(const QString& id, const PickedFields& data) {
    ExpenseSplit split;
    split.id = id;
    split.expenseItemId = fields::string(data[ExpenseItemId]);
    split.userId = fields::string(data[UserId]);
    split.shareAmount = fields::number(data[ShareAmount]);
    return split;
}

ValueMap ExpenseSplit::toFirestore() const {
    return ValueMap{
        {QStringLiteral("expenseItemId"), expenseItemId},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("shareAmount"), shareAmount},
    };
}

ValueMap ExpenseSplit::toJson() const {
    return ValueMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("expense_item_id"), expenseItemId},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("share_amount"), shareAmount},
    };
}

QByteArray ExpenseSplit::toJsonText() const { return JsonText::write(toJson()); }

ExpenseSplit ExpenseSplit::fromJson(const ValueMap& json) {
    ExpenseSplit split;
    split.id = fields::string(json, QStringLiteral("id"));
    split.expenseItemId = fields::string(json, QStringLiteral("expense_item_id"));
    split.userId = fields::string(json, QStringLiteral("user_id"));
    split.shareAmount = fields::number(json, QStringLiteral("share_amount"));
    return split;
}

}  // namespace quorvel
