#pragma once

#include "sync_ledger.h"

#include <set>

namespace quorvel {

// How a ledger applies one batch, whatever keeps its tables: the client's mutation ids, the access rules,
// the cascading delete, the preconditions, the scope numbers, the group memberships and the stored result.
// A backend supplies the reads and writes, all inside the one transaction its ledger opened for the batch.
class LedgerCommit {
  public:
    struct ClientRecord {
        QString uid;
        qint64 lastMutation = 0;
        int httpStatus = 0;
        QByteArray body;
    };

    class Backend {
      public:
        virtual ~Backend() = default;

        // The client's row, kept from other batches of the same client until the transaction ends;
        // nullopt when the client never committed.
        virtual std::optional<ClientRecord> lockClient(const QString& clientId, const QString& uid) = 0;
        virtual void keepClientResult(const QString& clientId, const QString& uid, qint64 mutationId,
                                      int httpStatus, const QByteArray& body) = 0;

        // Holds the scopes a batch writes (given in sorted order) until the transaction ends, so that
        // every later read sees what the scope's last writer left.
        virtual void lockScopes(const std::set<QString>& scopes) = 0;
        virtual void beginBatch() = 0;
        virtual void undoBatch() = 0;
        virtual void endBatch() = 0;

        virtual std::optional<ValueMap> load(const QString& path) = 0;
        // The stamp of a live document; 0 when it is absent or deleted.
        virtual qint64 liveStamp(const QString& path) = 0;
        // Whether a document of this path was ever written through the ledger, deleted or not.
        virtual bool everStamped(const QString& path) = 0;
        virtual QStringList livePathsBelow(const QString& from, const QString& to) = 0;
        virtual bool isMember(const QString& groupId, const QString& uid) = 0;
        virtual bool wasFormerMember(const QString& groupId, const QString& uid) = 0;

        // The scope's next number, which the batch's documents in it are stamped with.
        virtual qint64 nextScopeNumber(const QString& scope) = 0;
        // Writes one operation through the document store, its document stamped with `seq` of `scope`,
        // and gives back the document it leaves (nullopt: absent). Throws StoreError for a write that cannot
        // be applied.
        virtual std::optional<ValueMap> write(const WriteOperation& write, const QString& scope,
                                              qint64 seq) = 0;
        // Marks a document the applied batch left as it is (a deleted one keeps a marker).
        virtual void stamp(const QString& path, const QString& scope, qint64 seq, bool deleted) = 0;
        virtual void replaceMembers(const QString& groupId, const QStringList& members) = 0;
        virtual void keepFormerMembers(const QString& groupId, const QStringList& members) = 0;
        // Tells others (other server processes, live reads) about an applied batch once it is committed.
        virtual void announce(const std::map<QString, qint64>& bumpedScopes) = 0;
    };

    // Applies the batch or rejects it whole; either way the client's mutation id is used up and the result
    // stored. A repeated id returns the stored result. Throws SyncLedgerBase::Refusal.
    static SyncLedgerBase::BatchResult run(Backend& backend, const SyncLedgerBase::Batch& batch,
                                           Timestamp commitTime);

    // Whether the path is a group's own document, and which group's.
    static bool isGroupDocument(const QString& path, QString* groupId);
    // The HTTP status a rejection's error code answers with.
    static int statusFor(const QString& code);
};

}  // namespace quorvel
