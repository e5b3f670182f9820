/*
 * Changes the currency selection and turns typed rate texts into numbers fit to store. fixedRates
 * passes the text of each selected currency but the default through parseRate, so one rule decides
 * which rates count.
 */
#include "features/groups/settings/group_form.h"

#include "shared/models/currency.h"
#include "shared/models/typed_number.h"

#include <cmath>

namespace quorvel {

bool GroupForm::toggleCurrency(const QString& code) {
    if (!selectedCurrencies.contains(code)) {
        selectedCurrencies.append(code);
        return true;
    }
    if (selectedCurrencies.size() <= 1) return false;  // a group always keeps one currency
    // Order matters: taking GBP out of [GBP, EUR] makes EUR the first code, and so the currency
    // balances are shown in.
    selectedCurrencies.removeAll(code);
    return true;
}

QMap<QString, double> GroupForm::fixedRates(const QString& defaultCurrency) const {
    QMap<QString, double> rates;
    for (const QString& code : selectedCurrencies) {
        if (code == defaultCurrency) continue;
        // A text kept for a currency that is no longer selected is not looked at.
        if (std::optional<double> rate = parseRate(rateTexts.value(code))) rates.insert(code, *rate);
    }
    return rates;
}

std::optional<double> GroupForm::parseRate(const QString& text) {
    const TypedNumber typed = TypedNumber::parse(text, NumberKind::rate);
    // A zero rate would make every converted amount vanish.
    if (!typed.isValid() || typed.value <= 0) return std::nullopt;
    return typed.value;
}

QString GroupForm::formatRate(double rate) { return quorvel::formatRate(rate); }

}  // namespace quorvel
