#pragma once

#include "shared/models/settlement.h"
#include "shared/services/app_services.h"

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace quorvel {

// Where the signed-in user stands across all of his groups, in his default currency.
struct TotalBalanceData {
    std::vector<std::pair<QString, double>>
        aggregatedBalances;  // user id to balance, in order of first sight
    QString currencySymbol;
    QString currentUid;
    double myBalance = 0.0;
    std::vector<Settlement> settlements;
    QHash<QString, QString> userNames;  // display name, or e-mail address when there is none
    // The signed-in account's address, for a user whose profile document is missing.
    QString currentEmail;

    // The user's own name for the report: display name, else address; never the internal id.
    QString myName() const { return userNames.value(currentUid, currentEmail); }
};

// Reads every group the user belongs to (archived ones included), sums each person's balance over them and
// works out the settlements. Blocking and thread-safe: run it on a worker pool.
class TotalBalanceLoader {
  public:
    explicit TotalBalanceLoader(AppServices services) : services_(std::move(services)) {}

    // Throws when a read fails or nobody is signed in.
    TotalBalanceData load() const;

  private:
    AppServices services_;
};

}  // namespace quorvel
