/*
 * Takes one batch from its mutation id check to a stored JSON answer, reaching all storage through
 * the Backend. LedgerCommit::run builds a BatchRun for a single call, and its steps share the
 * before and after states, the touched paths, the scope numbers and the rejection, so their order
 * matters. The batch is written first and judged afterwards, because the rules compare documents
 * before and after; a rejection then undoes the writes. A refused mutation id leaves by exception
 * with no result kept, while a rejection becomes a result kept for the client.
 */
#include "ledger_commit.h"

#include "shared/store/access_rules.h"
#include "shared/store/cascading_delete.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {

namespace {

using Batch = SyncLedgerBase::Batch;
using BatchResult = SyncLedgerBase::BatchResult;
using Refusal = SyncLedgerBase::Refusal;

// One batch on its way through the backend.
class BatchRun {
    using Precondition = SyncLedgerBase::Precondition;

  public:
    // The batch is held by reference and must outlive the run. An empty client id marks a batch of
    // the server itself, which skips the access rules and keeps no result.
    BatchRun(LedgerCommit::Backend& backend, const Batch& batch, Timestamp commitTime)
        : backend_(backend), batch_(batch), commitTime_(commitTime), serverBatch_(batch.clientId.isEmpty()) {}

    // A replay returns before anything is written, announced or stored again. A batch that arrives
    // with `invalid` set skips apply() but still gets a rejected body.
    BatchResult run() {
        if (checkMutationId()) return result_;
        rejection_ = batch_.invalid;
        if (!rejection_) apply();
        // Building the body also sets result_.httpStatus, which keepClientResult reads next, so
        // the two steps cannot be swapped.
        result_.body =
            QJsonDocument(rejection_ ? rejectedBody() : appliedBody()).toJson(QJsonDocument::Compact);
        // Rejections are kept as well, so a resend of a rejected mutation gets the same answer and
        // not a second try.
        if (!serverBatch_) {
            backend_.keepClientResult(batch_.clientId, batch_.uid, batch_.mutationId, result_.httpStatus,
                                      result_.body);
        }
        return result_;
    }

  private:
    // True when the batch was seen before and its stored result is the answer. Throws Refusal.
    bool checkMutationId() {
        // The server's own batches (the claim of a pending identity) carry no client id and pass the rules.
        qint64 last = batch_.mutationId - 1;
        // For a server batch `last` stays mutationId - 1 and both comparisons below pass. For a
        // client it restarts at 0, so one without a row has to begin with mutation 1.
        if (!serverBatch_) {
            last = 0;
            // The row is locked before the ids are compared: a second send of the same mutation
            // waits, then finds the stored result.
            if (const auto client = backend_.lockClient(batch_.clientId, batch_.uid)) {
                // Compared before the replay branch, so a stored body goes only to the account its
                // row names.
                if (client->uid != batch_.uid) {
                    throw Refusal(403, QStringLiteral("permission-denied"),
                                  QStringLiteral("This client id belongs to another account"));
                }
                last = client->lastMutation;
                // The row keeps one result, so only the latest mutation can be replayed. With last
                // = 7, id 7 replays, 6 is aborted, 9 is a gap and 8 goes on.
                if (last > 0 && batch_.mutationId == last) {
                    result_.httpStatus = client->httpStatus;
                    result_.body = client->body;
                    result_.replayed = true;
                    return true;
                }
            }
        }
        if (batch_.mutationId <= last) {
            throw Refusal(409, QStringLiteral("aborted"),
                          QStringLiteral("Mutation %1 is older than the last one applied (%2)")
                              .arg(batch_.mutationId)
                              .arg(last));
        }
        if (batch_.mutationId != last + 1) {
            throw Refusal(
                409, QStringLiteral("mutation-id-gap"),
                QStringLiteral("Expected mutation %1, got %2").arg(last + 1).arg(batch_.mutationId));
        }
        return false;
    }

    // Memberships are those from before the batch, since replaceMembers runs only in keepStamps,
    // after the rules. A batch that adds its caller to a group is still asked about as a
    // non-member's.
    bool isMember(const QString& groupId, const QString& uid) { return backend_.isMember(groupId, uid); }

    // The scopes are locked first, so that the stamps compared later and the numbers drawn cannot
    // shift under another batch.
    void apply() {
        std::set<QString> scopes;
        for (const WriteOperation& write : batch_.writes)
            scopes.insert(AccessRules::scopeOf(write.documentPath));
        // The empty scope has no counter to hold; numberOf answers 0 for it.
        scopes.erase(QString());
        backend_.lockScopes(scopes);
        // The stamps the batch was based on, before it writes any.
        std::map<QString, qint64> stampsBefore;
        // Covers every precondition, which checkPreconditions relies on when it looks paths up
        // with at(). A path named twice is read once.
        for (const Precondition& precondition : batch_.preconditions) {
            if (!stampsBefore.count(precondition.path))
                stampsBefore[precondition.path] = backend_.liveStamp(precondition.path);
        }
        backend_.beginBatch();
        // Expanded before any write, so livePathsBelow lists what the store held before this
        // batch. touched_ can therefore hold paths the client did not name.
        const std::vector<WriteOperation> writes = CascadingDelete::expand(
            batch_.writes,
            [this](const QString& from, const QString& to) { return backend_.livePathsBelow(from, to); });
        writeAll(writes);
        // Rules come before preconditions, so a caller who may not read a document gets a
        // permission error and not its stamp.
        if (!rejection_) checkRules();
        if (!rejection_) checkPreconditions(stampsBefore);
        if (rejection_) {
            backend_.undoBatch();
            // Numbers drawn for an undone batch belong to no document. bumpedScopes stays empty
            // too, as keepStamps did not run.
            numbers_.clear();
        } else {
            keepStamps();
        }
        backend_.endBatch();
        if (!rejection_) backend_.announce(numbers_);
    }

    // Draws a scope's number on first use and repeats it for the rest of the batch: if the backend
    // gives 42, ten documents of that scope all get 42. keepStamps thus stamps with the number the
    // writes used.
    qint64 numberOf(const QString& scope) {
        if (scope.isEmpty()) return 0;
        auto found = numbers_.find(scope);
        if (found == numbers_.end()) found = numbers_.emplace(scope, backend_.nextScopeNumber(scope)).first;
        return found->second;
    }

    // Stops at the first StoreError and leaves the earlier writes for apply() to undo. `current`
    // is declared outside the try so that the handler knows the failing path.
    void writeAll(const std::vector<WriteOperation>& writes) {
        QString current;
        try {
            for (const WriteOperation& write : writes) {
                current = write.documentPath;
                // Only the first write of a path records its earlier state, so a set followed by
                // an update keeps the state from before both.
                if (!before_.count(current)) {
                    before_.emplace(current, backend_.load(current));
                    QString groupId;
                    // Asked before the write, which would stamp the path itself and make the id
                    // look taken.
                    if (LedgerCommit::isGroupDocument(current, &groupId))
                        groupIdTaken_[groupId] = backend_.everStamped(current);
                    touched_ << current;
                }
                const QString scope = AccessRules::scopeOf(current);
                after_[current] = backend_.write(write, scope, numberOf(scope));
            }
        } catch (const StoreError& error) {
            // These two codes become a rejection; any other StoreError leaves run() before a
            // result is kept for the mutation.
            if (error.code() != QLatin1String("not-found") &&
                error.code() != QLatin1String("invalid-argument"))
                throw;
            rejection_ = serverBatch_ ? error
                                      : AccessRules::hiddenFrom(batch_.uid, current, error,
                                                                [this](const QString& g, const QString& u) {
                                                                    return isMember(g, u);
                                                                });
        }
    }

    // Untouched documents are the same before and after.
    std::optional<ValueMap> lookup(std::map<QString, std::optional<ValueMap>>& known, const QString& path) {
        // An absent document is cached as nullopt and so is loaded only once.
        auto found = known.find(path);
        if (found == known.end()) found = known.emplace(path, backend_.load(path)).first;
        return found->second;
    }

    void checkRules() {
        if (serverBatch_) return;
        const AccessRules::MembershipCheck wasMember = [this](const QString& g, const QString& u) {
            return isMember(g, u);
        };
        AccessRules::BatchFacts facts{
            wasMember,
            [this](const QString& path) {
                // The writes are already in the store, so a fresh load equals the earlier state
                // only for paths the batch did not write; those go through lookup.
                return before_.count(path) ? before_[path] : lookup(after_, path);
            },
            [this](const QString& path) { return lookup(after_, path); },
            // No group had the id, or the user was in the deleted one that did.
            [this](const QString& groupId, const QString& uid) {
                const auto taken = groupIdTaken_.find(groupId);
                const bool wasTaken = taken != groupIdTaken_.end()
                                          ? taken->second
                                          : backend_.everStamped(QStringLiteral("groups/") + groupId);
                return !wasTaken || backend_.wasFormerMember(groupId, uid);
            },
        };
        if (auto denied = AccessRules::checkBatch(batch_.uid, touched_, facts)) {
            rejection_ = StoreError(QStringLiteral("permission-denied"), *denied);
            return;
        }
        // A precondition tells whether a document changed, so it may name only what the caller may read.
        for (const Precondition& precondition : batch_.preconditions) {
            if (!AccessRules::canRead(batch_.uid, precondition.path, wasMember)) {
                rejection_ = StoreError(
                    QStringLiteral("permission-denied"),
                    QStringLiteral("Missing or insufficient permissions for %1").arg(precondition.path));
                return;
            }
        }
    }

    void checkPreconditions(const std::map<QString, qint64>& stampsBefore) {
        for (const Precondition& precondition : batch_.preconditions) {
            // Uses the stamp from before the batch, as its own writes have restamped the
            // documents. Seq 0 matches an absent document; against a live stamp of 12, both 0 and
            // 11 fail.
            const qint64 current = stampsBefore.at(precondition.path);
            if (current != precondition.seq) {
                rejection_ = StoreError(QStringLiteral("failed-precondition"),
                                        QStringLiteral("%1 changed on the server (now %2, based on %3)")
                                            .arg(precondition.path)
                                            .arg(current)
                                            .arg(precondition.seq));
                return;
            }
        }
    }

    // Stamps each touched path once by its final state: a document written and then deleted in one
    // batch gets only the deleted marker.
    void keepStamps() {
        for (const QString& path : touched_) {
            const QString scope = AccessRules::scopeOf(path);
            backend_.stamp(path, scope, numberOf(scope), !after_[path].has_value());
            QString groupId;
            if (LedgerCommit::isGroupDocument(path, &groupId)) {
                if (!after_[path]) backend_.keepFormerMembers(groupId, AccessRules::membersOf(before_[path]));
                backend_.replaceMembers(groupId, AccessRules::membersOf(after_[path]));
            }
        }
        result_.bumpedScopes = numbers_;
    }

    // Runs after the undo, so the documents it loads are those the client must return to. The list
    // is empty when the batch was invalid from the start.
    QJsonObject rejectedBody() {
        result_.httpStatus = LedgerCommit::statusFor(rejection_->code());
        // 64-bit values travel as strings, because a reader that parses JSON numbers as doubles
        // loses exactness above 2^53.
        QJsonObject body{{QStringLiteral("mutationId"), QString::number(batch_.mutationId)}};
        body.insert(QStringLiteral("status"), QStringLiteral("rejected"));
        body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), rejection_->code()},
                                                         {QStringLiteral("message"), rejection_->message()}});
        // The server's copies of what the batch touched, so the client can put its view right.
        QJsonArray documents;
        for (const QString& path : touched_) {
            if (!AccessRules::canRead(batch_.uid, path, [this](const QString& g, const QString& u) {
                    return isMember(g, u);
                })) {
                continue;
            }
            documents.append(
                SyncLedgerBase::documentJson(path, backend_.liveStamp(path), backend_.load(path)));
        }
        body.insert(QStringLiteral("documents"), documents);
        return body;
    }

    QJsonObject appliedBody() {
        result_.httpStatus = 200;
        QJsonObject body{{QStringLiteral("mutationId"), QString::number(batch_.mutationId)}};
        body.insert(QStringLiteral("status"), QStringLiteral("applied"));
        body.insert(QStringLiteral("commitTime"), QString::number(commitTime_.micros));
        QJsonObject scopes;
        for (const auto& [scope, seq] : result_.bumpedScopes) scopes.insert(scope, QString::number(seq));
        body.insert(QStringLiteral("scopes"), scopes);
        return body;
    }

    LedgerCommit::Backend& backend_;
    const Batch& batch_;
    const Timestamp commitTime_;
    const bool serverBatch_;
    BatchResult result_;
    std::optional<StoreError> rejection_;
    QStringList touched_;
    // nullopt means the document is absent. after_ also caches documents the batch only looked at,
    // so keepStamps walks touched_ instead.
    std::map<QString, std::optional<ValueMap>> before_, after_;
    std::map<QString, bool> groupIdTaken_;
    std::map<QString, qint64> numbers_;
};

}  // namespace

SyncLedgerBase::BatchResult LedgerCommit::run(Backend& backend, const SyncLedgerBase::Batch& batch,
                                              Timestamp commitTime) {
    return BatchRun(backend, batch, commitTime).run();
}

// groups/g1 gives g1; groups/g1/items/x has four segments and is refused. *groupId is left alone
// when the answer is false.
bool LedgerCommit::isGroupDocument(const QString& path, QString* groupId) {
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() != 2 || segments[0] != QLatin1String("groups")) return false;
    *groupId = segments[1];
    return true;
}

// failed-precondition shares 409 with the mutation id refusals, so the status alone does not tell
// them apart.
int LedgerCommit::statusFor(const QString& code) {
    if (code == QLatin1String("invalid-argument")) return 400;
    if (code == QLatin1String("permission-denied")) return 403;
    if (code == QLatin1String("not-found")) return 404;
    if (code == QLatin1String("failed-precondition")) return 409;
    return 500;
}

}  // namespace quorvel
