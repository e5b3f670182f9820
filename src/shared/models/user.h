#pragma once

#include "shared/models/auth_user.h"
#include "shared/models/personal_data/consent_record.h"
#include "shared/models/personal_data/contact_field_visibility.h"
#include "shared/models/personal_data/do_not_contact_flags.h"
#include "shared/models/personal_data/messaging_handle.h"
#include "shared/models/personal_data/postal_address.h"
#include "shared/models/personal_data/preferred_contact_method.h"
#include "shared/models/personal_data/profile_sharing.h"
#include "shared/models/personal_data/retention_policy.h"
#include "shared/models/personal_data/social_handle.h"
#include "shared/platform/clock.h"
#include "shared/store/value.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// A registered or pending person ("users"/{id}). Several fields also accept an older snake-case key, read
// when the current key is absent or holds another type.
struct User {
    QString id;
    QString email;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    std::optional<QString> phoneNumber;
    std::optional<QString> whatsappNumber;
    std::optional<PostalAddress> homeAddress;
    std::optional<PostalAddress> workAddress;
    std::vector<MessagingHandle> messagingHandles;
    std::vector<SocialHandle> socialHandles;
    std::optional<qint64> birthdayDay;
    std::optional<qint64> birthdayMonth;
    std::optional<qint64> birthYear;
    std::optional<QString> company;
    std::optional<QString> jobTitle;
    std::optional<QString> department;
    std::optional<QString> website;
    std::optional<QString> timeZone;
    std::optional<PreferredContactMethod> preferredContactMethod;
    DoNotContactFlags doNotContact;
    ContactFieldVisibility visibility;
    ProfileSharing profileSharing = ProfileSharing::public_;
    QStringList sharingExclusions;
    std::optional<ConsentRecord> consent;
    std::optional<RetentionPolicy> retention;
    QString defaultCurrency = QStringLiteral("GBP");
    QStringList enabledCurrencies;
    // Currency maps as stored ("code", "name", "symbol", ...); read them with the currency catalogue.
    std::vector<ValueMap> customCurrencies;
    QMap<QString, QString> splitDefaults;  // group-type name to split-mode name
    std::optional<QStringList> dashboardOrder;
    QStringList dashboardHidden;
    bool isPending = false;
    std::optional<QString> householdId;
    QStringList invitedToGroups;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<double> nwAssets;
    std::optional<double> nwDebts;
    std::optional<double> nwPotential;
    std::optional<QDateTime> nwUpdatedAt;
    std::optional<QDateTime> inviteSentAt;

    static User fromJson(const QString& id, const ValueMap& data, const Clock& clock = *Clock::system());
    // The complete stored form. The program itself writes only partial updates of user documents.
    ValueMap toJson() const;
    // The profile known from the authentication account alone, for a user whose document is missing.
    static User fromAuthUser(const AuthUser& authUser);

    // The name the program shows for this user everywhere: the display name, else the e-mail address
    // (empty only when the record has neither).
    QString shownName() const;
    // The names to show for people listed or chosen together, so that no two read alike: each one's shown
    // name, except that people sharing a name (ignoring case) get their address after it, "Bob
    // (bob@x.org)", and those of them without one are told apart as "Bob (guest)" for a lone guest, else
    // numbered "Bob · 1", "Bob · 2" in the order of their ids, which never change. By id.
    static QHash<QString, QString> distinctNames(const std::vector<User>& users);
    // A name cut to at most maxCharacters, ending in "…" when cut, for places that wrap text rather than
    // elide it (an address has no spaces to wrap at).
    static QString shortened(const QString& name, int maxCharacters = 40);

    bool operator==(const User&) const = default;
};

}  // namespace quorvel
