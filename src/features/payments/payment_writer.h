#pragma once

#include "features/groups/detail/group_detail_loader.h"
#include "features/payments/payment_allocation.h"
#include "shared/models/payment.h"
#include "shared/models/settlement.h"
#include "shared/platform/clock.h"
#include "shared/services/currency_conversion.h"
#include "shared/store/document_database.h"

#include <QString>

#include <memory>

namespace quorvel {

// A suggested settlement as the group page offers it: the amount is in the page's currency, the members go
// by the names the page shows.
struct PaymentRecord {
    Settlement settlement;
    QString currencyCode;    // the page's display currency
    QString currencySymbol;  // its symbol
    QString fromName;
    QString toName;
    CurrencyConversion conversion;  // how the page reads the expenses the payment settles

    // The settlement as the page derived for its viewer shows it.
    static PaymentRecord of(const GroupDetailView& view, const Settlement& settlement);

    // "£12.50"
    QString amountText() const;
};

// Records and deletes a group's payments together with the activity entry that reports each, as one atomic
// batch: a failed write leaves neither a payment without its log line nor a log line without its change.
// Synchronous and thread-safe; run it off the UI thread. Store errors reach the caller.
class PaymentWriter {
  public:
    explicit PaymentWriter(std::shared_ptr<DocumentDatabase> db,
                           std::shared_ptr<Clock> clock = Clock::system());

    // Stores the settlement as a payment dated now, in the page's currency, allocated to the debtor's open
    // shares of what the creditor paid, with the activity "Ann paid Bob £12.50" by actorId (the debtor when
    // nobody is signed in, actorId ""). Returns the payment as stored, with its new id.
    Payment recordPayment(const QString& groupId, const PaymentRecord& record, const QString& actorId) const;
    // Removes the payment and adds the activity "Removed a payment of 12.50", naming it, by actorId (its
    // payer when actorId is "").
    void deletePayment(const QString& groupId, const Payment& payment, const QString& actorId) const;

  private:
    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
