#pragma once

#include "shared/models/rounding_policy.h"
#include "shared/services/share_map.h"
#include "shared/services/split_result.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace quorvel {

// Splits the total of one expense into cent-exact shares. Stateless; bad input gives an invalid result,
// never an exception.
class SplitCalculator {
  public:
    // The invalid results.
    static const SplitResult& noUsersSelected();
    static const SplitResult& noNonPayerUsers();
    static const SplitResult& percentagesMustEqual100();
    static const SplitResult& amountsDoNotSumToTotal();

    // Equal shares; the leftover cent goes to the rounding target.
    static SplitResult equal(const QString& payer, RoundingPolicy policy, const QStringList& participants,
                             double total);
    // Equal shares among everybody but the payer; the payer always gets an entry holding the leftover.
    static SplitResult equalExceptPayer(const QString& payer, const QStringList& participants, double total);
    // Shares proportional to the weights (1.0 for a participant without one).
    static SplitResult equalWeighted(const QString& payer, RoundingPolicy policy,
                                     const QStringList& participants, const QHash<QString, double>& weights,
                                     double total);
    // Equal shares with some participants capped at a percentage of one equal share; the shortfall goes to
    // the uncapped ones (to everybody when all are capped).
    static SplitResult equalWithPercentageCaps(const QHash<QString, double>& caps, const QString& payer,
                                               RoundingPolicy policy, const QStringList& participants,
                                               double total);
    // Shares by percentage; the percentages must add up to 100 within 0.01.
    static SplitResult percentages(const QString& payer, const ShareMap& percentages, RoundingPolicy policy,
                                   double total);
    // The amounts as typed, unrounded, once they add up to the total within 0.01.
    static SplitResult customAmounts(const ShareMap& amounts, double total);

  private:
    // Who carries the leftover cents: the first user for firstUser, otherwise the payer.
    static QString roundingTarget(RoundingPolicy policy, const QString& firstUser, const QString& payer);
    // Floors every share to the cent and gives the difference to the total to the target (appended when he
    // has no share yet).
    static ShareMap applyRounding(const ShareMap& shares, const QString& target, double total);
};

}  // namespace quorvel
