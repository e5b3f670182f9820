#pragma once

#include "features/groups/list/group_summary.h"
#include "shared/services/exchange_rate_service.h"
#include "shared/store/document_database.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// What one group's summary is computed from, besides the stored records.
struct GroupSummaryRequest {
    QString groupId;
    QString userId;        // the signed-in user
    bool isAdmin = false;  // administrators see private expenses of others
    QString displayCurrency = QStringLiteral("GBP");
    QHash<QString, double> exchangeRates;  // the group's fixed rates
};

// Computes a group row's money summary from the group's expenses, splits and payments. Reads three whole
// collections, so callers run it off the UI thread and cache the result.
class GroupSummaryLoader {
  public:
    // rates: where the day's rates come from when a stored rate converts into another member's currency.
    explicit GroupSummaryLoader(std::shared_ptr<DocumentDatabase> db,
                                std::shared_ptr<ExchangeRateService> rates = nullptr);

    // None when the user sees no expense of the group, or when a read fails (logged).
    std::optional<GroupSummary> load(const GroupSummaryRequest& request) const;

  private:
    std::optional<GroupSummary> compute(const GroupSummaryRequest& request) const;

    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<ExchangeRateService> rates_;
};

}  // namespace quorvel
