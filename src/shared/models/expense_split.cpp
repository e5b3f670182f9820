/*
 * Converts one member's share of an expense to and from its stored and export maps. Stored
 * reading, whether from a map or from fields picked beforehand, ends in readFields, so both follow
 * the same rules. The export form differs by its snake-case keys and by carrying the split's own
 * id, which the stored map leaves to the caller.
 */
#include "shared/models/expense_split.h"

#include "shared/models/field_readers.h"
#include "shared/models/json_text.h"
#include "shared/store/document_codec.h"

namespace quorvel {

namespace {

// Positions in storedFields(); both lists must change together, as no compile-time check ties
// them.
enum Field : std::size_t { ExpenseItemId, UserId, ShareAmount };

// Each field is read once, so the texts of fields given to keep can be moved out one by one.
template <typename Fields>
ExpenseSplit readFields(const QString& id, Fields&& data) {
    // The forwarding makes fieldOf see borrowed fields as const and given-away ones as movable.
    const auto field = [&data](Field index) -> decltype(auto) {
        return fieldOf(std::forward<Fields>(data), index);
    };
    ExpenseSplit split;
    split.id = id;
    split.expenseItemId = fields::string(field(ExpenseItemId));
    split.userId = fields::string(field(UserId));
    split.shareAmount = fields::number(field(ShareAmount));
    return split;
}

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
    return readFields(id, data);
}

ExpenseSplit ExpenseSplit::fromFields(const QString& id, PickedFields&& data) {
    // Without std::move the named parameter would count as an lvalue and its texts would be
    // copied.
    return readFields(id, std::move(data));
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

// Lenient like the stored reading: a missing id gives "" and a missing share 0, so a caller that
// needs them must check.
ExpenseSplit ExpenseSplit::fromJson(const ValueMap& json) {
    ExpenseSplit split;
    split.id = fields::string(json, QStringLiteral("id"));
    split.expenseItemId = fields::string(json, QStringLiteral("expense_item_id"));
    split.userId = fields::string(json, QStringLiteral("user_id"));
    split.shareAmount = fields::number(json, QStringLiteral("share_amount"));
    return split;
}

}  // namespace quorvel
