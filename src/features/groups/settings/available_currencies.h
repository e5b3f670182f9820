#pragma once

#include "shared/models/currency.h"

#include <QStringList>

#include <vector>

namespace quorvel {

// The currencies a user picks from: the built-in list followed by the custom currencies, keeping those whose
// code is among the enabled codes, in list order.
std::vector<Currency> availableCurrencies(const QStringList& enabledCodes,
                                          const std::vector<Currency>& customCurrencies);

// The user's currency choices as the group list and its dialogs use them.
struct UserCurrencyChoices {
    QString defaultCurrency = QStringLiteral("GBP");
    QStringList enabledCodes;
    std::vector<Currency> customCurrencies;
};

class UserRepository;

// Reads the default currency, the enabled codes (every built-in code when the user chose none) and the custom
// currencies of the signed-in user, all three at once. Blocking; run it off the UI thread.
UserCurrencyChoices loadUserCurrencyChoices(const UserRepository& users);

}  // namespace quorvel
