#include "shared/store/access_rules.h"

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

QString groupPath(const QString& groupId) { return QStringLiteral("groups/") + groupId; }

bool isPending(const std::optional<ValueMap>& user) {
    return user && (user->value(QStringLiteral("isPending")).toBool() ||
                    user->value(QStringLiteral("is_pending")).toBool());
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
    // A group the caller belonged to before, or creates in this batch with themselves as a member.
    const auto mayWriteGroup = [&](const QString& groupId) {
        if (facts.wasMember(groupId, uid)) return true;
        const QString path = groupPath(groupId);
        return !facts.before(path) && membersOf(facts.after(path)).contains(uid);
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
                // theirs now.
                const bool invitedByCaller =
                    std::any_of(invitedBefore.cbegin(), invitedBefore.cend(),
                                [&](const QString& groupId) { return facts.wasMember(groupId, uid); });
                if (!invitedByCaller && !addedByCaller(segments[1])) return denied();
                // The claim moves the guest's place in the groups it was invited to: only groups the caller
                // is in may be added to that list.
                for (const QString& groupId : invitedAfter) {
                    if (!invitedBefore.contains(groupId) && !mayWriteGroup(groupId)) return denied();
                }
                // Whoever verifies the address takes those places over, so only someone in all of them may
                // change it.
                if (before->value(kEmailNormalised) != after->value(kEmailNormalised)) {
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
