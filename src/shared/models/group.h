#pragma once

#include "shared/models/group_type.h"
#include "shared/models/member_rate.h"
#include "shared/store/value.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// A trip's first and last day; each absent when not set.
struct GroupDates {
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
};

// A group document ("groups"/{groupId}) as the program reads it. Readers never fail: an absent or mistyped
// field reads as the default named beside it. The single-field readers serve callers that hold many groups
// and need one field of each; the stored names serve the group repository's writes and the queries.
struct Group {
    static inline const QString kName = QStringLiteral("name");
    static inline const QString kType = QStringLiteral("type");
    static inline const QString kCreatedBy = QStringLiteral("createdBy");
    static inline const QString kCreatedAt = QStringLiteral("createdAt");
    static inline const QString kMembers = QStringLiteral("members");
    static inline const QString kAdmins = QStringLiteral("admins");
    static inline const QString kArchivedMembers = QStringLiteral("archivedMembers");
    static inline const QString kCurrencies = QStringLiteral("currencies");
    static inline const QString kDefaultExchangeRates = QStringLiteral("defaultExchangeRates");
    static inline const QString kDefaultRoundingPolicy = QStringLiteral("defaultRoundingPolicy");
    static inline const QString kEnabledCategories = QStringLiteral("enabledCategories");
    static inline const QString kMemberRates = QStringLiteral("memberRates");
    static inline const QString kSplitExcludedMembers = QStringLiteral("splitExcludedMembers");
    static inline const QString kBalanceDisplay = QStringLiteral("balanceDisplay");
    static inline const QString kSortOrder = QStringLiteral("sortOrder");
    static inline const QString kArchived = QStringLiteral("archived");
    static inline const QString kArchivedAt = QStringLiteral("archivedAt");
    static inline const QString kDeleted = QStringLiteral("deleted");
    static inline const QString kDeletedAt = QStringLiteral("deletedAt");
    static inline const QString kTripStartDate = QStringLiteral("tripStartDate");
    static inline const QString kTripEndDate = QStringLiteral("tripEndDate");
    // How balances show on the members page when the group sets nothing.
    static inline const QString kInlineBalances = QStringLiteral("inline");

    QString id;
    QString name;                         // ""
    GroupType type = GroupType::other;    // other for an unknown name
    QStringList memberIds;                // []
    QStringList archivedMemberIds;        // []
    QStringList adminIds;                 // see adminsOf
    QStringList currencies;               // ["GBP"]
    QMap<QString, double> exchangeRates;  // numbers only
    std::optional<QStringList> categories;
    MemberRateMap memberRates;
    QStringList splitExcludedIds;  // []
    QString balanceDisplay;        // "inline"
    GroupDates dates;
    bool archived = false;

    static Group fromFirestore(const QString& id, const ValueMap& data);

    static QString nameOf(const ValueMap& data);
    static GroupType typeOf(const ValueMap& data);
    static QStringList membersOf(const ValueMap& data);
    static QStringList archivedMembersOf(const ValueMap& data);
    // "admins" when present and non-empty, else the creator alone, else nobody.
    static QStringList adminsOf(const ValueMap& data);
    // "currencies", or ["GBP"] when absent.
    static QStringList currenciesOf(const ValueMap& data);
    static QMap<QString, double> exchangeRatesOf(const ValueMap& data);
    // "enabledCategories", or none meaning the type's defaults.
    static std::optional<QStringList> categoriesOf(const ValueMap& data);
    // Entries that cannot be read are skipped.
    static MemberRateMap memberRatesOf(const ValueMap& data);
    static QStringList splitExcludedOf(const ValueMap& data);
    static QString balanceDisplayOf(const ValueMap& data);
    static GroupDates datesOf(const ValueMap& data);
    static bool archivedOf(const ValueMap& data);
};

}  // namespace quorvel
