#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

enum class TippingCustom { expected, optional, notCustomary };
// "Expected", "Optional", "Not customary".
QString tippingCustomLabel(TippingCustom custom);

enum class ServiceType { restaurant, bar, taxi, hairdresser, delivery };
inline constexpr ServiceType kAllServiceTypes[] = {ServiceType::restaurant, ServiceType::bar,
                                                   ServiceType::taxi, ServiceType::hairdresser,
                                                   ServiceType::delivery};
// "Restaurant", "Bar", "Taxi", "Hairdresser", "Delivery".
QString serviceTypeLabel(ServiceType type);

// The tipping custom of one country.
struct TipPolicy {
    QString region;  // "Africa", "Asia", "Europe", "Americas" or "Oceania"
    QString country;
    TippingCustom custom = TippingCustom::optional;
    QString typicalTip;  // "5–10%", "Round up", "N/A" where no tip is given

    // 0 where tipping is not customary; the lower end of a range; a single figure; 5 for round-up and
    // small-change customs; none otherwise ("Service charge", "Service included", "Not expected").
    std::optional<double> suggestedTipPercent() const;
    // "18%", "12.5%", "No tip" for 0; none when there is no percentage.
    std::optional<QString> suggestedTipLabel() const;
    // What is usual for one kind of service.
    QString serviceRate(ServiceType service) const;

    bool operator==(const TipPolicy&) const = default;
};

struct TipCountry {
    QString name;
    QString code;  // two upper-case letters

    bool operator==(const TipCountry&) const = default;
};

// 153 countries grouped by region: Africa, Asia, Europe, Americas, Oceania.
extern const std::vector<TipPolicy> kTippingPolicies;
// The currency of each policy country, by the policy's exact country name.
extern const std::vector<std::pair<QString, QString>> kPolicyCurrencies;
// 225 countries with their ISO 3166-1 alpha-2 codes (plus AC and XK), Palestine last.
extern const std::vector<TipCountry> kTipCountries;

// The country with that upper-case two-letter code; built from kTipCountries on first use.
const QHash<QString, TipCountry>& kCountryByIso2();
// Lower-case country names that reach a policy under another spelling.
const QHash<QString, QString>& policyNameAliases();

// The currency of a policy country (exact spelling), or none for any other text.
std::optional<QString> currencyCodeForCountry(const QString& country);
// The policy of a country by name, ignoring case and surrounding spaces, through the aliases.
std::optional<TipPolicy> findPolicyByName(const QString& name);
// "12.5" → "12.5", "18" → "18": a percentage without needless decimals.
QString formatPercent(double value);

}  // namespace quorvel
