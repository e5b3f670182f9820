#pragma once

#include "shared/models/expense_split_setup.h"
#include "shared/models/recurrence_rule.h"
#include "shared/models/rounding_policy.h"
#include "shared/platform/clock.h"
#include "shared/store/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

class FieldSelection;
class PickedFields;

// One cost paid by one member of a group ("groups"/{groupId}/"expenses"/{id}).
struct Expense {
    QString id;
    QString houseId;
    QString title;
    double totalAmount = 0.0;
    QString paidBy;
    QDateTime expenseDate;
    RoundingPolicy roundingPolicy = RoundingPolicy::payer;
    QString currencyCode = QStringLiteral("GBP");
    std::optional<double> exchangeRate;
    // The home currency of whoever entered the expense: the currency exchangeRate converts into, or, without
    // a rate, the currency the amount was entered in. Absent in older documents, whose rate is read as
    // converting into each viewer's own currency.
    std::optional<QString> exchangeRateCurrency;
    QString category;
    RecurrenceRule recurrence = RecurrenceRule::none;
    std::optional<QDateTime> nextDueDate;
    bool isPrivate = false;
    std::optional<QString> notes;
    // How it was split, when the document records it (see ExpenseSplitSetup). Read by fromFirestore only: the
    // group page's field reads leave it out, and the edit form reads the expense afresh.
    std::optional<ExpenseSplitSetup> splitSetup;

    // Missing or mistyped fields read as their defaults; a missing date is the clock's current time.
    static Expense fromFirestore(const QString& id, const ValueMap& data,
                                 const Clock& clock = *Clock::system());
    // The stored fields fromFirestore reads, and the same reading from those fields alone (picked from a
    // map or straight from stored bytes): one set of names and rules for both.
    static const FieldSelection& storedFields();
    static Expense fromFields(const QString& id, const PickedFields& fields,
                              const Clock& clock = *Clock::system());
    // The same, moving the texts out of fields the caller is done with.
    static Expense fromFields(const QString& id, PickedFields&& fields,
                              const Clock& clock = *Clock::system());
    // The index of "expenseDate" in storedFields(), the field the expense list is ordered by.
    static constexpr std::size_t kExpenseDateField = 4;
    // The stored form, including "createdAt" as a server timestamp.
    ValueMap toFirestore() const;

    // Export form: "id", "house_id", "title", "total_amount", "paid_by", "expense_date", "currency_code",
    // then "notes" when present.
    ValueMap toJson() const;
    QByteArray toJsonText() const;
    static Expense fromJson(const ValueMap& json, const Clock& clock = *Clock::system());

    bool operator==(const Expense&) const = default;
};

}  // namespace quorvel
