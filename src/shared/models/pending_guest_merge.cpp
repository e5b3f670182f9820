/*
 * Plans the writes that replace a guest's id by an account's id in one group, without carrying
 * them out. groupsToMerge gives the groups to go through; for each, groupWrites reads the group
 * document, adds the membership updates if the guest is still listed, and then adds updates for
 * expenses, splits and payments. The repoint helpers work on copies and return new values, and
 * fields that do not name the guest are mostly left out of the updates. The lookups search for the
 * guest's id, so once the writes have been applied a second run finds nothing more under it.
 */
#include "shared/models/pending_guest_merge.h"

#include "shared/models/expense_split_setup.h"
#include "shared/models/group.h"

#include <map>
#include <set>

namespace quorvel {

namespace {

const QString& kMembers = Group::kMembers;
const QString& kArchivedMembers = Group::kArchivedMembers;
const QString& kAdmins = Group::kAdmins;
const QString& kSplitExcluded = Group::kSplitExcludedMembers;
const QString& kMemberRates = Group::kMemberRates;
const QString kOverflowUid = QStringLiteral("overflowUid");

QString groupPath(const QString& groupId) { return QStringLiteral("groups/") + groupId; }

// Archived guests count as held, so their membership is moved too.
bool holds(const ValueMap& group, const QString& id) {
    return group.value(kMembers).toStringList().contains(id) ||
           group.value(kArchivedMembers).toStringList().contains(id);
}

// A rate map keyed by member id (the group's "memberRates", an expense's "splitMemberRates") with the
// guest's entry under the account (unless the account has one of his own) and every overflow to the guest
// sent to the account. Unchanged when neither names him.
ValueMap repointRates(const ValueMap& rates, const QString& pendingId, const QString& uid, bool* changed) {
    ValueMap result;
    for (const auto& [member, entry] : rates) {
        ValueMap rate = entry.toMap();
        // The isMap test lets an entry of another kind pass through as it is, instead of being
        // replaced by a map.
        if (entry.isMap() && rate.value(kOverflowUid).toString() == pendingId) {
            rate.insert(kOverflowUid, uid);
            *changed = true;
        }
        const Value value = entry.isMap() ? Value(rate) : entry;
        if (member != pendingId) {
            result.insert(member, value);
            continue;
        }
        *changed = true;
        // With entries for both guest and account, the account's own stays and the guest's
        // disappears. That still counts as a change, because the guest's key is gone from the
        // result.
        if (!rates.contains(uid)) result.insert(uid, value);
    }
    return result;
}

// Guest and account in one list become the account once, where the guest was.
QStringList repointList(const QStringList& ids, const QString& pendingId, const QString& uid) {
    QStringList result;
    for (const QString& id : ids) {
        // The list a, guest, account becomes a, account: the guest's place is taken first and the
        // later duplicate is skipped.
        const QString now = id == pendingId ? uid : id;
        if (!result.contains(now)) result.append(now);
    }
    return result;
}

QHash<QString, double> repointNumbers(const QHash<QString, double>& numbers, const QString& pendingId,
                                      const QString& uid) {
    // Numbers of guest and account are added up, so the total stays the same: 10 for the guest and
    // 5 for the account give 15. A key not seen before starts at 0.0.
    QHash<QString, double> result;
    for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
        result[it.key() == pendingId ? uid : it.key()] += it.value();
    return result;
}

// The expense's fields that name the guest, pointed at the account.
ValueMap repointExpense(const ValueMap& expense, const QString& pendingId, const QString& uid) {
    // Collects only what has to change; an empty result tells the caller that the expense needs no
    // write.
    ValueMap fields;
    if (expense.value(QStringLiteral("paidBy")).toString() == pendingId)
        fields.insert(QStringLiteral("paidBy"), uid);
    std::optional<ExpenseSplitSetup> setup = ExpenseSplitSetup::fromExpenseData(expense);
    // Without a recorded split, the payer is all that can be repointed.
    if (!setup) return fields;
    bool changed = setup->participants.contains(pendingId) || setup->amounts.contains(pendingId) ||
                   setup->percentages.contains(pendingId) || setup->roundingUserId == pendingId;
    // Stands apart from the condition above because || stops at the first true part, and the rates
    // must be rewritten in any case. The call only ever sets the flag, so an earlier true
    // survives.
    setup->memberRates = repointRates(setup->memberRates, pendingId, uid, &changed);
    if (!changed) return fields;
    setup->participants = repointList(setup->participants, pendingId, uid);
    setup->amounts = repointNumbers(setup->amounts, pendingId, uid);
    setup->percentages = repointNumbers(setup->percentages, pendingId, uid);
    if (setup->roundingUserId == pendingId) setup->roundingUserId = uid;
    setup->writeTo(fields);
    return fields;
}

WriteOperation update(const QString& path, ValueMap fields) {
    return WriteOperation{WriteOperation::Kind::Update, path, std::move(fields)};
}

}  // namespace

QStringList PendingGuestMerge::groupsToMerge(DocumentDatabase& db, const QString& pendingId,
                                             const QStringList& invitedTo) {
    QStringList groups;
    for (const QString& groupId : invitedTo) {
        // The id is appended to "groups/", so an empty one or one with a slash would not address a
        // group document. Repeated invitations count once.
        if (groups.contains(groupId) || groupId.isEmpty() || groupId.contains(QLatin1Char('/'))) continue;
        if (db.getDocument(groupPath(groupId), Source::ServerWithCacheFallback).exists())
            groups.append(groupId);
    }
    // One query for each list; a group already found through an invitation or the other list is
    // not added again.
    for (const QString& field : {kMembers, kArchivedMembers}) {
        for (const DocumentSnapshot& group :
             db.collection(QStringLiteral("groups")).whereArrayContains(field, pendingId).get().docs) {
            if (!groups.contains(group.id())) groups.append(group.id());
        }
    }
    return groups;
}

std::vector<WriteOperation> PendingGuestMerge::groupWrites(DocumentDatabase& db, const QString& groupId,
                                                           const QString& pendingId, const QString& uid) {
    const QString path = groupPath(groupId);
    const DocumentSnapshot groupDoc = db.getDocument(path, Source::ServerWithCacheFallback);
    // Equal ids must stop here: the union would add the account and the removal after it would
    // take the same id out of the group.
    if (!groupDoc.exists() || pendingId == uid) return {};
    std::vector<WriteOperation> writes;
    const ValueMap group = groupDoc.data();
    // A group he was removed from keeps his money under the account, without taking the account in.
    if (holds(group, pendingId)) writes = membershipWrites(path, group, pendingId, uid);
    // Runs whether or not the guest is still listed, since expenses and payments can name him
    // after he has left.
    appendMoneyWrites(writes, db, path, pendingId, uid);
    return writes;
}

std::vector<WriteOperation> PendingGuestMerge::membershipWrites(const QString& path, const ValueMap& group,
                                                                const QString& pendingId,
                                                                const QString& uid) {
    // Array transforms, so that members added or removed meanwhile by others stay as they are.
    ValueMap added;
    // A field holds one value per update, so adding to and removing from the same list need two
    // updates.
    ValueMap removed;
    // The account becomes an active member, also where the guest was archived.
    added.insert(kMembers, Value::arrayUnion({Value(uid)}));
    removed.insert(kMembers, Value::arrayRemove({Value(pendingId)}));
    removed.insert(kArchivedMembers, Value::arrayRemove({Value(pendingId)}));
    // Unlike membership, these are granted only where the guest had them: an account does not
    // become an admin unless the guest was one.
    for (const QString& field : {kAdmins, kSplitExcluded}) {
        if (!group.value(field).toStringList().contains(pendingId)) continue;
        added.insert(field, Value::arrayUnion({Value(uid)}));
        removed.insert(field, Value::arrayRemove({Value(pendingId)}));
    }
    bool ratesChanged = false;
    const ValueMap rates = repointRates(group.value(kMemberRates).toMap(), pendingId, uid, &ratesChanged);
    // The rates go in as a whole rebuilt map, not as a transform, so the field is left out when
    // nothing in it names the guest.
    if (ratesChanged) removed.insert(kMemberRates, rates);

    std::vector<WriteOperation> writes;
    // The union goes before the removal, so "members" passes through a step with both ids and not
    // one with neither.
    writes.push_back(update(path, std::move(added)));
    writes.push_back(update(path, std::move(removed)));
    return writes;
}

void PendingGuestMerge::appendMoneyWrites(std::vector<WriteOperation>& writes, DocumentDatabase& db,
                                          const QString& path, const QString& pendingId, const QString& uid) {
    // The expenses that name him: as payer, in their recorded split, or through one of his splits.
    const QString expensesPath = path + QStringLiteral("/expenses");
    // One expense may turn up in several of the lookups below; the set makes sure it is read and
    // written once.
    std::set<QString> expensePaths;
    const auto expenseQuery = db.collection(expensesPath);
    for (const DocumentSnapshot& doc :
         expenseQuery.whereEqualTo(QStringLiteral("paidBy"), pendingId).get().docs)
        expensePaths.insert(doc.path());
    for (const DocumentSnapshot& doc :
         expenseQuery.whereArrayContains(QStringLiteral("splitParticipants"), pendingId).get().docs)
        expensePaths.insert(doc.path());
    // Searches the splits of all expenses at once, limited to those beneath this group's expenses.
    const QuerySnapshot splits = db.collectionGroup(QStringLiteral("splits"))
                                     .withinCollection(expensesPath)
                                     .whereEqualTo(QStringLiteral("userId"), pendingId)
                                     .get();
    for (const DocumentSnapshot& split : splits.docs) {
        writes.push_back(update(split.path(), ValueMap{{QStringLiteral("userId"), uid}}));
        // Dropping the last two parts of the path gives the expense: groups/G/expenses/E/splits/S
        // becomes groups/G/expenses/E. It is added because its recorded split may name the guest
        // in amounts or rates too.
        expensePaths.insert(split.path().section(QLatin1Char('/'), 0, -3));
    }
    for (const QString& expensePath : expensePaths) {
        const DocumentSnapshot expense = db.getDocument(expensePath, Source::ServerWithCacheFallback);
        // A split can be found beneath a path that has no expense document; the split is still
        // moved, but there is no expense to update.
        if (!expense.exists()) continue;
        ValueMap fields = repointExpense(expense.data(), pendingId, uid);
        // Empty when only the split document named the guest and the expense itself does not.
        if (!fields.empty()) writes.push_back(update(expensePath, std::move(fields)));
    }

    // Payments by document, so that one from him to himself is written once.
    const auto payments = db.collection(path + QStringLiteral("/payments"));
    // A payment from the guest to himself matches both queries; its two keys gather under one path
    // and go out as a single update.
    std::map<QString, ValueMap> changes;
    for (const char* field : {"fromUserId", "toUserId"}) {
        const QString key = QLatin1String(field);
        for (const DocumentSnapshot& doc : payments.whereEqualTo(key, pendingId).get().docs)
            changes[doc.path()].insert(key, uid);
    }
    for (auto& [paymentPath, fields] : changes) writes.push_back(update(paymentPath, std::move(fields)));
}

}  // namespace quorvel
