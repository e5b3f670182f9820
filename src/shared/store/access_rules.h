#pragma once

#include "shared/store/store_error.h"
#include "shared/store/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>

namespace quorvel {

// Who may read and write which documents once groups are shared through the server. One table, used by the
// server to enforce it on every commit, pull, stream and read, and by the program to check a batch before it
// queues it, so that rejections stay rare.
//
// Scopes are what a client replicates: "g:{groupId}" is everything under groups/{groupId}, "u:{uid}" the
// user's document and everything below it.
class AccessRules {
  public:
    enum class Read {
        Nobody,
        SignedIn,     // any signed-in user
        GroupMember,  // members of the group the document belongs to
        Owner,        // the user the document belongs to
    };
    enum class Write {
        Nobody,
        GroupMember,  // members before the batch, or the creator adding themselves in the creating batch
        OwnerOrPendingGuest,  // the owner; others only for a pending guest they add to a group of theirs
        Owner,
    };
    struct Rule {
        const char* pattern;  // segments; "*" is one id, a trailing "**" any depth below
        Read read;
        Write write;
    };

    static std::span<const Rule> table();
    // The first rule matching the path; nullptr when none does (nobody may read or write it).
    static const Rule* ruleFor(const QString& documentPath);

    // "g:{id}" / "u:{id}" for a document inside a scope; empty otherwise.
    static QString scopeOf(const QString& documentPath);
    static QString groupScope(const QString& groupId) { return QStringLiteral("g:") + groupId; }
    static QString userScope(const QString& uid) { return QStringLiteral("u:") + uid; }

    using MembershipCheck = std::function<bool(const QString& groupId, const QString& uid)>;
    using DocumentLookup = std::function<std::optional<ValueMap>(const QString& path)>;

    // What the rules need to know about a batch: memberships as they were before it, and each touched
    // document before and after it.
    struct BatchFacts {
        MembershipCheck wasMember;
        DocumentLookup before;
        DocumentLookup after;
        // Whether the user may create a group under this id: no group had it, or he was a member of the
        // deleted group that did. Unset where that is not known (the program's own pre-check).
        MembershipCheck mayTakeGroupId;
    };

    static bool canRead(const QString& uid, const QString& documentPath, const MembershipCheck& isMember);
    static bool canReadScope(const QString& uid, const QString& scope, const MembershipCheck& isMember);
    // Why the signed-in user `uid` may not commit a batch touching these documents; nullopt when they may.
    static std::optional<QString> checkBatch(const QString& uid, const QStringList& touchedPaths,
                                             const BatchFacts& facts);

    // What to tell the caller of a write to `documentPath` that failed with `failure` (the document is
    // missing, or the write would leave it invalid): the failure itself where the caller may read the
    // document, and otherwise the permission-denied any write there gets, so that nothing tells whether it
    // exists.
    static StoreError hiddenFrom(const QString& uid, const QString& documentPath, const StoreError& failure,
                                 const MembershipCheck& isMember);

    // The uids in a group document's member list.
    static QStringList membersOf(const std::optional<ValueMap>& groupDocument);
};

}  // namespace quorvel
