#include "features/groups/settings/available_currencies.h"

#include "shared/services/user_repository.h"

#include <QtConcurrent/QtConcurrentRun>

namespace quorvel {

std::vector<Currency> availableCurrencies(const QStringList& enabledCodes,
                                          const std::vector<Currency>& customCurrencies) {
    std::vector<Currency> available;
    for (Currency& currency : allCurrencies(customCurrencies)) {
        if (enabledCodes.contains(currency.code)) available.push_back(std::move(currency));
    }
    return available;
}

UserCurrencyChoices loadUserCurrencyChoices(const UserRepository& users) {
    // The three reads run at once; a waiting pool thread runs a read itself if no other thread has started
    // it.
    QFuture<QStringList> enabled = QtConcurrent::run([&users] { return users.getEnabledCurrencies(); });
    QFuture<std::vector<Currency>> custom =
        QtConcurrent::run([&users] { return users.getCustomCurrencies(); });
    UserCurrencyChoices choices;
    choices.defaultCurrency = users.getDefaultCurrency();
    choices.enabledCodes = enabled.result();
    choices.customCurrencies = custom.result();
    return choices;
}

}  // namespace quorvel
