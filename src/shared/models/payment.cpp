/*
 * Reads payments from stored documents and writes them back. Both sources, a whole map or fields
 * already picked, end in readFields, which finds each field by its position in storedFields()
 * instead of by name. A map is first reduced to those fields, and toFirestore() writes the same
 * names. The document's id travels separately and is not among the stored fields.
 */
#include "shared/models/payment.h"

#include "shared/models/field_readers.h"
#include "shared/store/document_codec.h"

namespace quorvel {

namespace {

// These are positions in the selection storedFields() returns, so a field added or moved here must
// be added or moved there as well; otherwise a value would land in the wrong member.
enum Field : std::size_t {
    HouseId,
    FromUserId,
    ToUserId,
    Amount,
    Date,
    Allocations,
    PaymentMethod,
    CurrencyCode
};
// Ties the public constant to the enum, so shifting Date without changing the header stops the
// build.
static_assert(Date == Payment::kDateField);

// Each field is read once, so the texts of fields given to keep can be moved out one by one.
template <typename Fields>
Payment readFields(const QString& id, Fields&& data, const Clock& clock) {
    // The forward passes on whether the caller gave the fields away, and decltype(auto) keeps the
    // kind of reference fieldOf returns.
    const auto field = [&data](Field index) -> decltype(auto) {
        return fieldOf(std::forward<Fields>(data), index);
    };
    Payment payment;
    payment.id = id;
    payment.houseId = fields::string(field(HouseId));
    payment.fromUserId = fields::string(field(FromUserId));
    payment.toUserId = fields::string(field(ToUserId));
    payment.amount = fields::number(field(Amount));
    payment.date = fields::dateOrNow(field(Date), clock);
    const Value& allocations = field(Allocations);
    if (allocations.isMap()) {
        for (const auto& [expenseId, value] : allocations.toMap()) {
            // An entry that is not a number is dropped on its own; the other allocations are still
            // read.
            if (value.isNumber()) payment.allocations.insert(expenseId, value.toDouble());
        }
    }
    payment.paymentMethod = fields::optionalString(field(PaymentMethod));
    payment.currencyCode = fields::optionalString(field(CurrencyCode));
    return payment;
}

}  // namespace

const FieldSelection& Payment::storedFields() {
    // In the order of Field.
    static const FieldSelection selection{
        QLatin1StringView("houseId"),       QLatin1StringView("fromUserId"),
        QLatin1StringView("toUserId"),      QLatin1StringView("amount"),
        QLatin1StringView("date"),          QLatin1StringView("allocations"),
        QLatin1StringView("paymentMethod"), QLatin1StringView("currencyCode")};
    return selection;
}

Payment Payment::fromFirestore(const QString& id, const ValueMap& data, const Clock& clock) {
    // The picked fields are a temporary, so this reaches the overload that may take their texts
    // over.
    return fromFields(id, PickedFields::fromMap(data, storedFields()), clock);
}

Payment Payment::fromFields(const QString& id, const PickedFields& data, const Clock& clock) {
    return readFields(id, data, clock);
}

Payment Payment::fromFields(const QString& id, PickedFields&& data, const Clock& clock) {
    // Without std::move the named parameter would be an lvalue, and readFields would treat the
    // fields as ones to keep.
    return readFields(id, std::move(data), clock);
}

ValueMap Payment::toFirestore() const {
    ValueMap map;
    map.insert(QStringLiteral("houseId"), houseId);
    map.insert(QStringLiteral("fromUserId"), fromUserId);
    map.insert(QStringLiteral("toUserId"), toUserId);
    map.insert(QStringLiteral("amount"), amount);
    map.insert(QStringLiteral("date"), Timestamp::fromDateTime(date));
    // Empty allocations and unset optionals are left out instead of being stored as empty values;
    // on reading, a missing allocations field gives an empty map again.
    if (!allocations.isEmpty()) {
        ValueMap stored;
        for (auto it = allocations.cbegin(); it != allocations.cend(); ++it)
            stored.insert(it.key(), it.value());
        map.insert(QStringLiteral("allocations"), std::move(stored));
    }
    if (paymentMethod) map.insert(QStringLiteral("paymentMethod"), *paymentMethod);
    if (currencyCode) map.insert(QStringLiteral("currencyCode"), *currencyCode);
    return map;
}

}  // namespace quorvel
