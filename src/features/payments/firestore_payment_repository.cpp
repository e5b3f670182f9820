/*
 * Maps a group's payments between the document store and Payment values. One-time reads and the
 * live stream use the same path, the same newest-first order and the same conversion, so both give
 * lists of the same form.
 */
#include "features/payments/firestore_payment_repository.h"

namespace quorvel {

namespace {

// The id is taken from the document itself and handed over beside its fields. Snapshot order is
// kept, so sorting is left to the query.
std::vector<Payment> toPayments(const QuerySnapshot& snapshot, const Clock& clock) {
    std::vector<Payment> payments;
    payments.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs)
        payments.push_back(Payment::fromFirestore(doc.id(), doc.data(), clock));
    return payments;
}

}  // namespace

// A null clock is replaced by the system one, because the reads dereference it unchecked.
FirestorePaymentRepository::FirestorePaymentRepository(std::shared_ptr<DocumentDatabase> db,
                                                       std::shared_ptr<Clock> clock)
    : db_(std::move(db)), clock_(clock ? std::move(clock) : Clock::system()) {}

QString FirestorePaymentRepository::paymentsPath(const QString& groupId) {
    // Group "abc" gives "groups/abc/payments".
    return QStringLiteral("groups/") + groupId + QStringLiteral("/payments");
}

std::vector<Payment> FirestorePaymentRepository::getPayments(const QString& groupId, Source source) const {
    return toPayments(
        db_->collection(paymentsPath(groupId)).orderByDescending(QStringLiteral("date")).get(source),
        *clock_);
}

ListenerRegistration FirestorePaymentRepository::streamPayments(
    const QString& groupId, QObject* context, std::function<void(const std::vector<Payment>&)> onChange,
    ListenErrorHandler onError) const {
    // The listener holds its own share of the clock instead of this object, so it keeps working if
    // the repository is destroyed first.
    auto clock = clock_;
    return db_->collection(paymentsPath(groupId))
        .orderByDescending(QStringLiteral("date"))
        .listen(
            context,
            [clock, onChange = std::move(onChange)](const QuerySnapshot& snapshot) {
                // Each call passes the snapshot's full list, so the receiver replaces what it had
                // rather than adding to it.
                onChange(toPayments(snapshot, *clock));
            },
            std::move(onError));
}

void FirestorePaymentRepository::addPayment(const QString& groupId, const Payment& payment) const {
    db_->collection(paymentsPath(groupId)).add(payment.toFirestore());
}

void FirestorePaymentRepository::deletePayment(const QString& groupId, const QString& paymentId) const {
    db_->collection(paymentsPath(groupId)).doc(paymentId).remove();
}

}  // namespace quorvel
