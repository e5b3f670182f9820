/*
 * Answers questions about tipping from constant tables: which policy a country name leads to,
 * which currency belongs to it and what percentage or wording fits. Names are trimmed, lower-cased
 * and passed through the aliases before a linear scan of the policies, while country codes and
 * currencies use hash tables built once on first use. The suggested percentage is parsed out of
 * the policy's display text, and its label is made from that same number, so the two agree. A
 * failed search gives an empty optional.
 */
#include "features/tip/tipping_policy.h"

#include <QRegularExpression>

#include <cmath>

namespace quorvel {

QString tippingCustomLabel(TippingCustom custom) {
    switch (custom) {
        case TippingCustom::expected:
            return QStringLiteral("Expected");
        case TippingCustom::optional:
            return QStringLiteral("Optional");
        case TippingCustom::notCustomary:
            return QStringLiteral("Not customary");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new enumerator is not handled.
    return {};
}

QString serviceTypeLabel(ServiceType type) {
    switch (type) {
        case ServiceType::restaurant:
            return QStringLiteral("Restaurant");
        case ServiceType::bar:
            return QStringLiteral("Bar");
        case ServiceType::taxi:
            return QStringLiteral("Taxi");
        case ServiceType::hairdresser:
            return QStringLiteral("Hairdresser");
        case ServiceType::delivery:
            return QStringLiteral("Delivery");
    }
    return {};
}

// The first test that succeeds decides. "5–10%" gives 5.0 through the range pattern, "12.5%" gives
// 12.5 through the single one, "Round up" gives 5.0 through a keyword and "Service included" gives
// none.
std::optional<double> TipPolicy::suggestedTipPercent() const {
    if (custom == TippingCustom::notCustomary) return 0.0;
    if (typicalTip == QLatin1String("N/A")) return 0.0;
    // Has to be tried before the single pattern, which would skip the 5 in "5–10%" and return 10.
    // It accepts an en dash or a hyphen, with or without spaces around it.
    static const QRegularExpression range(
        QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*[–\\-]\\s*(\\d+(?:\\.\\d+)?)%"));
    static const QRegularExpression single(QStringLiteral("(\\d+(?:\\.\\d+)?)%"));
    if (const QRegularExpressionMatch m = range.match(typicalTip); m.hasMatch())
        return m.captured(1).toDouble();
    if (const QRegularExpressionMatch m = single.match(typicalTip); m.hasMatch())
        return m.captured(1).toDouble();
    const QString lower = typicalTip.toLower();
    for (const char* word : {"round", "small", "minimal", "gratuities", "rare"}) {
        if (lower.contains(QLatin1String(word))) return 5.0;
    }
    return std::nullopt;
}

QString formatPercent(double value) {
    // The bound keeps the cast within qint64 and also turns away infinity, which passes the floor
    // test; NaN fails the equality. So 18.0 prints as "18", while 12.5 takes the general form
    // below.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

std::optional<QString> TipPolicy::suggestedTipLabel() const {
    const std::optional<double> percent = suggestedTipPercent();
    if (!percent) return std::nullopt;
    if (*percent == 0) return QStringLiteral("No tip");
    return formatPercent(*percent) + QLatin1Char('%');
}

// The policy's own text is used for restaurants; the other services have fixed wording, and a
// notCustomary policy overrides them all.
QString TipPolicy::serviceRate(ServiceType service) const {
    if (custom == TippingCustom::notCustomary) return QStringLiteral("Not customary");
    switch (service) {
        case ServiceType::delivery:
            return QStringLiteral("Optional small tip");
        case ServiceType::hairdresser:
            return QStringLiteral("5–10% where customary");
        case ServiceType::taxi:
            return QStringLiteral("Round up");
        case ServiceType::bar:
            return QStringLiteral("Round up / small amount");
        case ServiceType::restaurant:
            return typicalTip == QLatin1String("N/A") ? QStringLiteral("Not customary") : typicalTip;
    }
    return typicalTip;
}

// Building the map inside the function delays reading kTipCountries until the first call, so
// static initialisation order does not matter unless another static initialiser calls this. If a
// code occurs twice, the later entry wins.
const QHash<QString, TipCountry>& kCountryByIso2() {
    static const QHash<QString, TipCountry> byCode = [] {
        QHash<QString, TipCountry> map;
        for (const TipCountry& country : kTipCountries) map.insert(country.code, country);
        return map;
    }();
    return byCode;
}

// Keys must be lower case, because findPolicyByName() lower-cases the name before looking here.
// Values must match a policy's country name, apart from case.
const QHash<QString, QString>& policyNameAliases() {
    static const QHash<QString, QString> aliases{
        {QStringLiteral("czechia"), QStringLiteral("Czech Republic")},
        {QStringLiteral("cote d'ivoire"), QStringLiteral("Ivory Coast")},
        {QStringLiteral("congo, the democratic republic of the"), QStringLiteral("Congo (DRC)")},
        {QStringLiteral("congo"), QStringLiteral("Congo (Republic)")},
        {QStringLiteral("sao tome and principe"), QStringLiteral("São Tomé & Príncipe")},
        {QStringLiteral("bosnia and herzegovina"), QStringLiteral("Bosnia & Herzegovina")},
        {QStringLiteral("republic of the congo"), QStringLiteral("Congo (Republic)")},
        {QStringLiteral("democratic republic of the congo"), QStringLiteral("Congo (DRC)")},
        {QStringLiteral("timor leste"), QStringLiteral("Timor-Leste")},
        {QStringLiteral("east timor"), QStringLiteral("Timor-Leste")},
        {QStringLiteral("republic of north macedonia"), QStringLiteral("North Macedonia")},
    };
    return aliases;
}

// Does no trimming, case folding or alias step, so pass TipPolicy::country and not a name from a
// user or a location service.
std::optional<QString> currencyCodeForCountry(const QString& country) {
    static const QHash<QString, QString> byCountry = [] {
        QHash<QString, QString> map;
        for (const auto& [name, code] : kPolicyCurrencies) map.insert(name, code);
        return map;
    }();
    const auto it = byCountry.constFind(country);
    if (it == byCountry.constEnd()) return std::nullopt;
    return *it;
}

std::optional<TipPolicy> findPolicyByName(const QString& name) {
    const QString trimmed = name.trimmed();
    // Without an alias, value() returns the trimmed name itself. " Czechia " is looked up as
    // "czechia", becomes "Czech Republic" and is compared as "czech republic".
    const QString target = policyNameAliases().value(trimmed.toLower(), trimmed).toLower();
    for (const TipPolicy& policy : kTippingPolicies) {
        if (policy.country.toLower() == target) return policy;
    }
    return std::nullopt;
}

}  // namespace quorvel
