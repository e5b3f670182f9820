/*
 * Builds a group from its stored document through one static reader for each field. The full read
 * only calls these readers, so a caller using one alone gets the same value and default as in a
 * whole group. They depend on nothing but the map passed in and can be called in any order.
 */
#include "shared/models/group.h"

#include <exception>

namespace quorvel {

namespace {

std::optional<QDateTime> dateField(const ValueMap& data, const QString& key) {
    if (std::optional<Timestamp> t = data.value(key).toTimestamp()) return t->toDateTime();
    return std::nullopt;
}

}  // namespace

Group Group::fromFirestore(const QString& id, const ValueMap& data) {
    Group group;
    group.id = id;
    group.name = nameOf(data);
    group.type = typeOf(data);
    group.memberIds = membersOf(data);
    group.archivedMemberIds = archivedMembersOf(data);
    group.adminIds = adminsOf(data);
    group.currencies = currenciesOf(data);
    group.exchangeRates = exchangeRatesOf(data);
    group.categories = categoriesOf(data);
    group.memberRates = memberRatesOf(data);
    group.splitExcludedIds = splitExcludedOf(data);
    group.balanceDisplay = balanceDisplayOf(data);
    group.dates = datesOf(data);
    group.archived = archivedOf(data);
    return group;
}

QString Group::nameOf(const ValueMap& data) { return data.value(kName).toString(); }

GroupType Group::typeOf(const ValueMap& data) {
    return GroupTypeX::fromFirestore(data.value(kType).toString());
}

QStringList Group::membersOf(const ValueMap& data) { return data.value(kMembers).toStringList(); }

QStringList Group::archivedMembersOf(const ValueMap& data) {
    return data.value(kArchivedMembers).toStringList();
}

QStringList Group::adminsOf(const ValueMap& data) {
    QStringList admins = data.value(kAdmins).toStringList();
    // An empty list counts as absent: admins [] with createdBy "u1" gives ["u1"]. Only when the
    // creator is not a string either is the result empty.
    if (!admins.isEmpty()) return admins;
    const Value& createdBy = data.value(kCreatedBy);
    if (createdBy.isString()) return {createdBy.toString()};
    return {};
}

QStringList Group::currenciesOf(const ValueMap& data) {
    const Value& currencies = data.value(kCurrencies);
    // Only a missing or mistyped field gives GBP. A stored empty list stays empty, unlike the
    // admins above, so callers cannot count on a first currency.
    if (!currencies.isList()) return {QStringLiteral("GBP")};
    return currencies.toStringList();
}

QMap<QString, double> Group::exchangeRatesOf(const ValueMap& data) {
    QMap<QString, double> rates;
    for (const auto& [code, rate] : data.value(kDefaultExchangeRates).toMap()) {
        // A mistyped rate costs only its own entry: {USD: 1.25, EUR: "x"} gives {USD: 1.25}.
        if (rate.isNumber()) rates.insert(code, rate.toDouble());
    }
    return rates;
}

std::optional<QStringList> Group::categoriesOf(const ValueMap& data) {
    const Value& categories = data.value(kEnabledCategories);
    // An empty list is returned as such and must not be merged with none, which stands for the
    // type's defaults.
    if (!categories.isList()) return std::nullopt;
    return categories.toStringList();
}

MemberRateMap Group::memberRatesOf(const ValueMap& data) {
    MemberRateMap rates;
    for (const auto& [userId, entry] : data.value(kMemberRates).toMap()) {
        if (!entry.isMap()) continue;
        // The try sits inside the loop so that a throwing entry ends only its own turn; around the
        // loop, it would lose the entries after it as well.
        try {
            rates.insert(userId, MemberRate::fromMap(userId, entry.toMap()));
        } catch (const std::exception&) {
            // An entry this version cannot read is left out; the others still apply.
        }
    }
    return rates;
}

QStringList Group::splitExcludedOf(const ValueMap& data) {
    return data.value(kSplitExcludedMembers).toStringList();
}

QString Group::balanceDisplayOf(const ValueMap& data) {
    const Value& display = data.value(kBalanceDisplay);
    // Any string is passed on, even an unknown one, so callers must cope with values other than
    // "inline".
    return display.isString() ? display.toString() : kInlineBalances;
}

GroupDates Group::datesOf(const ValueMap& data) {
    // Each date is read by itself, so one can be set without the other, and their order is not
    // checked.
    return GroupDates{dateField(data, kTripStartDate), dateField(data, kTripEndDate)};
}

bool Group::archivedOf(const ValueMap& data) { return data.value(kArchived).toBool(); }

}  // namespace quorvel
