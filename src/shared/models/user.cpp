/*
 * Converts a user between its stored map and the User record, and works out the names shown for
 * users. The reading helpers here check the kind of a value before taking it, so a wrongly typed
 * field ends up absent and list elements that are not maps are skipped. Writing leaves out
 * optional fields that hold no value. The naming methods build on each other: distinctNames starts
 * from shownName and adds only what tells namesakes apart, while shortened works on any finished
 * text.
 */
#include "shared/models/user.h"

#include "shared/models/field_readers.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quorvel {

namespace {

// The value under key when it has the wanted kind, else the one under legacyKey, else null.
const Value& pick(const ValueMap& data, const QString& key, const QString& legacyKey, Value::Kind kind) {
    // Static, so that the returned reference stays valid after the call.
    static const Value null;
    const Value& current = data.value(key);
    // A current value of the wrong kind does not hide the legacy one: when a list is wanted,
    // "socialHandles" holds a string and "social_handles" a list, the list is returned.
    if (current.kind() == kind) return current;
    if (legacyKey.isEmpty()) return null;
    const Value& legacy = data.value(legacyKey);
    return legacy.kind() == kind ? legacy : null;
}

// Gives the trimmed text, or nullopt for a value that is no string or only white space, so that
// the caller can go on to another key.
std::optional<QString> nonBlank(const ValueMap& data, const QString& key) {
    const Value& value = data.value(key);
    if (!value.isString()) return std::nullopt;
    QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

std::optional<PostalAddress> address(const ValueMap& data, const QString& key) {
    const Value& value = data.value(key);
    if (!value.isMap()) return std::nullopt;
    return PostalAddress::fromJson(value.toMap());
}

// Builds one handle from each element that is a map, in list order; the result can be shorter than
// the list. Handle needs a static fromJson that takes a map.
template <typename Handle>
std::vector<Handle> handles(const Value& list) {
    std::vector<Handle> result;
    for (const Value& element : list.toList()) {
        if (element.isMap()) result.push_back(Handle::fromJson(element.toMap()));
    }
    return result;
}

// The way back from handles(); Handle needs a toJson whose result can become a Value.
template <typename Handle>
ValueList handleList(const std::vector<Handle>& handles) {
    ValueList list;
    list.reserve(handles.size());
    for (const Handle& handle : handles) list.emplace_back(handle.toJson());
    return list;
}

// Keeps a stored empty list apart from no list at all: the first gives an empty QStringList, the
// second nullopt.
std::optional<QStringList> optionalStringList(const ValueMap& data, const QString& key) {
    const Value& value = data.value(key);
    if (!value.isList()) return std::nullopt;
    return value.toStringList();
}

}  // namespace

// The id is passed in beside the map because toJson does not write it there. The clock is used
// only for reading the consent record.
User User::fromJson(const QString& id, const ValueMap& data, const Clock& clock) {
    using Kind = Value::Kind;
    User user;
    user.id = id;
    user.email = fields::string(data, QStringLiteral("email"));
    user.displayName = nonBlank(data, QStringLiteral("displayName"));
    // A blank displayName counts as absent, so "  " beside a full_name of "Bob" gives "Bob".
    if (!user.displayName) user.displayName = nonBlank(data, QStringLiteral("full_name"));
    user.photoUrl = fields::optionalString(data, QStringLiteral("photoUrl"), QStringLiteral("photo_url"));
    user.phoneNumber =
        fields::optionalString(data, QStringLiteral("phoneNumber"), QStringLiteral("phone_number"));
    user.whatsappNumber =
        fields::optionalString(data, QStringLiteral("whatsappNumber"), QStringLiteral("whatsapp_number"));
    user.homeAddress = address(data, QStringLiteral("homeAddress"));
    user.workAddress = address(data, QStringLiteral("workAddress"));
    user.messagingHandles = handles<MessagingHandle>(data.value(QStringLiteral("messagingHandles")));
    user.socialHandles = handles<SocialHandle>(
        pick(data, QStringLiteral("socialHandles"), QStringLiteral("social_handles"), Kind::List));
    user.birthdayDay = fields::optionalInteger(data, QStringLiteral("birthdayDay"));
    user.birthdayMonth = fields::optionalInteger(data, QStringLiteral("birthdayMonth"));
    user.birthYear = fields::optionalInteger(data, QStringLiteral("birthYear"));
    user.company = fields::optionalString(data, QStringLiteral("company"));
    user.jobTitle = fields::optionalString(data, QStringLiteral("jobTitle"));
    user.department = fields::optionalString(data, QStringLiteral("department"));
    user.website = fields::optionalString(data, QStringLiteral("website"));
    user.timeZone = fields::optionalString(data, QStringLiteral("timeZone"));
    user.preferredContactMethod = preferredContactMethodFromFirestore(
        fields::optionalString(data, QStringLiteral("preferredContactMethod")));
    user.doNotContact = DoNotContactFlags::fromJson(data.value(QStringLiteral("doNotContact")).toMap());
    user.visibility = ContactFieldVisibility::fromJson(data.value(QStringLiteral("visibility")).toMap());
    user.profileSharing = profileSharingFromString(
        fields::optionalString(data, QStringLiteral("profileSharing"), QStringLiteral("profile_sharing")));
    user.sharingExclusions =
        pick(data, QStringLiteral("sharingExclusions"), QStringLiteral("sharing_exclusions"), Kind::List)
            .toStringList();
    // Stays unset unless the stored value is a map, so a user without a consent record is not
    // given one by reading; retention follows the same rule.
    if (const Value& consent = data.value(QStringLiteral("consent")); consent.isMap()) {
        user.consent = ConsentRecord::fromJson(consent.toMap(), clock);
    }
    if (const Value& retention = data.value(QStringLiteral("retention")); retention.isMap()) {
        user.retention = RetentionPolicy::fromJson(retention.toMap());
    }
    user.defaultCurrency =
        fields::optionalString(data, QStringLiteral("defaultCurrency"), QStringLiteral("default_currency"))
            .value_or(QStringLiteral("GBP"));
    user.enabledCurrencies = fields::stringList(data, QStringLiteral("enabledCurrencies"));
    for (const Value& element : data.value(QStringLiteral("customCurrencies")).toList()) {
        // The map is kept whole, including keys this code knows nothing of, so that toJson can
        // write them back.
        if (element.isMap()) user.customCurrencies.push_back(element.toMap());
    }
    for (const auto& [groupType, splitMode] : data.value(QStringLiteral("splitDefaults")).toMap()) {
        // The mode stays text and is not checked here, so a name that matches no split mode
        // survives a read followed by a write.
        if (splitMode.isString()) user.splitDefaults.insert(groupType, splitMode.toString());
    }
    user.dashboardOrder = optionalStringList(data, QStringLiteral("dashboardOrder"));
    user.dashboardHidden = fields::stringList(data, QStringLiteral("dashboardHidden"));
    user.isPending = fields::optionalBoolean(data, QStringLiteral("isPending"), QStringLiteral("is_pending"))
                         .value_or(false);
    user.householdId =
        fields::optionalString(data, QStringLiteral("householdId"), QStringLiteral("household_id"));
    user.invitedToGroups =
        pick(data, QStringLiteral("invitedToGroups"), QStringLiteral("invited_to_groups"), Kind::List)
            .toStringList();
    user.createdAt = fields::optionalTimestamp(data, QStringLiteral("createdAt"));
    user.updatedAt = fields::optionalTimestamp(data, QStringLiteral("updatedAt"));
    user.nwAssets = fields::optionalNumber(data, QStringLiteral("nwAssets"));
    user.nwDebts = fields::optionalNumber(data, QStringLiteral("nwDebts"));
    user.nwPotential = fields::optionalNumber(data, QStringLiteral("nwPotential"));
    user.nwUpdatedAt = fields::optionalTimestamp(data, QStringLiteral("nwUpdatedAt"));
    user.inviteSentAt = fields::optionalTimestamp(data, QStringLiteral("inviteSentAt"));
    return user;
}

// The put helpers skip a missing value, so an absent field has no key instead of a null one. Only
// the current key names are written: a phone number read from "phone_number" comes out as
// "phoneNumber".
ValueMap User::toJson() const {
    ValueMap map;
    auto putText = [&map](const char* key, const std::optional<QString>& text) {
        if (text) map.insert(QString::fromLatin1(key), *text);
    };
    auto putInteger = [&map](const char* key, const std::optional<qint64>& number) {
        if (number) map.insert(QString::fromLatin1(key), *number);
    };
    auto putNumber = [&map](const char* key, const std::optional<double>& number) {
        if (number) map.insert(QString::fromLatin1(key), *number);
    };
    auto putTime = [&map](const char* key, const std::optional<QDateTime>& time) {
        if (time) map.insert(QString::fromLatin1(key), Timestamp::fromDateTime(*time));
    };
    auto putAddress = [&map](const char* key, const std::optional<PostalAddress>& address) {
        // An address with nothing filled in is left out too, so it comes back as nullopt when the
        // map is read again.
        if (address && !address->isEmpty()) map.insert(QString::fromLatin1(key), address->toJson());
    };
    auto putList = [&map](const char* key, const QStringList& list) {
        if (!list.isEmpty()) map.insert(QString::fromLatin1(key), Value(list));
    };

    map.insert(QStringLiteral("email"), email);
    // Worked out from email on each call and not read by fromJson, so changing email is enough to
    // change both.
    map.insert(QStringLiteral("emailNormalised"), fields::normaliseEmail(email));
    putText("displayName", displayName);
    putText("photoUrl", photoUrl);
    putText("phoneNumber", phoneNumber);
    putText("whatsappNumber", whatsappNumber);
    putAddress("homeAddress", homeAddress);
    putAddress("workAddress", workAddress);
    if (!messagingHandles.empty())
        map.insert(QStringLiteral("messagingHandles"), handleList(messagingHandles));
    if (!socialHandles.empty()) map.insert(QStringLiteral("socialHandles"), handleList(socialHandles));
    putInteger("birthdayDay", birthdayDay);
    putInteger("birthdayMonth", birthdayMonth);
    putInteger("birthYear", birthYear);
    putText("company", company);
    putText("jobTitle", jobTitle);
    putText("department", department);
    putText("website", website);
    putText("timeZone", timeZone);
    if (preferredContactMethod) {
        map.insert(QStringLiteral("preferredContactMethod"),
                   preferredContactMethodName(*preferredContactMethod));
    }
    map.insert(QStringLiteral("doNotContact"), doNotContact.toJson());
    map.insert(QStringLiteral("visibility"), visibility.toJson());
    map.insert(QStringLiteral("profileSharing"), profileSharingName(profileSharing));
    putList("sharingExclusions", sharingExclusions);
    if (consent) map.insert(QStringLiteral("consent"), consent->toJson());
    if (retention) map.insert(QStringLiteral("retention"), retention->toJson());
    map.insert(QStringLiteral("defaultCurrency"), defaultCurrency);
    putList("enabledCurrencies", enabledCurrencies);
    if (!customCurrencies.empty()) {
        ValueList list(customCurrencies.begin(), customCurrencies.end());
        map.insert(QStringLiteral("customCurrencies"), std::move(list));
    }
    if (!splitDefaults.isEmpty()) {
        ValueMap defaults;
        for (auto it = splitDefaults.cbegin(); it != splitDefaults.cend(); ++it)
            defaults.insert(it.key(), it.value());
        map.insert(QStringLiteral("splitDefaults"), std::move(defaults));
    }
    // Written even when empty, which putList would not do, because fromJson tells an empty order
    // from an absent one.
    if (dashboardOrder) map.insert(QStringLiteral("dashboardOrder"), Value(*dashboardOrder));
    putList("dashboardHidden", dashboardHidden);
    map.insert(QStringLiteral("isPending"), isPending);
    putText("householdId", householdId);
    putList("invitedToGroups", invitedToGroups);
    putTime("createdAt", createdAt);
    putTime("updatedAt", updatedAt);
    putNumber("nwAssets", nwAssets);
    putNumber("nwDebts", nwDebts);
    putNumber("nwPotential", nwPotential);
    putTime("nwUpdatedAt", nwUpdatedAt);
    putTime("inviteSentAt", inviteSentAt);
    return map;
}

// The blank test is needed although fromJson trims the name, since fromAuthUser copies it as it
// comes. A name that passes is returned with its outer spaces.
QString User::shownName() const {
    if (displayName && !displayName->trimmed().isEmpty()) return *displayName;
    return email;
}

QHash<QString, QString> User::distinctNames(const std::vector<User>& users) {
    QHash<QString, QString> names;
    QHash<QString, std::vector<const User*>> byName;
    for (const User& user : users) {
        // A repeated id counts once, with its first record; otherwise a user listed twice would be
        // taken for two namesakes.
        if (names.contains(user.id)) continue;
        names.insert(user.id, user.shownName());
        // "Bob" and " bob " share the key "bob". The pointers lead into users, which must not
        // change during the call.
        byName[user.shownName().trimmed().toCaseFolded()].push_back(&user);
    }
    for (auto it = byName.begin(); it != byName.end(); ++it) {
        std::vector<const User*>& same = it.value();
        if (same.size() < 2 || it.key().isEmpty()) continue;
        std::vector<const User*> unaddressed;
        for (const User* user : same) {
            const QString address = user->email.trimmed();
            // A name that is the address itself gains nothing from repeating it.
            if (!address.isEmpty() &&
                address.compare(user->shownName().trimmed(), Qt::CaseInsensitive) != 0) {
                names[user->id] = user->shownName() + QStringLiteral(" (") + address + QLatin1Char(')');
            } else {
                unaddressed.push_back(user);
            }
        }
        if (unaddressed.size() == 1) {
            // The only one without an address already stands apart from the addressed; a guest says so.
            const User* alone = unaddressed.front();
            if (alone->isPending) names[alone->id] = alone->shownName() + QStringLiteral(" (guest)");
            continue;
        }
        // Sorting by id makes the numbers independent of the order of users: ids "a" and "b" get 1
        // and 2 whichever is listed first. The numbers still depend on which namesakes are in the
        // list. With nobody left here, nothing happens.
        std::sort(unaddressed.begin(), unaddressed.end(),
                  [](const User* a, const User* b) { return a->id < b->id; });
        for (std::size_t i = 0; i < unaddressed.size(); ++i)
            names[unaddressed[i]->id] = unaddressed[i]->shownName() + QStringLiteral(" \u00B7 %1").arg(i + 1);
    }
    return names;
}

QString User::shortened(const QString& name, int maxCharacters) {
    // Lengths count UTF-16 units, not visible characters. A limit below 2 has no room for a
    // character and the ellipsis, so the name is returned whole.
    if (name.size() <= maxCharacters || maxCharacters < 2) return name;
    // Cut between whole characters as the reader sees them: never inside a flag or an accented letter.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    // One place is kept for the ellipsis: 41 plain letters with a limit of 40 are cut at 39 and
    // come out 40 long. If that position falls inside a visible character, the cut moves back to
    // its start and the result is shorter.
    characters.setPosition(maxCharacters - 1);
    const qsizetype cut = characters.isAtBoundary() ? characters.position() : characters.toPreviousBoundary();
    // The lower limit of 0 covers the -1 the finder gives when it has no earlier boundary.
    return name.left(std::max<qsizetype>(0, cut)) + QStringLiteral("\u2026");
}

// Fields not set here keep their defaults, such as "GBP" and public sharing. email is not optional
// in User, so a missing address becomes an empty string.
User User::fromAuthUser(const AuthUser& authUser) {
    User user;
    user.id = authUser.uid;
    user.email = authUser.email.value_or(QString());
    user.displayName = authUser.displayName;
    user.photoUrl = authUser.photoUrl;
    return user;
}

}  // namespace quorvel
