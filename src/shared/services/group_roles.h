#pragma once

#include "shared/store/value.h"

#include <QString>
#include <QStringList>

namespace quorvel {

// Who may do what in a group, as the access rules enforce it: the screens offer only these actions. Admins
// delete, archive and restore the group for everyone and archive or remove members; anyone may leave, except
// the last active admin; a group without any recorded admin (older data) treats every member as one.
class GroupRoles {
  public:
    GroupRoles(QStringList members, QStringList admins);
    static GroupRoles fromData(const ValueMap& groupData);

    bool isAdmin(const QString& uid) const;
    // Deleting, archiving, unarchiving or restoring the group for everyone.
    bool mayActForEveryone(const QString& uid) const { return isAdmin(uid); }
    // Archiving the member (taking them out of the active members), or removing them from the group.
    bool mayTakeOut(const QString& viewer, const QString& member) const;
    // Taking away the member's admin role.
    bool mayDemote(const QString& viewer, const QString& member) const;

  private:
    // Some admin other than uid stays an active member.
    bool adminRemainsWithout(const QString& uid) const;

    QStringList members_;
    QStringList admins_;
};

}  // namespace quorvel
