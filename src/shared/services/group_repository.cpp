/*
 * Turns group operations into field updates on the documents of one collection, and reads or
 * listens to those documents. Most changes go through update() and touch only the fields they
 * name, with array unions and removals for membership, so no list has to be read first. Work that
 * spans several documents uses write batches: reordering, adding a pending guest, and the purge,
 * which deletes page by page and takes the group document last. Write errors travel to the caller,
 * while some of the reads catch their own.
 */
#include "shared/services/group_repository.h"

#include <QDebug>

namespace quorvel {

namespace {

const QString kUsers = QStringLiteral("users");

Value one(const QString& id) { return ValueList{Value(id)}; }

// A member id becomes part of a field path ("memberRates." + id); a dot or an empty id would address another
// field, so such ids are refused.
void requireMapKey(const QString& userId) {
    // For the id "a.b" the path would be memberRates.a.b, the key "b" inside the entry of "a".
    // Callers run this check before their write, so a refused id changes nothing.
    if (userId.isEmpty() || userId.contains(QLatin1Char('.'))) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("Invalid member id \"%1\"").arg(userId));
    }
}

// Both keys are in the result either way, so a caller that passes no start date takes the stored
// one away rather than leaving it. With only an end date given, the map holds a delete marker for
// the start and the date for the end.
ValueMap dateFields(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end) {
    return {{Group::kTripStartDate, start ? Value(*start) : Value::deleteField()},
            {Group::kTripEndDate, end ? Value(*end) : Value::deleteField()}};
}

Value ratesValue(const QMap<QString, double>& rates) {
    ValueMap map;
    for (auto it = rates.begin(); it != rates.end(); ++it) map.insert(it.key(), it.value());
    return map;
}

Value categoriesValue(const std::optional<QStringList>& categoryIds) {
    const bool none = !categoryIds || categoryIds->isEmpty();
    return none ? Value::deleteField() : Value(*categoryIds);
}

}  // namespace

GroupRepository::GroupRepository(std::shared_ptr<DocumentDatabase> database,
                                 std::shared_ptr<AuthService> auth)
    : database_(std::move(database)), auth_(std::move(auth)) {}

DocumentReference GroupRepository::group(const QString& groupId) const {
    return database_->collection(kCollection).doc(groupId);
}

QString GroupRepository::currentUid() const {
    std::optional<AuthUser> user = auth_->currentUser();
    if (!user) throw AuthError(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
    return user->uid;
}

void GroupRepository::update(const QString& groupId, const ValueMap& fields) {
    group(groupId).update(fields);
}

QString GroupRepository::createGroup(const QString& currency, const QString& name, GroupType type) {
    // Resolved before any reference is made, so a signed-out caller gets the exception and nothing
    // is written.
    const QString uid = currentUid();
    DocumentReference ref = database_->collection(kCollection).doc();
    ref.set(ValueMap{
        {Group::kName, name},
        {Group::kType, GroupTypeX::name(type)},
        {Group::kCreatedBy, uid},
        {Group::kMembers, one(uid)},
        {Group::kAdmins, one(uid)},
        {Group::kDefaultRoundingPolicy, QStringLiteral("payer")},
        {Group::kCurrencies, one(currency)},
        {Group::kCreatedAt, Value::serverTimestamp()},
    });
    return ref.id();
}

std::optional<DocumentSnapshot> GroupRepository::getGroup(const QString& groupId) {
    try {
        return group(groupId).get();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error getting group: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

ListenerRegistration GroupRepository::streamGroup(const QString& groupId, QObject* context,
                                                  DocumentListener onChange, ListenErrorHandler onError) {
    return group(groupId).listen(context, std::move(onChange), std::move(onError));
}

ListenerRegistration GroupRepository::streamMyGroups(QObject* context, QueryListener onChange,
                                                     ListenErrorHandler onError) {
    // The user id is fixed when the query is built: after a change of user this listener still
    // follows the former one, and a new call is needed.
    return database_->collection(kCollection)
        .whereArrayContains(Group::kMembers, currentUid())
        .listen(context, std::move(onChange), std::move(onError));
}

void GroupRepository::updateGroup(const QString& groupId, const QString& name, GroupType type) {
    update(groupId, {{Group::kName, name}, {Group::kType, GroupTypeX::name(type)}});
}

void GroupRepository::updateGroupCurrencies(const QString& groupId, const QStringList& codes) {
    update(groupId, {{Group::kCurrencies, Value(codes)}});
}

void GroupRepository::updateGroupDates(const QString& groupId, const std::optional<QDateTime>& start,
                                       const std::optional<QDateTime>& end) {
    update(groupId, dateFields(start, end));
}

void GroupRepository::updateGroupExchangeRates(const QString& groupId, const QMap<QString, double>& rates) {
    // The map goes in as one value, so pass the full set of rates, not just the changed ones. An
    // empty map is stored as an empty map; it does not remove the field, unlike an empty category
    // list.
    update(groupId, {{Group::kDefaultExchangeRates, ratesValue(rates)}});
}

void GroupRepository::updateGroupCategories(const QString& groupId,
                                            const std::optional<QStringList>& categoryIds) {
    update(groupId, {{Group::kEnabledCategories, categoriesValue(categoryIds)}});
}

void GroupRepository::updateBalanceDisplay(const QString& groupId, const QString& value) {
    update(groupId, {{Group::kBalanceDisplay, value}});
}

void GroupRepository::updateGroupSettings(const QString& groupId, const GroupSettings& settings) {
    ValueMap fields{{Group::kName, settings.name},
                    {Group::kType, GroupTypeX::name(settings.type)},
                    {Group::kCurrencies, Value(settings.currencies)}};
    for (auto& [key, value] : dateFields(settings.dates.start, settings.dates.end)) fields.insert(key, value);
    if (settings.exchangeRates)
        fields.insert(Group::kDefaultExchangeRates, ratesValue(*settings.exchangeRates));
    // Absent categories already mean removal, so a separate flag has to say whether to touch the
    // field at all. With the flag false the stored list stays; with it true and no list the field
    // is removed.
    if (settings.writeCategories)
        fields.insert(Group::kEnabledCategories, categoriesValue(settings.categories));
    if (settings.balanceDisplay) fields.insert(Group::kBalanceDisplay, *settings.balanceDisplay);
    update(groupId, fields);
}

void GroupRepository::archiveGroup(const QString& groupId) {
    update(groupId, {{Group::kArchived, true}, {Group::kArchivedAt, Value::serverTimestamp()}});
}

void GroupRepository::unarchiveGroup(const QString& groupId) {
    // Removes both fields instead of storing false, which returns the document to the shape
    // createGroup gives it, where neither exists.
    update(groupId, {{Group::kArchived, Value::deleteField()}, {Group::kArchivedAt, Value::deleteField()}});
}

void GroupRepository::deleteGroup(const QString& groupId) {
    update(groupId, {{Group::kDeleted, true}, {Group::kDeletedAt, Value::serverTimestamp()}});
}

void GroupRepository::restoreGroup(const QString& groupId) {
    update(groupId, {{Group::kDeleted, Value::deleteField()}, {Group::kDeletedAt, Value::deleteField()}});
}

void GroupRepository::permanentlyDeleteGroup(const QString& groupId) {
    const DocumentReference groupDoc = group(groupId);
    // Children before their parents and the group document last, so that whatever an interrupted purge leaves
    // is still reachable from the soft-deleted group, where the next purge finds it.
    static const QStringList kSubtree{QStringLiteral("splits"), QStringLiteral("items"),
                                      QStringLiteral("expenses"), QStringLiteral("payments"),
                                      QStringLiteral("activity")};
    for (const QString& collectionId : kSubtree) {
        // A collection-group query reaches collections of that name anywhere in the database;
        // withinDocument confines this one to the group being purged. Without it other groups'
        // expenses or payments would be deleted too.
        const Query below =
            database_->collectionGroup(collectionId).withinDocument(groupDoc.path()).limit(kMaxBatchWrites);
        QString lastFirst;
        while (true) {
            // The same query runs again for each page, without a cursor, because the documents of
            // the previous page are gone by then. With 1200 splits the pages hold 500, 500 and
            // 200, and the short third page ends the loop; with exactly 1000 a third, empty read
            // ends it.
            const QuerySnapshot page = below.get();
            if (page.empty()) break;
            // A page that does not shrink means the deletes are not taking; stop rather than loop.
            if (page.docs.front().path() == lastFirst) {
                throw StoreError(QStringLiteral("aborted"),
                                 QStringLiteral("The group's documents could not be removed."));
            }
            lastFirst = page.docs.front().path();
            WriteBatch batch = database_->batch();
            for (const DocumentSnapshot& doc : page.docs) batch.remove(database_->doc(doc.path()));
            batch.commit();
            if (static_cast<int>(page.size()) < kMaxBatchWrites) break;
        }
    }
    // Reached only after each collection came back empty or short; an exception above skips it and
    // keeps the group document for another attempt.
    groupDoc.remove();
}

void GroupRepository::reorderGroups(const QStringList& groupIds) {
    WriteBatch batch = database_->batch();
    for (int i = 0; i < groupIds.size(); ++i) batch.update(group(groupIds[i]), {{Group::kSortOrder, i}});
    batch.commit();
}

void GroupRepository::addMember(const QString& groupId, const QString& userId) {
    // A union leaves the list as it is when the id is already there, so a repeated call adds no
    // duplicate.
    const ValueMap added{{Group::kMembers, Value::arrayUnion({userId})}};
    std::optional<DocumentSnapshot> person;
    try {
        person = database_->collection(kUsers).doc(userId).get();
    } catch (const std::exception& error) {
        // Without his document (offline) he is still added; a merge finds him by the group's members.
        qDebug().noquote() << QStringLiteral("GroupRepository.addMember: ") + QString::fromUtf8(error.what());
    }
    // False also when the read failed or no user document exists, so those cases take the plain
    // update below. Either spelling of the flag is enough.
    const bool pending = person && person->exists() &&
                         (person->data().value(QStringLiteral("isPending")).toBool() ||
                          person->data().value(QStringLiteral("is_pending")).toBool());
    if (!pending) {
        update(groupId, added);
        return;
    }
    // A guest records the groups he is in, together with his addition.
    WriteBatch batch = database_->batch();
    batch.update(group(groupId), added);
    batch.update(database_->collection(kUsers).doc(userId),
                 {{QStringLiteral("invitedToGroups"), Value::arrayUnion({groupId})}});
    batch.commit();
}

void GroupRepository::removeMember(const QString& groupId, const QString& userId) {
    // The id may stand in either list, so both are cleared at once. The admins list is not touched
    // here; GroupRoles counts an admin as active only while he is also a member.
    update(groupId, {{Group::kMembers, Value::arrayRemove({userId})},
                     {Group::kArchivedMembers, Value::arrayRemove({userId})}});
}

void GroupRepository::archiveMember(const QString& groupId, const QString& userId) {
    // Both lists change in one update, so a failed write does not leave the id in both lists or in
    // neither.
    update(groupId, {{Group::kMembers, Value::arrayRemove({userId})},
                     {Group::kArchivedMembers, Value::arrayUnion({userId})}});
}

void GroupRepository::unarchiveMember(const QString& groupId, const QString& userId) {
    update(groupId, {{Group::kArchivedMembers, Value::arrayRemove({userId})},
                     {Group::kMembers, Value::arrayUnion({userId})}});
}

void GroupRepository::addAdmin(const QString& groupId, const QString& userId) {
    update(groupId, {{Group::kAdmins, Value::arrayUnion({userId})}});
}

void GroupRepository::removeAdmin(const QString& groupId, const QString& userId) {
    update(groupId, {{Group::kAdmins, Value::arrayRemove({userId})}});
}

void GroupRepository::setMemberRate(const QString& groupId, const QString& userId, const MemberRate& rate) {
    requireMapKey(userId);
    // The dotted path reaches a single entry of the map, so the other members' rates stay as
    // stored.
    update(groupId, {{Group::kMemberRates + QLatin1Char('.') + userId, rate.toMap()}});
}

void GroupRepository::clearMemberRate(const QString& groupId, const QString& userId) {
    requireMapKey(userId);
    update(groupId, {{Group::kMemberRates + QLatin1Char('.') + userId, Value::deleteField()}});
}

void GroupRepository::setSplitExclusion(const QString& groupId, const QString& userId, bool excluded) {
    update(groupId, {{Group::kSplitExcludedMembers,
                      excluded ? Value::arrayUnion({userId}) : Value::arrayRemove({userId})}});
}

int GroupRepository::cleanupPhantomMembers(const QString& groupId) {
    const DocumentSnapshot snapshot = group(groupId).get();
    if (!snapshot.exists()) return 0;
    QStringList ids = snapshot.data().value(Group::kMembers).toStringList();
    for (const QString& id : snapshot.data().value(Group::kArchivedMembers).toStringList()) {
        if (!ids.contains(id)) ids.append(id);
    }
    // The loop above keeps archived ids from repeating, but members may itself hold an id twice.
    // For members a, b, b and archived b, c this leaves a, b, c, so each user is read and counted
    // once.
    ids.removeDuplicates();

    ValueList phantoms;
    for (const QString& id : ids) {
        try {
            if (!database_->collection(kUsers).doc(id).get().exists()) phantoms.emplace_back(id);
        } catch (const std::exception&) {
            // A user that cannot be read is not proof of a phantom; leave the id alone.
        }
    }
    if (phantoms.empty()) return 0;
    // Removing by id, rather than writing back filtered lists, keeps members who were added while
    // the user documents were being read.
    update(groupId, {{Group::kMembers, Value::arrayRemove(phantoms)},
                     {Group::kArchivedMembers, Value::arrayRemove(phantoms)}});
    return static_cast<int>(phantoms.size());
}

}  // namespace quorvel
