/*
 * Turns a settlement from a group page into a stored payment, or removes a stored one, and writes
 * the matching activity entry in the same batch. PaymentRecord::of gathers the currency, names and
 * conversion of the page; recordPayment uses them to split the amount over expenses through
 * PaymentAllocation and to word the log line. Reading comes first, and the batch is filled and
 * committed only once everything has been worked out.
 */
#include "features/payments/payment_writer.h"

#include "features/payments/firestore_payment_repository.h"
#include "shared/models/group_activity.h"
#include "shared/models/money.h"
#include "shared/services/activity_repository.h"

#include <utility>

namespace quorvel {

// The amount is labelled with the view's currency, not converted to it, so the settlement must
// already be in that currency.
PaymentRecord PaymentRecord::of(const GroupDetailView& view, const Settlement& settlement) {
    PaymentRecord record;
    record.settlement = settlement;
    record.currencyCode = view.displayCurrency;
    record.currencySymbol = view.displaySymbol;
    record.fromName = view.nameOf(settlement.fromUserId);
    record.toName = view.nameOf(settlement.toUserId);
    record.conversion = view.conversion();
    return record;
}

QString PaymentRecord::amountText() const { return Money::text(currencySymbol, settlement.amount); }

// A null clock passed explicitly also falls back to the system clock, so the methods can use
// clock_ without a check.
PaymentWriter::PaymentWriter(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<Clock> clock)
    : db_(std::move(db)), clock_(clock ? std::move(clock) : Clock::system()) {}

Payment PaymentWriter::recordPayment(const QString& groupId, const PaymentRecord& record,
                                     const QString& actorId) const {
    const Settlement& settlement = record.settlement;
    Payment payment;
    payment.houseId = groupId;
    payment.fromUserId = settlement.fromUserId;
    payment.toUserId = settlement.toUserId;
    payment.amount = settlement.amount;
    payment.currencyCode = record.currencyCode;
    payment.date = clock_->nowDateTime();
    // The payment settles the debtor's open shares in the currency the page shows.
    const PaymentAllocation::Factor factor = [conversion = record.conversion](const Expense& expense) {
        return conversion.expenseFactor(expense);
    };
    // Must run before the commit: the allocation reads the stored payments, and the new one would
    // otherwise count as earlier cover for the very shares it settles. An error thrown here leaves
    // nothing written.
    payment.allocations = PaymentAllocation::allocateInGroup(db_, clock_, groupId, settlement.fromUserId,
                                                             settlement.toUserId, settlement.amount, factor);

    GroupActivity activity;
    activity.type = ActivityType::paymentAdded;
    activity.actorId = actorId.isEmpty() ? settlement.fromUserId : actorId;
    // Stored as typed, without display marks: other programs read the line; the log isolates on display.
    activity.description = record.fromName + QStringLiteral(" paid ") + record.toName + QLatin1Char(' ') +
                           Money::storedText(record.currencySymbol, settlement.amount);
    activity.timestamp = clock_->nowDateTime();

    WriteBatch batch = db_->batch();
    const DocumentReference paymentRef =
        db_->collection(FirestorePaymentRepository::paymentsPath(groupId)).doc();
    batch.set(paymentRef, payment.toFirestore());
    batch.set(db_->collection(ActivityRepository::pathOf(groupId)).doc(), activity.toFirestore());
    batch.commit();
    // The stored fields were built before this, so the id is carried by the document's name and
    // filled in only on the returned copy.
    payment.id = paymentRef.id();
    return payment;
}

// Relies on the caller's copy for the id and the logged amount; the stored payment is not read
// first. Its allocations vanish with it, so the shares it covered are open again when the next
// payment is recorded.
void PaymentWriter::deletePayment(const QString& groupId, const Payment& payment,
                                  const QString& actorId) const {
    GroupActivity activity;
    activity.type = ActivityType::paymentDeleted;
    activity.actorId = actorId.isEmpty() ? payment.fromUserId : actorId;
    activity.description = QStringLiteral("Removed a payment of ") + Money::number(payment.amount);
    activity.timestamp = clock_->nowDateTime();
    activity.paymentId = payment.id;

    WriteBatch batch = db_->batch();
    batch.remove(db_->collection(FirestorePaymentRepository::paymentsPath(groupId)).doc(payment.id));
    batch.set(db_->collection(ActivityRepository::pathOf(groupId)).doc(), activity.toFirestore());
    batch.commit();
}

}  // namespace quorvel
