#pragma once

#include "shared/platform/clock.h"
#include "shared/store/value.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace quorvel {

class FieldSelection;
class PickedFields;

// Money handed from one member to another to settle debts ("groups"/{groupId}/"payments"/{id}).
// Payments carry no currency.
struct Payment {
    QString id;  // "" until stored
    QString houseId;
    QString fromUserId;
    QString toUserId;
    double amount = 0.0;
    QDateTime date;
    QMap<QString, double> allocations;  // expense id to the part of the payment applied to it
    std::optional<QString> paymentMethod;
    // The currency the amount is in: the home currency of whoever recorded it. Absent in older documents,
    // whose amount is read as being in each viewer's own currency.
    std::optional<QString> currencyCode;

    // Missing or mistyped fields read as their defaults; a missing date is the clock's current time.
    static Payment fromFirestore(const QString& id, const ValueMap& data,
                                 const Clock& clock = *Clock::system());
    // The stored fields fromFirestore reads, and the same reading from those fields alone.
    static const FieldSelection& storedFields();
    static constexpr std::size_t kDateField = 4;  // the position of "date" among them
    static Payment fromFields(const QString& id, const PickedFields& fields, const Clock& clock);
    // The same taking the fields' texts over; the fields are left for reuse.
    static Payment fromFields(const QString& id, PickedFields&& fields, const Clock& clock);
    ValueMap toFirestore() const;

    bool operator==(const Payment&) const = default;
};

}  // namespace quorvel
