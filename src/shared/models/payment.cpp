#include "shared/models/payment.h"

#include "shared/models/field_readers.h"

namespace quorvel {

Payment Payment::fromFirestore(const QString& id, const ValueMap& data, const Clock& clock) {
    Payment payment;
    payment.id = id;
    payment.houseId = fields::string(data, QStringLiteral("houseId"));
    payment.fromUserId = fields::string(data, QStringLiteral("fromUserId"));
    payment.toUserId = fields::string(data, QStringLiteral("toUserId"));
    payment.amount = fields::number(data, QStringLiteral("amount"));
    payment.date = fields::dateOrNow(data, QStringLiteral("date"), clock);
    for (const auto& [expenseId, value] : data.value(QStringLiteral("allocations")).toMap()) {
        if (value.isNumber()) payment.allocations.insert(expenseId, value.toDouble());
    }
    payment.paymentMethod = fields::optionalString(data, QStringLiteral("paymentMethod"));
    return payment;
}

ValueMap Payment::toFirestore() const {
    ValueMap map;
    map.insert(QStringLiteral("houseId"), houseId);
    map.insert(QStringLiteral("fromUserId"), fromUserId);
    map.insert(QStringLiteral("toUserId"), toUserId);
    map.insert(QStringLiteral("amount"), amount);
    map.insert(QStringLiteral("date"), Timestamp::fromDateTime(date));
    if (!allocations.isEmpty()) {
        ValueMap stored;
        for (auto it = allocations.cbegin(); it != allocations.cend(); ++it) stored.insert(it.key(), it.value());
        map.insert(QStringLiteral("allocations"), std::move(stored));
    }
    if (paymentMethod) map.insert(QStringLiteral("paymentMethod"), *paymentMethod);
    return map;
}

}  // namespace quorvel
