/*
 * Decides which currencies can be offered: the enabled codes filter the full currency list in its
 * own order, and a user's stored settings supply the codes and custom currencies.
 */
#include "features/groups/available_currencies.h"

#include "shared/services/user_repository.h"

namespace quorvel {

std::vector<Currency> availableCurrencies(const QStringList& enabledCodes, const std::vector<Currency>& customCurrencies) {
    std::vector<Currency> available;
    for (Currency& currency : allCurrencies(customCurrencies)) {
        if (enabledCodes.contains(currency.code)) available.push_back(std::move(currency));
    }
    return available;
}

UserCurrencyChoices loadUserCurrencyChoices(const UserRepository& users) {
    UserCurrencyChoices choices;
    choices.defaultCurrency = users.getDefaultCurrency();
    choices.enabledCodes = users.getExplicitlyEnabledCurrencies();
    // An empty explicit list means that every built-in currency is enabled, not none; custom
    // currencies get no code here.
    if (choices.enabledCodes.isEmpty()) {
        for (const Currency& currency : builtInCurrencies()) choices.enabledCodes.append(currency.code);
    }
    if (std::optional<User> user = users.getCurrentUser()) {
        for (const ValueMap& stored : user->customCurrencies) choices.customCurrencies.push_back(Currency::fromJson(stored));
    }
    return choices;
}

}  // namespace quorvel
