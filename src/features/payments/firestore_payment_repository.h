#pragma once

#include "shared/models/payment.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// Reads and writes a group's payments ("groups"/{groupId}/"payments"). Synchronous; store errors reach the
// caller.
class FirestorePaymentRepository {
  public:
    explicit FirestorePaymentRepository(std::shared_ptr<DocumentDatabase> db,
                                        std::shared_ptr<Clock> clock = Clock::system());

    // Newest first. Right after recording a payment ask for Source::ServerOnly so that it is present.
    std::vector<Payment> getPayments(const QString& groupId,
                                     Source source = Source::ServerWithCacheFallback) const;
    ListenerRegistration streamPayments(const QString& groupId, QObject* context,
                                        std::function<void(const std::vector<Payment>&)> onChange,
                                        ListenErrorHandler onError = {}) const;
    void addPayment(const QString& groupId, const Payment& payment) const;
    void deletePayment(const QString& groupId, const QString& paymentId) const;

    static QString paymentsPath(const QString& groupId);

  private:
    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
