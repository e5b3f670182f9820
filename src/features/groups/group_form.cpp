/*
 * Holds the form's logic apart from its widgets: choosing currencies, and turning typed rate texts
 * into numbers for storing, with fixedRates() passing the text of each selected non-default
 * currency through parseRate().
 */
#include "features/groups/group_form.h"

#include <QRegularExpression>

#include <cmath>

namespace quorvel {

bool GroupForm::toggleCurrency(const QString& code) {
    if (!selectedCurrencies.contains(code)) {
        selectedCurrencies.append(code);
        return true;
    }
    if (selectedCurrencies.size() <= 1) return false;  // a group always keeps one currency
    selectedCurrencies.removeAll(code);
    return true;
}

QMap<QString, double> GroupForm::fixedRates(const QString& defaultCurrency) const {
    QMap<QString, double> rates;
    // Walks the selection, not rateTexts, so text left behind for a deselected currency is
    // ignored.
    for (const QString& code : selectedCurrencies) {
        if (code == defaultCurrency) continue;
        if (std::optional<double> rate = parseRate(rateTexts.value(code))) rates.insert(code, *rate);
    }
    return rates;
}

std::optional<double> GroupForm::parseRate(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // A zero rate would make every converted amount vanish.
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

QString GroupForm::formatRate(double rate) { return QString::number(rate, 'f', 4); }

}  // namespace quorvel
