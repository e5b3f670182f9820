#pragma once

#include "shared/auth/auth_service.h"
#include "shared/models/group.h"
#include "shared/models/group_type.h"
#include "shared/models/member_rate.h"
#include "shared/store/document_database.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorvel {

// Everything the create and edit dialogs store, written by updateGroupSettings as one update so that a
// failure leaves the stored settings whole. The optional parts are left as stored when absent.
struct GroupSettings {
    QString name;
    GroupType type = GroupType::other;
    QStringList currencies;
    GroupDates dates;  // an absent date removes its field
    std::optional<QMap<QString, double>> exchangeRates;
    // Set together with `categories`, which absent or empty restores the type's defaults.
    bool writeCategories = false;
    std::optional<QStringList> categories;
    std::optional<QString> balanceDisplay;
};

// The only writer of group documents ("groups"/{groupId}). Groups stay string-keyed maps, read through Group
// (shared/models/group.h), which fixes the defaults of absent fields. Holds only the database and identity
// handles; every call is synchronous, waits for its write, and passes write errors to the caller.
class GroupRepository {
  public:
    static inline const QString kCollection = QStringLiteral("groups");
    // The most writes one batch of a purge holds.
    static constexpr int kMaxBatchWrites = 500;

    GroupRepository(std::shared_ptr<DocumentDatabase> database, std::shared_ptr<AuthService> auth);

    // A new group with the signed-in user as its only member and administrator. Throws AuthError
    // ("no-current-user") when nobody is signed in.
    QString createGroup(const QString& currency, const QString& name, GroupType type);
    // The group's document (check exists()); none when the read fails, which is logged.
    std::optional<DocumentSnapshot> getGroup(const QString& groupId);
    ListenerRegistration streamGroup(const QString& groupId, QObject* context, DocumentListener onChange,
                                     ListenErrorHandler onError = {});
    // Every group listing the signed-in user among "members", archived and soft-deleted ones included.
    // Throws AuthError ("no-current-user") when nobody is signed in.
    ListenerRegistration streamMyGroups(QObject* context, QueryListener onChange,
                                        ListenErrorHandler onError = {});

    void updateGroup(const QString& groupId, const QString& name, GroupType type);
    void updateGroupCurrencies(const QString& groupId, const QStringList& codes);
    // An absent date removes its field.
    void updateGroupDates(const QString& groupId, const std::optional<QDateTime>& start,
                          const std::optional<QDateTime>& end);
    void updateGroupExchangeRates(const QString& groupId, const QMap<QString, double>& rates);
    // An absent or empty list removes the field, so the type's default categories apply again.
    void updateGroupCategories(const QString& groupId, const std::optional<QStringList>& categoryIds);
    void updateBalanceDisplay(const QString& groupId, const QString& value);
    void updateGroupSettings(const QString& groupId, const GroupSettings& settings);

    void archiveGroup(const QString& groupId);
    void unarchiveGroup(const QString& groupId);
    // Soft delete: the group is flagged and hidden; nothing is removed yet.
    void deleteGroup(const QString& groupId);
    // Takes a soft deletion back before the purge: the group is listed again, with everything in it.
    void restoreGroup(const QString& groupId);
    // Removes the group for good: its expenses with their splits and items, its payments and its activity, in
    // batches of at most kMaxBatchWrites, and the group document last. A purge cut short leaves the group
    // document (still soft-deleted) in place, so calling this again completes it.
    void permanentlyDeleteGroup(const QString& groupId);
    // One batch: each group's "sortOrder" becomes its position in the list.
    void reorderGroups(const QStringList& groupIds);

    // A pending guest also gets the group in his "invitedToGroups", in the same batch.
    void addMember(const QString& groupId, const QString& userId);
    void removeMember(const QString& groupId, const QString& userId);
    void archiveMember(const QString& groupId, const QString& userId);
    void unarchiveMember(const QString& groupId, const QString& userId);
    void addAdmin(const QString& groupId, const QString& userId);
    void removeAdmin(const QString& groupId, const QString& userId);
    void setMemberRate(const QString& groupId, const QString& userId, const MemberRate& rate);
    void clearMemberRate(const QString& groupId, const QString& userId);
    void setSplitExclusion(const QString& groupId, const QString& userId, bool excluded);

    // Removes from "members" and "archivedMembers" every id without a user document; returns how many.
    int cleanupPhantomMembers(const QString& groupId);

  private:
    DocumentReference group(const QString& groupId) const;
    QString currentUid() const;
    void update(const QString& groupId, const ValueMap& fields);

    std::shared_ptr<DocumentDatabase> database_;
    std::shared_ptr<AuthService> auth_;
};

}  // namespace quorvel
