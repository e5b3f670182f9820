#pragma once

#include "shared/store/value.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// Display data of a currency code. Aliases (countries, regions, adjectives) serve search only; custom
// currencies and currencies described from the reference table have none.
struct Currency {
    QString code;  // ISO 4217, capitals
    QString symbol;
    QString name;
    QStringList aliases;

    // An empty query matches; otherwise the lower-cased query must occur in the code, the name or an alias,
    // all lower-cased. Symbols are never searched.
    bool matchesSearch(const QString& query) const;

    // Stored form of a custom currency: "code", "symbol", "name"; an absent or non-text key reads as "".
    static Currency fromJson(const ValueMap& data);
    static Currency fromJson(const QJsonObject& data);
    ValueMap toJson() const;
    QJsonObject toJsonObject() const;

    bool operator==(const Currency&) const = default;
};

// Name and symbol of an ISO 4217 code that may not be in the built-in list.
struct CurrencyReferenceEntry {
    QString name;
    QString symbol;
};

// The 33 currencies offered for selection, in picker order (GBP first).
const std::vector<Currency>& builtInCurrencies();

// 152 ISO 4217 codes with name and symbol, by code in alphabetical order.
const QMap<QString, CurrencyReferenceEntry>& currencyReference();

// The built-in list followed by the given custom currencies, in their order; duplicates are kept.
std::vector<Currency> allCurrencies(const std::vector<Currency>& customCurrencies = {});

// The first built-in currency with exactly this code. Custom currencies and the reference table are not
// consulted.
std::optional<Currency> currencyFromCode(const QString& code);

// The built-in currency with this code, else one described from the reference table (no aliases), else the
// British pound without aliases. Never fails.
Currency currencyFromCodeOrDefault(const QString& code);

// A rate as the program shows it: four decimals, or four significant figures where four decimals would read
// 0.0000 (1 IDR in GBP).
QString formatRate(double rate);

}  // namespace quorvel
