#pragma once

#include "shared/auth/auth_service.h"
#include "shared/models/currency.h"
#include "shared/models/user.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// Group-type name to split-mode name, in the order of the group types.
using SplitDefaults = std::vector<std::pair<QString, QString>>;

// The only reader and writer of user documents ("users"/{id}): the signed-in user's profile and preferences,
// look-ups of other users, pending (guest) users and their merge into real accounts. Every operation uses the
// user signed in at call time. Synchronous; run it off the UI thread.
//
// Look-ups and preference reads never throw: they log and give their default. initUserProfile,
// updateUserFields, createGuestUser and purgeUserAccount pass errors on.
class UserRepository {
  public:
    static constexpr int kSearchLimit = 20;
    static constexpr std::chrono::milliseconds kSignInWait{5000};

    UserRepository(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                   std::shared_ptr<Clock> clock = Clock::system());

    // Local (device) preferences live in this INI file instead of the application's default settings.
    void setLocalPreferencesFile(const QString& path) { preferencesFile_ = path; }
    // How long saveWelcomeSeen waits for a signed-in user when nobody is signed in yet.
    void setSignInWait(std::chrono::milliseconds wait) { signInWait_ = wait; }

    // Profile and look-up.
    void initUserProfile(const QString& email) const;
    std::optional<User> getCurrentUser() const;
    std::optional<User> getUserById(const QString& id) const;
    // In the order of `ids`; one whose document cannot be read (offline, no copy) gets placeholderUser(id),
    // one without a document is left out.
    std::vector<User> getUsersByIds(const QStringList& ids) const;
    static User placeholderUser(const QString& id);
    // Users whose normalised e-mail starts with the trimmed, lower-cased text; needs at least two characters.
    std::vector<User> searchUsers(const QString& text) const;
    // Merges the fields and "updatedAt" into the signed-in user's document; nothing when signed out.
    void updateUserFields(const ValueMap& fields) const;
    // A pending user invited to groupId; returns its new id.
    QString createGuestUser(const QString& email, const QString& groupId, const QString& displayName) const;
    // The same pending user and its id added to the group's "members", in one batch: both or neither. A
    // server accepts a guest only together with its addition to a group of the caller. Returns the new id.
    QString createGuestInGroup(const QString& email, const QString& groupId,
                               const QString& displayName) const;
    // Merges every pending user with the signed-in user's e-mail address into the signed-in account. Where
    // the accounts live on a server, the server does the merge (AuthService::claimPendingAccounts).
    void linkPendingAccounts(const QString& email) const;
    void purgeUserAccount() const;
    AuthUser signInWithGoogle() const;

    // Preferences of the signed-in user.
    QString getDefaultCurrency() const;
    // The default currency a user document holds, "GBP" when it holds none.
    static QString defaultCurrencyOf(const ValueMap& data);
    void saveDefaultCurrency(const QString& code) const;
    // The stored list when it holds any code, else the codes of the built-in currencies.
    QStringList getEnabledCurrencies() const;
    QStringList getExplicitlyEnabledCurrencies() const;
    std::vector<Currency> getCustomCurrencies() const;
    SplitDefaults getSplitDefaults() const;
    static const SplitDefaults& defaultSplitModes();
    std::pair<QString, QString> getConverterCodes() const;
    void saveConverterCodes(const QString& from, const QString& to) const;
    QMap<QString, double> getManualRates() const;
    void saveManualRate(const QString& key, double rate) const;
    bool getWelcomeSeen() const;
    void saveWelcomeSeen() const;

  private:
    std::optional<QString> uid() const;
    // The signed-in user's document data; none when signed out, missing or unreadable (logged under
    // operation).
    std::optional<ValueMap> ownData(const char* operation) const;
    void saveFields(const char* operation, const ValueMap& fields) const;
    std::optional<QString> waitForSignedInUid() const;
    bool localFlag(const QString& key) const;
    void setLocalFlag(const QString& key) const;

    static ValueMap guestFields(const QString& email, const QString& groupId, const QString& displayName);
    // The display name of a pending user carrying this address; empty when none has one.
    QString pendingNameFor(const QString& uid, const QString& email) const;
    void linkPendingUser(const QString& uid, const QString& pendingId, const ValueMap& pending) const;
    void addReciprocalContacts(const QString& uid, const QString& pendingId) const;

    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<Clock> clock_;
    QString preferencesFile_;
    std::chrono::milliseconds signInWait_ = kSignInWait;
};

}  // namespace quorvel
