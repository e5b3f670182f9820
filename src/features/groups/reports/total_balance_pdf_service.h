#pragma once

#include "shared/models/settlement.h"
#include "shared/platform/clock.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

// What the cross-group report shows, as the total-balance screen computed it.
struct TotalBalancePdfInput {
    std::vector<std::pair<QString, double>> allBalances;  // user id to net balance over all groups, in order
    QString currencySymbol;
    QString currentUserId;
    QString reportForName;
    std::vector<Settlement> settlements;
    QHash<QString, QString> memberNames;
    double myBalance = 0.0;
};

// The total-balance report: the user's overall position, the suggested settlements and everybody's net
// balance across all groups, in the page set-up and styles of the group report. Thread-safe.
class TotalBalancePdfService {
  public:
    static constexpr const char* fileName = "total_balance_report.pdf";

    explicit TotalBalancePdfService(std::shared_ptr<Clock> clock = Clock::system());

    // The PDF bytes. Throws std::runtime_error when the document cannot be made.
    QByteArray generate(const TotalBalancePdfInput& input) const;

  private:
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
