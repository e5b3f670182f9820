/*
 * Answers who may act on whom from two id lists, members and admins, taken from a group's data
 * when the object is made. The rule that protects the last active admin rests on one check shared
 * by removal and demotion.
 */
#include "shared/services/group_roles.h"

#include "shared/services/group_repository.h"

#include <algorithm>
#include <utility>

namespace quorvel {

GroupRoles::GroupRoles(QStringList members, QStringList admins)
    : members_(std::move(members)), admins_(std::move(admins)) {}

GroupRoles GroupRoles::fromData(const ValueMap& groupData) {
    return GroupRoles(Group::membersOf(groupData), Group::adminsOf(groupData));
}

bool GroupRoles::isAdmin(const QString& uid) const {
    // Refused first, because an empty admin list would otherwise accept an empty uid.
    if (uid.isEmpty()) return false;
    return admins_.isEmpty() || admins_.contains(uid);
}

bool GroupRoles::adminRemainsWithout(const QString& uid) const {
    // An admin id counts only while it is also in members, since archiving or removing a member
    // leaves the admins list unchanged.
    return std::any_of(admins_.cbegin(), admins_.cend(),
                       [&](const QString& id) { return id != uid && members_.contains(id); });
}

bool GroupRoles::mayTakeOut(const QString& viewer, const QString& member) const {
    if (viewer != member && !isAdmin(viewer)) return false;
    // The last active admin stays until another member is made one.
    const bool lastAdmin =
        admins_.contains(member) && members_.contains(member) && !adminRemainsWithout(member);
    // With members a, b and the one admin a, b may leave but a may not.
    return !lastAdmin;
}

bool GroupRoles::mayDemote(const QString& viewer, const QString& member) const {
    return isAdmin(viewer) && admins_.contains(member) && adminRemainsWithout(member);
}

}  // namespace quorvel
