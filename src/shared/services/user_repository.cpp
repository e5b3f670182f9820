/*
 * Reads and writes user documents, guests, contacts and per-user preferences, using the account
 * that auth_ reports as signed in. Most preference getters go through ownData and fall back to
 * built-in defaults, while their savers go through saveFields, which logs a failure and carries
 * on. Guests are created as pending user documents; linkPendingAccounts later finds them by email
 * and moves their groups, splits and contacts to the real account before deleting them. The
 * welcome flag is kept both on the device and in the user document, so it can be answered without
 * a database read.
 */
#include "shared/services/user_repository.h"

#include "shared/models/field_readers.h"
#include "shared/models/group.h"
#include "shared/models/pending_guest_merge.h"

#include <QDebug>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <map>
#include <mutex>
#include <set>

namespace quorvel {

namespace {

const QString kUsers = QStringLiteral("users");
// Serves both as the key of the device setting and as the field name in the user document, so
// changing it makes flags stored earlier unreadable in both places.
const QString kWelcomeSeen = QStringLiteral("welcomeSeen_groups");

void logFailure(const QString& where, const std::exception& error) {
    qDebug().noquote() << where + QStringLiteral(": ") + QString::fromUtf8(error.what());
}

QString userPath(const QString& id) { return kUsers + QLatin1Char('/') + id; }
QString contactsPath(const QString& uid) { return userPath(uid) + QStringLiteral("/contacts"); }

// The string list under key, else under legacyKey; a key that holds no list counts as absent.
QStringList listWithLegacy(const ValueMap& data, const QString& key, const QString& legacyKey) {
    // An empty list under the current key still wins, so a list the user has cleared is not
    // brought back from the legacy field.
    if (data.value(key).isList()) return data.value(key).toStringList();
    return data.value(legacyKey).toStringList();
}

// Returns a reference rather than a copy, so data has to outlive the use of the result.
const ValueMap& mapWithLegacy(const ValueMap& data, const QString& key, const QString& legacyKey) {
    if (data.value(key).isMap()) return data.value(key).toMap();
    return data.value(legacyKey).toMap();
}

// A display name stored under "displayName", else "full_name"; empty when neither holds text.
QString storedDisplayName(const ValueMap& data) {
    QString name = fields::string(data, QStringLiteral("displayName"));
    if (name.isEmpty()) name = fields::string(data, QStringLiteral("full_name"));
    return name;
}

ValueMap contactFor(const User& user) {
    ValueMap contact;
    contact.insert(QStringLiteral("linkedUid"), user.id);
    QString name = user.displayName.value_or(QString());
    // A blank name is replaced by the email, and by the id when there is no email either, so the
    // contact has something to show. The trimming serves the test only; a name with text in it is
    // stored as it is.
    if (name.trimmed().isEmpty()) name = user.email.isEmpty() ? user.id : user.email;
    contact.insert(QStringLiteral("displayName"), name);
    if (!user.email.isEmpty()) {
        contact.insert(QStringLiteral("email"), user.email);
        contact.insert(QStringLiteral("emailNormalised"), fields::normaliseEmail(user.email));
    }
    if (user.photoUrl && !user.photoUrl->isEmpty())
        contact.insert(QStringLiteral("photoUrl"), *user.photoUrl);
    contact.insert(QStringLiteral("contactStatus"), QStringLiteral("accepted"));
    contact.insert(QStringLiteral("messagingHandles"), ValueList{});
    contact.insert(QStringLiteral("socialHandles"), ValueList{});
    contact.insert(QStringLiteral("tags"), ValueList{});
    contact.insert(QStringLiteral("doNotContact"), ValueMap{});
    contact.insert(QStringLiteral("visibility"), ValueMap{});
    contact.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    return contact;
}

// Sets field to uid on every document of the snapshot, in one batch; nothing when there are none.
void repointAll(DocumentDatabase& db, const QuerySnapshot& snapshot, const QString& field,
                const QString& uid) {
    if (snapshot.empty()) return;
    WriteBatch batch = db.batch();
    for (const DocumentSnapshot& doc : snapshot.docs)
        batch.update(db.doc(doc.path()), ValueMap{{field, uid}});
    batch.commit();
}

// Runs of the merge for one account take turns, so that runs started together cannot both add the same
// reciprocal contact.
std::mutex& linkMutexFor(const QString& uid) {
    // guard protects only the map and is held just long enough to find or create the entry.
    // Entries are not removed, and each mutex sits behind its own pointer, so the returned
    // reference stays valid after guard is released. The turns hold within this process only.
    static std::mutex guard;
    static std::map<QString, std::unique_ptr<std::mutex>> perUser;
    std::lock_guard lock(guard);
    auto& slot = perUser[uid];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

}  // namespace

// db and auth are used without a null test and must be set. Only the clock may be null, in which
// case the system clock stands in.
UserRepository::UserRepository(std::shared_ptr<DocumentDatabase> db, std::shared_ptr<AuthService> auth,
                               std::shared_ptr<Clock> clock)
    : db_(std::move(db)), auth_(std::move(auth)), clock_(clock ? std::move(clock) : Clock::system()) {}

std::optional<QString> UserRepository::uid() const {
    std::optional<AuthUser> user = auth_->currentUser();
    if (!user) return std::nullopt;
    return user->uid;
}

// ---- profile and look-up

void UserRepository::initUserProfile(const QString& email) const {
    std::optional<AuthUser> user = auth_->currentUser();
    if (!user) return;
    ValueMap fields;
    fields.insert(QStringLiteral("email"), email.trimmed());
    fields.insert(QStringLiteral("emailNormalised"), fields::normaliseEmail(email));
    // Empty names and photos are left out instead of written, so that signing in with an account
    // that lacks them does not blank what the document already holds.
    if (user->displayName && !user->displayName->isEmpty()) {
        fields.insert(QStringLiteral("displayName"), *user->displayName);
    }
    if (user->photoUrl && !user->photoUrl->isEmpty())
        fields.insert(QStringLiteral("photoUrl"), *user->photoUrl);
    fields.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    db_->doc(userPath(user->uid)).set(fields, true);
}

// An empty result means only that nobody is signed in. When the document is missing or cannot be
// read, the user is built from the sign-in data instead, so callers still get someone with the
// right id.
std::optional<User> UserRepository::getCurrentUser() const {
    std::optional<AuthUser> user = auth_->currentUser();
    if (!user) return std::nullopt;
    try {
        DocumentSnapshot doc = db_->doc(userPath(user->uid)).get();
        if (doc.exists()) return User::fromJson(doc.id(), doc.data(), *clock_);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.getCurrentUser"), error);
    }
    return User::fromAuthUser(*user);
}

// A missing document and a failed read both give an empty result; only the log tells them apart.
std::optional<User> UserRepository::getUserById(const QString& id) const {
    try {
        DocumentSnapshot doc = db_->doc(userPath(id)).get();
        if (!doc.exists()) return std::nullopt;
        return User::fromJson(doc.id(), doc.data(), *clock_);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.getUserById"), error);
        return std::nullopt;
    }
}

User UserRepository::placeholderUser(const QString& id) {
    User user;
    user.id = id;
    // Six characters of the id are enough to tell members apart on screen: the id k3Xq9TzLm
    // becomes "Member k3Xq9T".
    user.displayName = QStringLiteral("Member ") + id.left(6);
    return user;
}

// Users come back in the order of ids, but an id without a document is left out unless it is the
// signed-in user. The result can therefore be shorter than ids, and callers must match by id, not
// by position.
std::vector<User> UserRepository::getUsersByIds(const QStringList& ids) const {
    std::vector<User> users;
    if (ids.isEmpty()) return users;
    const std::optional<AuthUser> me = auth_->currentUser();
    for (const QString& id : ids) {
        // The try block sits inside the loop so that one failed read costs only that user his
        // details and the remaining ids are still looked up.
        try {
            DocumentSnapshot doc = db_->doc(userPath(id)).get();
            if (doc.exists()) {
                users.push_back(User::fromJson(doc.id(), doc.data(), *clock_));
            } else if (me && me->uid == id) {
                users.push_back(User::fromAuthUser(*me));
            }
        } catch (const std::exception& error) {
            logFailure(QStringLiteral("UserRepository.getUsersByIds[") + id + QLatin1Char(']'), error);
            // Still offered (a split must not lose him), under a name a person can read out.
            users.push_back(placeholderUser(id));
        }
    }
    return users;
}

std::vector<User> UserRepository::searchUsers(const QString& text) const {
    const QString prefix = fields::normaliseEmail(text);
    // A single character would match far too many addresses, so the search starts at two
    // characters after normalising.
    if (prefix.size() <= 1) return {};
    std::vector<User> users;
    try {
        QuerySnapshot result = db_->collection(kUsers)
                                   .whereStartsWith(QStringLiteral("emailNormalised"), prefix)
                                   .limit(kSearchLimit)
                                   .get();
        for (const DocumentSnapshot& doc : result.docs)
            users.push_back(User::fromJson(doc.id(), doc.data(), *clock_));
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.searchUsers"), error);
        // Users read before the failure are discarded too: the caller gets either the whole result
        // or nothing.
        return {};
    }
    return users;
}

// Does nothing when signed out. Database errors reach the caller from here; saveFields is the
// variant that catches and logs them. The callers pass only the fields they want changed, which is
// why the write is a merge into the existing document.
void UserRepository::updateUserFields(const ValueMap& fields) const {
    std::optional<QString> me = uid();
    if (!me) return;
    ValueMap stamped = fields;
    stamped.insert(QStringLiteral("updatedAt"), Value::serverTimestamp());
    db_->doc(userPath(*me)).set(stamped, true);
}

// Creates the guest document alone and leaves the member list of the group untouched;
// createGuestInGroup does both.
QString UserRepository::createGuestUser(const QString& email, const QString& groupId,
                                        const QString& displayName) const {
    DocumentReference ref = db_->collection(kUsers).doc();
    ref.set(guestFields(email, groupId, displayName));
    return ref.id();
}

QString UserRepository::createGuestInGroup(const QString& email, const QString& groupId,
                                           const QString& displayName) const {
    // The reference has its id before anything is written, which lets the same batch create the
    // guest and name him as a group member.
    DocumentReference ref = db_->collection(kUsers).doc();
    WriteBatch batch = db_->batch();
    batch.set(ref, guestFields(email, groupId, displayName));
    // One batch keeps the two writes together, so a failure cannot leave a guest who belongs to no
    // group. The array union adds the id without rewriting the list, so members added meanwhile by
    // others are kept.
    batch.update(db_->collection(QStringLiteral("groups")).doc(groupId),
                 ValueMap{{Group::kMembers, Value::arrayUnion({Value(ref.id())})}});
    batch.commit();
    return ref.id();
}

ValueMap UserRepository::guestFields(const QString& email, const QString& groupId,
                                     const QString& displayName) {
    ValueMap fields;
    fields.insert(QStringLiteral("displayName"), displayName);
    // Without an email neither email field is written, and such a guest cannot be found by
    // linkPendingAccounts, which searches by address.
    if (!email.trimmed().isEmpty()) {
        fields.insert(QStringLiteral("email"), email.trimmed());
        fields.insert(QStringLiteral("emailNormalised"), fields::normaliseEmail(email));
    }
    // linkPendingAccounts queries this flag together with emailNormalised, so both names must stay
    // the same in the two places.
    fields.insert(QStringLiteral("isPending"), true);
    fields.insert(QStringLiteral("invitedToGroups"), ValueList{Value(groupId)});
    fields.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    return fields;
}

void UserRepository::purgeUserAccount() const {
    if (!auth_->currentUser()) return;
    // Deletion works on the signed-in account, so it has to come before signOut.
    auth_->deleteCurrentUser();
    auth_->signOut();
}

AuthUser UserRepository::signInWithGoogle() const { return auth_->signInWithGoogle(); }

// ---- pending-account linking

void UserRepository::linkPendingAccounts(const QString& email) const {
    const std::optional<AuthUser> me = auth_->currentUser();
    if (!me) return;
    // Only the owner of a verified address may take over the pending users carrying it.
    if (!me->countsAsVerified() ||
        fields::normaliseEmail(me->email.value_or(QString())) != fields::normaliseEmail(email)) {
        qDebug().noquote() << QStringLiteral(
            "linkPendingAccounts: skipped, address not verified for this account");
        return;
    }
    // Held until the method returns, so a second run for the same account starts its reads only
    // after the first has finished merging.
    std::lock_guard turn(linkMutexFor(me->uid));
    // Another user's documents are not ours to rewrite where a server keeps them; it moves the guests itself.
    // The guest's name is read first (the claim deletes the guest), for an account that has none yet.
    const QString guestName = storedDisplayName(db_->doc(userPath(me->uid)).get().data()).isEmpty()
                                  ? pendingNameFor(me->uid, email)
                                  : QString();
    // True means the claim has been carried out elsewhere and the merge below must not run. The
    // name is still written here, and guestName is empty when the account already had one or no
    // guest offered one.
    if (auth_->claimPendingAccounts()) {
        if (!guestName.isEmpty()) updateUserFields(ValueMap{{QStringLiteral("displayName"), guestName}});
        return;
    }

    const QuerySnapshot current =
        db_->collection(kUsers)
            .whereEqualTo(QStringLiteral("emailNormalised"), fields::normaliseEmail(email))
            .whereEqualTo(QStringLiteral("isPending"), true)
            .get();
    const QuerySnapshot legacy = db_->collection(kUsers)
                                     .whereEqualTo(QStringLiteral("email"), email)
                                     .whereEqualTo(QStringLiteral("is_pending"), true)
                                     .get();
    // A guest document may carry both the current and the legacy fields and so turn up in both
    // queries. The set makes sure it is merged once, and the account's own document is passed
    // over.
    std::set<QString> handled;
    for (const QuerySnapshot* result : {&current, &legacy}) {
        for (const DocumentSnapshot& doc : result->docs) {
            if (doc.id() == me->uid || !handled.insert(doc.id()).second) continue;
            linkPendingUser(me->uid, doc.id(), doc.data());
        }
    }
}

QString UserRepository::pendingNameFor(const QString& uid, const QString& email) const {
    const QString key = fields::normaliseEmail(email);
    for (const User& user : searchUsers(key)) {
        // searchUsers matches by prefix, so a longer address that merely begins with this one can
        // be among the results. Comparing the whole normalised address keeps another person's name
        // from being taken.
        if (user.id == uid || !user.isPending || fields::normaliseEmail(user.email) != key) continue;
        if (user.displayName && !user.displayName->trimmed().isEmpty()) return *user.displayName;
    }
    return {};
}

// Moves everything that refers to the guest over to uid. The group commits stand outside the try
// blocks: if one throws, the method ends there and the pending document remains. Splits, contacts
// and shared items are each tried on their own, so a failure in one does not hold up the next.
void UserRepository::linkPendingUser(const QString& uid, const QString& pendingId,
                                     const ValueMap& pending) const {
    // Every group that holds the guest, not only those he was invited to: he may have been added to more.
    const QStringList invited =
        listWithLegacy(pending, QStringLiteral("invitedToGroups"), QStringLiteral("invited_to_groups"));
    for (const QString& groupId : PendingGuestMerge::groupsToMerge(*db_, pendingId, invited)) {
        const std::vector<WriteOperation> writes =
            PendingGuestMerge::groupWrites(*db_, groupId, pendingId, uid);
        // Each group is committed separately, so groups finished before a failure stay merged.
        if (!writes.empty()) db_->commit(writes);
    }

    try {
        repointAll(*db_,
                   db_->collectionGroup(QStringLiteral("splits"))
                       .whereEqualTo(QStringLiteral("userId"), pendingId)
                       .get(),
                   QStringLiteral("userId"), uid);
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("linkPendingAccounts: splits migration skipped (index missing)");
    }

    try {
        repointAll(
            *db_,
            db_->collection(contactsPath(uid)).whereEqualTo(QStringLiteral("linkedUid"), pendingId).get(),
            QStringLiteral("linkedUid"), uid);
    } catch (const std::exception&) {
        // Contacts belong to other clients; the merge does not depend on them.
    }

    addReciprocalContacts(uid, pendingId);

    try {
        repointAll(*db_,
                   db_->collection(QStringLiteral("netWorthItems"))
                       .whereEqualTo(QStringLiteral("coOwnerUid"), pendingId)
                       .get(),
                   QStringLiteral("coOwnerUid"), uid);
    } catch (const std::exception&) {
        // Owned by another client; a later run retries.
    }

    const QString pendingName = storedDisplayName(pending);
    if (!pendingName.isEmpty()) {
        DocumentSnapshot mine = db_->doc(userPath(uid)).get();
        // The guest's name only fills a gap: a name the account already has is not replaced.
        if (storedDisplayName(mine.data()).isEmpty()) {
            updateUserFields(ValueMap{{QStringLiteral("displayName"), pendingName}});
        }
    }

    // Must stay the last step. If a group commit or the name update throws, this line is not
    // reached and linkPendingAccounts can find the guest again.
    db_->doc(userPath(pendingId)).remove();
}

// For each person who had the guest as a contact, adds that person to the contacts of uid, and
// then points the person's own contact at uid.
void UserRepository::addReciprocalContacts(const QString& uid, const QString& pendingId) const {
    try {
        const QuerySnapshot linked = db_->collectionGroup(QStringLiteral("contacts"))
                                         .whereEqualTo(QStringLiteral("linkedUid"), pendingId)
                                         .get();
        QuerySnapshot othersContacts;
        for (const DocumentSnapshot& doc : linked.docs) {
            const QStringList segments = doc.path().split(QLatin1Char('/'));
            // The query covers collections named contacts at any depth. Only paths of the form
            // users/owner/contacts/id have four segments with the owner in second place; others
            // are skipped.
            if (segments.size() != 4 || segments[0] != kUsers || segments[2] != QLatin1String("contacts"))
                continue;
            const QString owner = segments[1];
            // The account's own contacts were already repointed by linkPendingUser, and nobody
            // becomes a contact of himself.
            if (owner == uid) continue;
            // Collected before the checks below, so the owner's contact is repointed even when he
            // is already known to uid or his user document cannot be read.
            othersContacts.docs.push_back(doc);
            // Looks for an existing contact with this owner, so that a repeated run, or an owner
            // with two contacts for the guest, adds him only once. One hit is enough to know.
            const QuerySnapshot known = db_->collection(contactsPath(uid))
                                            .whereEqualTo(QStringLiteral("linkedUid"), owner)
                                            .limit(1)
                                            .get();
            if (!known.empty()) continue;
            std::optional<User> ownerUser = getUserById(owner);
            if (!ownerUser) continue;
            db_->collection(contactsPath(uid)).add(contactFor(*ownerUser));
        }
        // The pending document goes away, so the owners' contacts follow the person to the new account.
        repointAll(*db_, othersContacts, QStringLiteral("linkedUid"), uid);
    } catch (const std::exception&) {
        // Reciprocal contacts are a convenience; a later run adds what is missing.
    }
}

// ---- preferences

std::optional<ValueMap> UserRepository::ownData(const char* operation) const {
    // Signed out, no document and a failed read all give the same empty result, and the getters
    // answer each with their defaults. The operation name is used only for the log line.
    std::optional<QString> me = uid();
    if (!me) return std::nullopt;
    try {
        DocumentSnapshot doc = db_->doc(userPath(*me)).get();
        if (!doc.exists()) return std::nullopt;
        return doc.data();
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.") + QString::fromLatin1(operation), error);
        return std::nullopt;
    }
}

// Failures end here in the log, so a caller cannot tell whether the preference was stored.
void UserRepository::saveFields(const char* operation, const ValueMap& fields) const {
    try {
        updateUserFields(fields);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.") + QString::fromLatin1(operation), error);
    }
}

QString UserRepository::getDefaultCurrency() const {
    std::optional<ValueMap> data = ownData("getDefaultCurrency");
    if (!data) return QStringLiteral("GBP");
    return defaultCurrencyOf(*data);
}

// Works on data that is already loaded, so a caller holding the user document needs no second
// read.
QString UserRepository::defaultCurrencyOf(const ValueMap& data) {
    return fields::optionalString(data, QStringLiteral("defaultCurrency"), QStringLiteral("default_currency"))
        .value_or(QStringLiteral("GBP"));
}

void UserRepository::saveDefaultCurrency(const QString& code) const {
    saveFields("saveDefaultCurrency", ValueMap{{QStringLiteral("defaultCurrency"), code}});
}

// Returns only what the user has chosen, where an empty list means no choice. getEnabledCurrencies
// turns that same case into the full built-in list.
QStringList UserRepository::getExplicitlyEnabledCurrencies() const {
    std::optional<ValueMap> data = ownData("getExplicitlyEnabledCurrencies");
    if (!data) return {};
    return listWithLegacy(*data, QStringLiteral("enabledCurrencies"), QStringLiteral("enabled_currencies"));
}

QStringList UserRepository::getEnabledCurrencies() const {
    std::optional<ValueMap> data = ownData("getEnabledCurrencies");
    QStringList stored;
    if (data)
        stored =
            listWithLegacy(*data, QStringLiteral("enabledCurrencies"), QStringLiteral("enabled_currencies"));
    if (!stored.isEmpty()) return stored;
    QStringList codes;
    for (const Currency& currency : builtInCurrencies()) codes.append(currency.code);
    return codes;
}

std::vector<Currency> UserRepository::getCustomCurrencies() const {
    std::vector<Currency> currencies;
    std::optional<ValueMap> data = ownData("getCustomCurrencies");
    if (!data) return currencies;
    const Value& current = data->value(QStringLiteral("customCurrencies"));
    // A list under the current key wins even when it is empty. Both references point into data,
    // which therefore has to live until the loop is done.
    const Value& stored = current.isList() ? current : data->value(QStringLiteral("custom_currencies"));
    for (const Value& element : stored.toList()) {
        // Elements that are not maps are skipped, so one malformed entry does not cost the user
        // the other currencies.
        if (element.isMap()) currencies.push_back(Currency::fromJson(element.toMap()));
    }
    return currencies;
}

const SplitDefaults& UserRepository::defaultSplitModes() {
    static const SplitDefaults table{
        {QStringLiteral("home"), QStringLiteral("equal")},
        {QStringLiteral("college"), QStringLiteral("equal")},
        {QStringLiteral("trip"), QStringLiteral("equal")},
        {QStringLiteral("meal"), QStringLiteral("equalExceptPayer")},
        {QStringLiteral("couple"), QStringLiteral("equalExceptPayer")},
        {QStringLiteral("other"), QStringLiteral("equal")},
    };
    return table;
}

SplitDefaults UserRepository::getSplitDefaults() const {
    SplitDefaults result = defaultSplitModes();
    std::optional<ValueMap> data = ownData("getSplitDefaults");
    if (!data) return result;
    const ValueMap& stored =
        mapWithLegacy(*data, QStringLiteral("splitDefaults"), QStringLiteral("split_defaults"));
    // Goes through the built-in group types, not the stored ones. With trip stored as "percentage"
    // and an unknown type club, trip changes, club is ignored and the other types keep their
    // defaults. The stored text is not checked against the known split modes.
    for (auto& [groupType, splitMode] : result) {
        const Value& value = stored.value(groupType);
        if (value.isString()) splitMode = value.toString();
    }
    return result;
}

std::pair<QString, QString> UserRepository::getConverterCodes() const {
    std::pair<QString, QString> codes{QStringLiteral("GBP"), QStringLiteral("USD")};
    std::optional<ValueMap> data = ownData("getConverterCodes");
    if (!data) return codes;
    // Each code falls back on its own: with only the target code stored, the source stays GBP.
    codes.first = fields::string(*data, QStringLiteral("converterFromCode"), codes.first);
    codes.second = fields::string(*data, QStringLiteral("converterToCode"), codes.second);
    return codes;
}

void UserRepository::saveConverterCodes(const QString& from, const QString& to) const {
    saveFields("saveConverterCodes", ValueMap{{QStringLiteral("converterFromCode"), from},
                                              {QStringLiteral("converterToCode"), to}});
}

QMap<QString, double> UserRepository::getManualRates() const {
    QMap<QString, double> rates;
    std::optional<ValueMap> data = ownData("getManualRates");
    if (!data) return rates;
    for (const auto& [pair, rate] : data->value(QStringLiteral("converterManualRates")).toMap()) {
        // Entries that are not numbers are left out, so a damaged rate reads as no manual rate
        // instead of as zero.
        if (rate.isNumber()) rates.insert(pair, rate.toDouble());
    }
    return rates;
}

// All rates share one map field, so the saved ones are read first, the rate under key is added or
// replaced, and the complete map is written back.
void UserRepository::saveManualRate(const QString& key, double rate) const {
    QMap<QString, double> rates = getManualRates();
    rates.insert(key, rate);
    ValueMap stored;
    for (auto it = rates.cbegin(); it != rates.cend(); ++it) stored.insert(it.key(), it.value());
    saveFields("saveManualRate", ValueMap{{QStringLiteral("converterManualRates"), std::move(stored)}});
}

// ---- welcome flag

bool UserRepository::localFlag(const QString& key) const {
    if (preferencesFile_.isEmpty()) return QSettings().value(key, false).toBool();
    return QSettings(preferencesFile_, QSettings::IniFormat).value(key, false).toBool();
}

void UserRepository::setLocalFlag(const QString& key) const {
    if (preferencesFile_.isEmpty()) {
        QSettings().setValue(key, true);
        return;
    }
    QSettings settings(preferencesFile_, QSettings::IniFormat);
    settings.setValue(key, true);
    settings.sync();
}

// Asks the cheapest source first: the device flag, then the device flag of this user, then the
// user document. The first one holds for whoever uses the device, so it answers even when nobody
// is signed in.
bool UserRepository::getWelcomeSeen() const {
    if (localFlag(kWelcomeSeen)) return true;
    std::optional<QString> me = uid();
    if (!me) return false;
    const QString perUser = kWelcomeSeen + QLatin1Char('_') + *me;
    if (localFlag(perUser)) return true;
    try {
        DocumentSnapshot doc = db_->doc(userPath(*me)).get();
        const bool seen = doc.data().value(kWelcomeSeen).toBool(false);
        if (seen) {
            // Only a positive answer is stored on the device. After a false one the next call asks
            // the database again, which lets it notice a flag set on another device.
            setLocalFlag(kWelcomeSeen);
            setLocalFlag(perUser);
        }
        return seen;
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.getWelcomeSeen"), error);
        return false;
    }
}

// Waits in a nested event loop for at most signInWait_ and returns an empty result when nobody
// signs in by then. Other events of this thread are handled meanwhile, so callers must expect
// other code to run before this returns.
std::optional<QString> UserRepository::waitForSignedInUid() const {
    std::optional<QString> signedIn;
    QEventLoop loop;
    QObject context;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    try {
        ListenerRegistration registration =
            auth_->authStateChanges(&context, [&signedIn, &loop](const std::optional<AuthUser>& user) {
                // Reports without a user are ignored, since sign-in may still be under way, and
                // after the first user later ones do not change the result.
                if (!user || signedIn) return;
                signedIn = user->uid;
                loop.quit();
            });
        // The callback may already have run during registration. Its quit would then have come
        // before exec and had no effect, so entering the loop would wait for the whole timeout.
        if (!signedIn) {
            timeout.start(signInWait_);
            loop.exec();
        }
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.saveWelcomeSeen"), error);
    }
    return signedIn;
}

void UserRepository::saveWelcomeSeen() const {
    // Set before any waiting or network access, so that getWelcomeSeen answers true on this device
    // at once, even if no sign-in follows or the database write fails.
    setLocalFlag(kWelcomeSeen);
    std::optional<QString> me = uid();
    if (!me) me = waitForSignedInUid();
    if (!me) return;
    setLocalFlag(kWelcomeSeen + QLatin1Char('_') + *me);
    try {
        db_->doc(userPath(*me)).set(ValueMap{{kWelcomeSeen, true}}, true);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("UserRepository.saveWelcomeSeen"), error);
    }
}

}  // namespace quorvel
