#include "shared/store/access_rules.h"

#include <QSet>

#include <algorithm>

namespace quorvel {

namespace {

constexpr AccessRules::Rule kRules[] = {
    {"groups/*", AccessRules::Read::GroupMember, AccessRules::Write::GroupMember},
    {"groups/*/**", AccessRules::Read::GroupMember, AccessRules::Write::GroupMember},
    {"users/*", AccessRules::Read::SignedIn, AccessRules::Write::OwnerOrPendingGuest},
    {"users/*/**", AccessRules::Read::Owner, AccessRules::Write::Owner},
};

bool matches(const char* pattern, const QStringList& segments) {
    const QStringList parts = QString::fromLatin1(pattern).split(QLatin1Char('/'));
    const bool deep = parts.last() == QLatin1String("**");
    const qsizetype fixed = deep ? parts.size() - 1 : parts.size();
    if (deep ? segments.size() <= fixed : segments.size() != fixed) return false;
    for (qsizetype i = 0; i < fixed; ++i) {
        if (parts[i] != QLatin1String("*") && parts[i] != segments[i]) return false;
    }
    return true;
}

QStringList segmentsOf(const QString& path) { return path.split(QLatin1Char('/')); }

const QString kInvitedToGroups = QStringLiteral("invitedToGroups");
const QString kEmailNormalised = QStringLiteral("emailNormalised");
const QString kEmail = QStringLiteral("email");

// What may change on someone else's pending guest: whoever adds him to a group of theirs records that and
// the invitation mail; members of a group he was invited to may also correct his name and address. Nothing
// else, least of all whether he is still pending.
const QSet<QString> kRecordedByAdder{kInvitedToGroups, QStringLiteral("inviteSentAt")};
const QSet<QString> kCorrectableByInviter{kInvitedToGroups, QStringLiteral("inviteSentAt"),
                                          QStringLiteral("displayName"), kEmail, kEmailNormalised};

QStringList changedFields(const ValueMap& before, const ValueMap& after) {
    QStringList changed;
    for (const auto& [key, value] : before) {
        if (!after.contains(key) || after.value(key) != value) changed << key;
    }
    for (const auto& [key, value] : after) {
        if (!before.contains(key)) changed << key;
    }
    return changed;
}

QString groupPath(const QString& groupId) { return QStringLiteral("groups/") + groupId; }

bool isPending(const std::optional<ValueMap>& user) {
    return user && (user->value(QStringLiteral("isPending")).toBool() ||
                    user->value(QStringLiteral("is_pending")).toBool());
}

QStringList listOf(const ValueMap& group, const char* field) {
    return group.value(QString::fromLatin1(field)).toStringList();
}

// "admins", or the creator when that list is empty.
QStringList adminsOf(const ValueMap& group) {
    QStringList admins = listOf(group, "admins");
    if (admins.isEmpty() && group.value(QStringLiteral("createdBy")).isString()) {
        admins.append(group.value(QStringLiteral("createdBy")).toString());
    }
    return admins;
}

bool hasActiveAdmin(const ValueMap& group) {
    const QStringList members = listOf(group, "members");
    const QStringList admins = adminsOf(group);
    return std::any_of(admins.cbegin(), admins.cend(),
                       [&](const QString& id) { return members.contains(id); });
}

QStringList missingFrom(const QStringList& from, const QStringList& in) {
    QStringList missing;
    for (const QString& id : from) {
        if (!in.contains(id)) missing.append(id);
    }
    return missing;
}

// A change of an existing group document by one of its members. Deleting, archiving or restoring the group
// for everyone, naming admins, and archiving or removing anyone but oneself are the admins' alone; nobody may
// leave the group without an active admin. A group whose document names no admin at all (older data) treats
// every member as one.
bool mayChangeGroup(const QString& uid, const ValueMap& before, const std::optional<ValueMap>& after) {
    const QStringList admins = adminsOf(before);
    const bool admin = admins.isEmpty() || admins.contains(uid);
    // The purge removes a group that is already soft-deleted.
    if (!after) return admin || before.value(QStringLiteral("deleted")).toBool();
    if (hasActiveAdmin(before) && !hasActiveAdmin(*after)) return false;
    if (admin) return true;
    for (const char* field : {"deleted", "deletedAt", "archived", "archivedAt", "admins", "createdBy"}) {
        const QString key = QString::fromLatin1(field);
        if (before.value(key) != after->value(key)) return false;
    }
    const QStringList membersAfter = listOf(*after, "members");
    const QStringList archivedBefore = listOf(before, "archivedMembers");
    const QStringList archivedAfter = listOf(*after, "archivedMembers");
    for (const QString& id : missingFrom(listOf(before, "members"), membersAfter)) {
        if (id != uid) return false;
    }
    for (const QString& id : missingFrom(archivedAfter, archivedBefore)) {
        if (id != uid) return false;
    }
    // Leaving the archived list is a restore, back into the members; anything else removes the member.
    for (const QString& id : missingFrom(archivedBefore, archivedAfter)) {
        if (!membersAfter.contains(id)) return false;
    }
    return true;
}

}  // namespace

std::span<const AccessRules::Rule> AccessRules::table() { return kRules; }

const AccessRules::Rule* AccessRules::ruleFor(const QString& documentPath) {
    const QStringList segments = segmentsOf(documentPath);
    for (const Rule& rule : kRules) {
        if (matches(rule.pattern, segments)) return &rule;
    }
    return nullptr;
}

QString AccessRules::scopeOf(const QString& documentPath) {
    const QStringList segments = segmentsOf(documentPath);
    // Splitting keeps empty parts, so "groups/" yields two segments, the second empty. Without
    // this check it would become the scope "g:" with no id.
    if (segments.size() < 2 || segments[1].isEmpty()) return {};
    if (segments[0] == QLatin1String("groups")) return groupScope(segments[1]);
    if (segments[0] == QLatin1String("users")) return userScope(segments[1]);
    return {};
}

StoreError AccessRules::hiddenFrom(const QString& uid, const QString& documentPath, const StoreError& failure,
                                   const MembershipCheck& isMember) {
    if (canRead(uid, documentPath, isMember)) return failure;
    return StoreError(QStringLiteral("permission-denied"),
                      QStringLiteral("Missing or insufficient permissions for %1").arg(documentPath));
}

QStringList AccessRules::membersOf(const std::optional<ValueMap>& groupDocument) {
    if (!groupDocument) return {};
    return groupDocument->value(QStringLiteral("members")).toStringList();
}

bool AccessRules::canRead(const QString& uid, const QString& documentPath, const MembershipCheck& isMember) {
    if (uid.isEmpty()) return false;
    const Rule* rule = ruleFor(documentPath);
    if (!rule) return false;
    const QStringList segments = segmentsOf(documentPath);
    switch (rule->read) {
        case Read::Nobody:
            return false;
        case Read::SignedIn:
            return true;
        case Read::GroupMember:
            return isMember(segments[1], uid);
        case Read::Owner:
            return segments[1] == uid;
    }
    return false;
}

bool AccessRules::canReadScope(const QString& uid, const QString& scope, const MembershipCheck& isMember) {
    if (uid.isEmpty()) return false;
    if (scope.startsWith(QLatin1String("g:"))) return isMember(scope.mid(2), uid);
    if (scope.startsWith(QLatin1String("u:"))) return scope.mid(2) == uid;
    return false;
}

std::optional<QString> AccessRules::checkBatch(const QString& uid, const QStringList& touchedPaths,
                                               const BatchFacts& facts) {
    if (uid.isEmpty()) return QStringLiteral("Sign in first");
    // A group the caller belonged to before, or creates in this batch with themselves as a member (under an
    // id no one else's group had).
    const auto mayWriteGroup = [&](const QString& groupId) {
        if (facts.wasMember(groupId, uid)) return true;
        const QString path = groupPath(groupId);
        return !facts.before(path) && membersOf(facts.after(path)).contains(uid) &&
               (!facts.mayTakeGroupId || facts.mayTakeGroupId(groupId, uid));
    };
    // The batch adds the pending user to a group the caller may write.
    const auto addedByCaller = [&](const QString& pendingId) {
        for (const QString& path : touchedPaths) {
            const QStringList segments = segmentsOf(path);
            if (segments.size() != 2 || segments[0] != QLatin1String("groups")) continue;
            if (!mayWriteGroup(segments[1])) continue;
            if (membersOf(facts.after(path)).contains(pendingId) &&
                !membersOf(facts.before(path)).contains(pendingId)) {
                return true;
            }
        }
        return false;
    };

    for (const QString& path : touchedPaths) {
        const Rule* rule = ruleFor(path);
        const QStringList segments = segmentsOf(path);
        const auto denied = [&] {
            return QStringLiteral("Missing or insufficient permissions for %1").arg(path);
        };
        if (!rule) return denied();
        switch (rule->write) {
            case Write::Nobody:
                return denied();
            case Write::GroupMember:
                if (!mayWriteGroup(segments[1])) return denied();
                if (segments.size() == 2) {
                    const std::optional<ValueMap> before = facts.before(path);
                    if (before && !mayChangeGroup(uid, *before, facts.after(path))) return denied();
                }
                break;
            case Write::Owner:
                if (segments[1] != uid) return denied();
                break;
            case Write::OwnerOrPendingGuest: {
                if (segments[1] == uid) break;
                const std::optional<ValueMap> before = facts.before(path);
                const std::optional<ValueMap> after = facts.after(path);
                // Another person's document: only a pending guest, which stays pending and is created
                // together with its addition to a group of the caller.
                if (!isPending(after)) return denied();
                if (!before) {
                    if (!addedByCaller(segments[1])) return denied();
                    for (const QString& groupId : after->value(kInvitedToGroups).toStringList()) {
                        if (!mayWriteGroup(groupId)) return denied();
                    }
                    break;
                }
                if (!isPending(before)) return denied();
                const QStringList invitedBefore = before->value(kInvitedToGroups).toStringList();
                const QStringList invitedAfter = after->value(kInvitedToGroups).toStringList();
                // Changed by a member of a group it was invited to, or by whoever adds it to a group of
                // theirs now; the latter only records the invitation.
                const bool invitedByCaller =
                    std::any_of(invitedBefore.cbegin(), invitedBefore.cend(),
                                [&](const QString& groupId) { return facts.wasMember(groupId, uid); });
                if (!invitedByCaller && !addedByCaller(segments[1])) return denied();
                const QSet<QString>& allowed = invitedByCaller ? kCorrectableByInviter : kRecordedByAdder;
                for (const QString& field : changedFields(*before, *after)) {
                    if (!allowed.contains(field)) return denied();
                }
                // The claim moves the guest's place in the groups it was invited to: only groups the caller
                // is in may be added to that list, or taken off it.
                for (const QString& groupId : invitedAfter) {
                    if (!invitedBefore.contains(groupId) && !mayWriteGroup(groupId)) return denied();
                }
                for (const QString& groupId : invitedBefore) {
                    if (!invitedAfter.contains(groupId) && !facts.wasMember(groupId, uid)) return denied();
                }
                // Whoever verifies the address takes those places over, so only someone in all of them may
                // change it.
                if (before->value(kEmailNormalised) != after->value(kEmailNormalised) ||
                    before->value(kEmail) != after->value(kEmail)) {
                    QStringList invited = invitedBefore + invitedAfter;
                    invited.removeDuplicates();
                    if (invited.isEmpty()) return denied();
                    for (const QString& groupId : invited) {
                        if (!facts.wasMember(groupId, uid)) return denied();
                    }
                }
                break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
