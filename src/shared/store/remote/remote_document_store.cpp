#include "shared/store/remote/remote_document_store.h"

#include "shared/platform/private_file.h"
#include "shared/store/access_rules.h"
#include "shared/store/document_mutation.h"
#include "shared/store/remote/rejection_text.h"
#include "shared/store/remote/remote_cache.h"
#include "shared/store/sqlite_connection.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/store/sync_limits.h"
#include "shared/store/value_json.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include <sodium.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

using SteadyClock = std::chrono::steady_clock;

StoreError unavailable(const RemoteReply& reply) {
    // Tested first, so that a refused certificate is reported as such and not as an ordinary
    // connection failure.
    if (reply.certificateRefused) {
        return StoreError(QStringLiteral("unavailable"),
                          QStringLiteral("The server showed a different certificate than the one accepted; "
                                         "nothing was sent to it"));
    }
    return StoreError(QStringLiteral("unavailable"),
                      QStringLiteral("The server cannot be reached (%1)").arg(reply.transportError));
}

// An expense with its splits and a payment are edited as a whole: such an edit names the version it started
// from, and the server refuses it when someone changed the document meanwhile.
// An edit made against an older version must be refused whole where its parts belong together: a payment, an
// expense's splits and items, an expense written with them, and an expense replaced whole. An update of some
// of an expense's fields alone (a changed title or category) merges field by field with other members' edits.
bool carriesPrecondition(const WriteOperation& write, const std::vector<WriteOperation>& batch) {
    if (write.kind == WriteOperation::Kind::Delete) return false;  // a delete beats an edit
    const QStringList segments = write.documentPath.split(QLatin1Char('/'));
    if (segments.size() < 4 || segments[0] != QLatin1String("groups")) return false;
    if (segments[2] == QLatin1String("payments")) return true;
    if (segments[2] != QLatin1String("expenses")) return false;
    if (segments.size() > 4 || write.kind == WriteOperation::Kind::Set) return true;
    const QString below = write.documentPath + QLatin1Char('/');
    return std::any_of(batch.begin(), batch.end(), [&below](const WriteOperation& other) {
        return other.documentPath.startsWith(below);
    });
}

// Decides whether a batch stays queued for another try or is given up as rejected. A 401 arrives
// here after authorized() could not get past it, so the batch waits for a new session instead of
// being lost; a 403 or a 409, for example, is final.
bool transientStatus(long status) {
    return status == 0 || status == 401 || status == 408 || status == 429 || status >= 500;
}

// The server's own code and message win; the fallback text serves when the reply carries no
// message.
StoreError errorFrom(const RemoteReply& reply, const QString& fallback) {
    if (!reply.answered() || reply.certificateRefused) return unavailable(reply);
    return StoreError(reply.errorCode().isEmpty() ? QStringLiteral("internal") : reply.errorCode(),
                      reply.errorMessage().isEmpty() ? fallback : reply.errorMessage());
}

// "users/{id}" of another user: readable by everyone signed in but replicated only for those who share a
// group with us, so elsewhere the cache is no proof of anything there. (What lies below it is its owner's
// alone.)
bool otherUsersDocument(const QString& path, const QString& uid) {
    const QStringList segments = path.split(QLatin1Char('/'));
    return segments.size() == 2 && segments[0] == QLatin1String("users") && segments[1] != uid;
}

// The prefix of the one query the server answers on the users collection: a search by the start of an
// address (the two bounds whereStartsWith makes).
std::optional<QString> emailPrefixSearch(const QuerySpec& query) {
    if (query.collectionGroup || query.collectionPath != QLatin1String("users") ||
        query.filters.size() != 2 || query.orderByDescending)
        return std::nullopt;
    const FieldFilter* lower = nullptr;
    const FieldFilter* upper = nullptr;
    for (const FieldFilter& filter : query.filters) {
        if (filter.field != QLatin1String("emailNormalised")) return std::nullopt;
        if (filter.op == FieldFilter::Op::GreaterOrEqual) lower = &filter;
        if (filter.op == FieldFilter::Op::LessThan) upper = &filter;
    }
    if (!lower || !upper || !lower->value.isString() || !upper->value.isString()) return std::nullopt;
    const QString prefix = lower->value.toString();
    if (upper->value.toString() != prefix + QChar(0xF8FF)) return std::nullopt;
    return prefix;
}

}  // namespace

struct RemoteDocumentStore::Impl {
    std::shared_ptr<SqliteDocumentStore> cache;
    std::shared_ptr<RemoteEndpoint> endpoint;
    std::shared_ptr<Clock> clock;
    Options options;
    QString uid;
    // Sent with the mutation id to name a batch. Both come from the cache file, so a batch sent
    // again after a lost answer or a restart carries the same pair.
    QString clientId;

    mutable std::mutex stateMutex;
    QString token;
    Status state;
    std::function<void(const Rejection&)> onRejected;
    std::function<void(const Status&)> onStatus;
    std::function<void(const QStringList&)> onGroupsChanged;
    std::function<QString(const QString&)> refresher;
    // Others' documents read from the server this run, for a read while it cannot be reached.
    struct FetchedCopy {
        std::optional<ValueMap> data;
        SteadyClock::time_point at;
    };
    // Guarded by stateMutex and kept in memory alone. An entry without data records that the
    // server said the document does not exist.
    std::map<QString, FetchedCopy> fetched;

    // One renewal at a time; whoever comes second finds the new token.
    std::mutex renewMutex;

    // Lets one pull run at a time, whether from the worker or from pullNow(), and guards the
    // cursor: two pulls from the same cursor could otherwise store their results out of order.
    std::mutex pullMutex;
    QString cursor;

    std::mutex wakeMutex;
    std::condition_variable wakeUp;
    bool pullRequested = true;
    bool sendRequested = true;
    bool stopping = false;
    std::atomic<bool> stopFlag{false};
    int failures = 0;
    std::uint64_t tryNowRequests = 0;  // counts syncNow calls, so the stream's wait ends at one too
    // How many answered batches may go out before a waiting pull gets its turn. With 60 batches
    // queued and a pull wanted, the pull runs after the 25th instead of after the last.
    static constexpr int kSendsPerPull = 25;
    int sendsSincePull = 0;
    // Holds back sending and pulling alike after a failure, while nextPull only says when the next
    // routine pull is due.
    SteadyClock::time_point nextAttempt = SteadyClock::now();
    SteadyClock::time_point nextPull = SteadyClock::now();

    std::thread worker;
    std::thread streamer;

    QString currentToken() const {
        std::lock_guard lock(stateMutex);
        return token;
    }

    // --- session

    // After the server refused the token `stale`: a fresh one, `stale` itself when the server could not be
    // asked, or empty when the session is over (the user is signed out).
    QString renewSession(const QString& stale) {
        // If the worker and the streamer are both refused with the same token, the second waits
        // here, then finds that the token has changed and returns it without asking for another.
        std::lock_guard renewing(renewMutex);
        std::function<QString(const QString&)> handler;
        {
            std::lock_guard lock(stateMutex);
            if (token != stale) return token;
            handler = refresher;
        }
        if (!handler) return {};
        // Called with stateMutex released, because a refresher may lead to setSessionToken() on
        // this same store, which takes that lock.
        const QString fresh = handler(stale);
        std::lock_guard lock(stateMutex);
        // A token set by someone else during the call is kept; the refresher's answer replaces
        // only the token it was asked to renew.
        if (token == stale) token = fresh == stale ? stale : fresh;
        return token;
    }

    // A request with the session token; a token the server no longer takes is renewed once and the request
    // repeated with the new one.
    RemoteReply authorized(const char* method, const QString& target, const QByteArray& body = {}) {
        const QString bearer = currentToken();
        RemoteReply reply = endpoint->request(method, target, body, bearer);
        if (reply.status != 401) return reply;
        const QString fresh = renewSession(bearer);
        // An empty token means the session is over and an unchanged one that nothing better is to
        // be had; repeating the request would bring the same 401, so the first reply is handed
        // back.
        if (fresh.isEmpty() || fresh == bearer) return reply;
        // This second reply is final even if it is another 401, so one call makes at most two
        // requests.
        return endpoint->request(method, target, body, fresh);
    }

    // --- status

    void publish(const std::function<void(Status&)>& change) {
        Status copy;
        std::function<void(const Status&)> handler;
        {
            std::lock_guard lock(stateMutex);
            const Status before = state;
            change(state);
            // Handlers hear of real changes only; without this test each successful pull would
            // report the same status again. A field added to Status has to join the comparison, or
            // a change to it alone goes unreported.
            if (before.pendingBatches == state.pendingBatches && before.online == state.online &&
                before.problem == state.problem && before.certificateChanged == state.certificateChanged) {
                return;
            }
            copy = state;
            handler = onStatus;
        }
        // The handler gets a copy and runs after the lock is released, so it may call status()
        // itself.
        if (handler) handler(copy);
    }

    // Ends the back-off and clears the reported problem. A rejected batch counts as reaching the
    // server too: the connection works even though the answer was no.
    void reachedServer() {
        {
            std::lock_guard lock(wakeMutex);
            failures = 0;
            nextAttempt = SteadyClock::now();
        }
        publish([](Status& s) {
            s.online = true;
            s.problem.clear();
            s.certificateChanged = false;
        });
    }

    void missedServer(const RemoteReply& reply) {
        {
            std::lock_guard lock(wakeMutex);
            // Growing delays with full jitter, so that many clients coming back do not retry in step.
            const auto limit = options.retryLimit.count();
            // Doubles the first delay with each failure in a row: 1000 ms becomes 8000 ms after
            // three earlier failures. The shift stops at 20, so a long outage does not overflow
            // the number before the limit is applied.
            qint64 delay = options.retryFirst.count() << std::min(failures, 20);
            delay = std::min<qint64>(delay, limit);
            // Half of the delay is fixed and the rest random. For 8000 ms this gives 4000 plus 0
            // to 4000, so a wait between 4000 and 8000 ms; the added 1 is there because the bound
            // of randombytes_uniform is exclusive.
            delay =
                delay / 2 + static_cast<qint64>(randombytes_uniform(static_cast<uint32_t>(delay / 2 + 1)));
            ++failures;
            nextAttempt = SteadyClock::now() + std::chrono::milliseconds(delay);
        }
        // Prefers the server's own words, then the bare HTTP status, and uses the transport's
        // error when there was no answer.
        const QString problem =
            reply.answered() ? (reply.errorMessage().isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status)
                                                               : reply.errorMessage())
                             : reply.transportError;
        publish([&](Status& s) {
            s.online = false;
            s.problem = problem;
            s.certificateChanged = reply.certificateRefused;
        });
    }

    // Requests add up: passing false leaves an earlier request standing. The back-off is not
    // shortened, so during an outage the request waits for nextAttempt; syncNow() and
    // setSessionToken() move that time themselves before calling this.
    void wake(bool pull, bool send) {
        {
            std::lock_guard lock(wakeMutex);
            pullRequested = pullRequested || pull;
            sendRequested = sendRequested || send;
        }
        wakeUp.notify_all();
    }

    // --- pulls

    // Returns the reply when the server could not be asked or refused; nullopt once the pull is applied.
    std::optional<RemoteReply> pull() {
        std::lock_guard lock(pullMutex);
        const QString target = QStringLiteral("/v1/pull?members=1&cursor=") +
                               QString::fromLatin1(QUrl::toPercentEncoding(cursor));
        const RemoteReply reply = authorized("GET", target);
        if (reply.status != 200) return reply;
        const QJsonObject body = reply.json();
        const QString newCursor = body.value(QStringLiteral("cursor")).toString();
        QStringList changedGroups;
        cache->writeTransaction([&](SqliteConnection& connection,
                                    const SqliteDocumentStore::ApplyWrite& apply, Timestamp) {
            QStringList touched;
            const auto dropScopes = [&](const QJsonValue& scopes) {
                for (const QJsonValue& scope : scopes.toArray()) {
                    touched += RemoteCache::pathsInScope(connection, scope.toString());
                    RemoteCache::dropScope(connection, scope.toString());
                }
            };
            dropScopes(body.value(QStringLiteral("scopesRemoved")));
            dropScopes(body.value(QStringLiteral("scopesReset")));
            for (const QJsonValue& element : body.value(QStringLiteral("documents")).toArray()) {
                const QJsonObject object = element.toObject();
                const QString path = object.value(QStringLiteral("path")).toString();
                validateDocumentPath(path);
                RemoteCache::BaseDocument document;
                document.scope = object.value(QStringLiteral("scope")).toString();
                document.seq = object.value(QStringLiteral("seq")).toString().toLongLong();
                if (!object.value(QStringLiteral("deleted")).toBool()) {
                    document.data = ValueJson::decodeMap(object.value(QStringLiteral("fields")).toObject());
                }
                RemoteCache::putBase(connection, path, document);
                touched << path;
            }
            if (!touched.isEmpty())
                RemoteCache::refreshView(connection, apply, touched,
                                         RemoteCache::pendingFor(connection, touched));
            RemoteCache::setMeta(connection, "cursor", newCursor);
            for (const QString& path : touched) {
                const QStringList segments = path.split(QLatin1Char('/'));
                if (segments.size() >= 2 && segments[0] == QLatin1String("groups") &&
                    !changedGroups.contains(segments[1]))
                    changedGroups << segments[1];
            }
        });
        cursor = newCursor;
        if (!changedGroups.isEmpty()) {
            std::function<void(const QStringList&)> handler;
            {
                std::lock_guard lock(stateMutex);
                handler = onGroupsChanged;
            }
            if (handler) handler(changedGroups);
        }
        return std::nullopt;
    }

    // --- sending

    enum class SendOutcome { Nothing, Applied, Rejected, Failed };

    // The worker's own read connection: reading the queue needs no write transaction.
    std::unique_ptr<SqliteConnection> workerReader;

    // Sends the oldest batch and settles its answer before returning. Because one batch is under
    // way at a time, the order on the server is the order of the commits here, which chained
    // preconditions depend on.
    SendOutcome sendFirst() {
        if (!workerReader) workerReader = std::make_unique<SqliteConnection>(cache->filePath(), false);
        SqliteConnection& connection = *workerReader;
        std::optional<RemoteCache::PendingBatch> batch = RemoteCache::firstPending(connection);
        QJsonArray preconditions;
        if (batch) {
            for (const RemoteCache::Precondition& precondition : batch->preconditions) {
                qint64 seq = precondition.seq;
                // The earlier batch this edit built on has been answered by now, so its stamp is
                // in the cache. If batch 5 wrote a payment and was applied at stamp 40, batch 6,
                // queued as chained to it, is sent with 40.
                if (seq == RemoteCache::kChained) {
                    const auto server = RemoteCache::base(connection, precondition.path);
                    // Zero stands for a document the cache does not hold, or holds as deleted.
                    seq = server && server->data ? server->seq : 0;
                }
                preconditions.append(QJsonObject{{QStringLiteral("path"), precondition.path},
                                                 {QStringLiteral("seq"), QString::number(seq)}});
            }
        }
        if (!batch) return SendOutcome::Nothing;
        const QJsonObject request{{QStringLiteral("clientId"), clientId},
                                  {QStringLiteral("mutationId"), QString::number(batch->mutationId)},
                                  {QStringLiteral("writes"), RemoteCache::encodeWrites(batch->writes)},
                                  {QStringLiteral("preconditions"), preconditions}};
        const RemoteReply reply = authorized("POST", QStringLiteral("/v1/commit"),
                                             QJsonDocument(request).toJson(QJsonDocument::Compact));
        // The batch stays at the head of the queue and the back-off starts; later batches wait
        // behind it so that none overtakes it.
        if (transientStatus(reply.status)) {
            missedServer(reply);
            return SendOutcome::Failed;
        }
        reachedServer();
        const QJsonObject body = reply.json();
        // Both the HTTP status and the body have to say so. A 200 without the word "applied" is
        // handled as a refusal.
        if (reply.status == 200 &&
            body.value(QStringLiteral("status")).toString() == QLatin1String("applied")) {
            applied(*batch, body);
            return SendOutcome::Applied;
        }
        rejected(*batch, reply);
        return SendOutcome::Rejected;
    }

    // The server applied the batch: its result becomes the server copy of the touched documents (a pull
    // brings the exact copies soon after), stamped so that the next edit's precondition names the right
    // version.
    void applied(const RemoteCache::PendingBatch& batch, const QJsonObject& body) {
        const Timestamp commitTime =
            Timestamp::fromMicros(body.value(QStringLiteral("commitTime")).toString().toLongLong());
        const QJsonObject scopes = body.value(QStringLiteral("scopes")).toObject();
        cache->writeTransaction(
            [&](SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite& apply, Timestamp) {
                // Collects one result per document, so a batch that sets a document and then
                // updates it builds the second write on the first and stores the outcome once.
                std::map<QString, RemoteCache::BaseDocument> results;
                QStringList touched;
                for (const WriteOperation& write : batch.writes) {
                    auto found = results.find(write.documentPath);
                    if (found == results.end()) {
                        RemoteCache::BaseDocument document;
                        if (auto server = RemoteCache::base(connection, write.documentPath))
                            document = *server;
                        document.scope = AccessRules::scopeOf(write.documentPath);
                        // The reply gives stamps by scope, not by document, so documents of one
                        // scope written in this batch share a stamp. A scope missing from the
                        // reply gives 0.
                        document.seq = scopes.value(document.scope).toString().toLongLong();
                        found = results.emplace(write.documentPath, document).first;
                        touched << write.documentPath;
                    }
                    try {
                        // Replays the write with the server's commit time, which replaces the
                        // local estimate the view has shown so far.
                        found->second.data = DocumentMutation::apply(write, found->second.data, commitTime);
                    } catch (const StoreError&) {
                        // The server's copy was newer than ours; the next pull brings it.
                    }
                }
                for (const auto& [path, document] : results) {
                    // Without a stamp from the reply the result is not stored, since a later edit
                    // could not name its version; the server copy held so far stays.
                    if (document.seq > 0) RemoteCache::putBase(connection, path, document);
                }
                // Has to come before the refresh: while the batch is still queued, pendingFor()
                // would return it and its writes would be laid over their own result.
                RemoteCache::dequeue(connection, batch.mutationId);
                RemoteCache::refreshView(connection, apply, touched,
                                         RemoteCache::pendingFor(connection, touched));
            });
        publish([](Status& s) { --s.pendingBatches; });
    }

    // The server refused the batch: it leaves the view (the server's copies it sent back take its place) and
    // is kept among the rejected ones.
    void rejected(const RemoteCache::PendingBatch& batch, const RemoteReply& reply) {
        const QJsonObject body = reply.json();
        Rejection rejection;
        rejection.mutationId = batch.mutationId;
        rejection.writes = batch.writes;
        rejection.code = reply.errorCode();
        rejection.message = reply.errorMessage();
        if (rejection.code.isEmpty()) rejection.code = QStringLiteral("internal");
        cache->writeTransaction([&](SqliteConnection& connection,
                                    const SqliteDocumentStore::ApplyWrite& apply, Timestamp) {
            QStringList touched;
            for (const WriteOperation& write : batch.writes) touched << write.documentPath;
            // Named from the view before it is rolled back: an edit that left the title alone still names
            // the expense, and so does one of an expense the server no longer has.
            const std::vector<RemoteCache::PendingBatch> shown = RemoteCache::pendingFor(connection, touched);
            rejection.subject = RejectionText::subjectOf(batch.writes, [&](const QString& path) {
                const std::optional<RemoteCache::BaseDocument> base = RemoteCache::base(connection, path);
                return RemoteCache::overlay(base ? base->data : std::nullopt, shown, path);
            });
            for (const QJsonValue& element : body.value(QStringLiteral("documents")).toArray()) {
                const QJsonObject object = element.toObject();
                const QString path = object.value(QStringLiteral("path")).toString();
                if (!touched.contains(path)) continue;
                RemoteCache::BaseDocument document;
                document.scope = AccessRules::scopeOf(path);
                document.seq = object.value(QStringLiteral("seq")).toString().toLongLong();
                if (!object.value(QStringLiteral("deleted")).toBool()) {
                    try {
                        document.data =
                            ValueJson::decodeMap(object.value(QStringLiteral("fields")).toObject());
                    } catch (const StoreError&) {
                        continue;
                    }
                }
                RemoteCache::putBase(connection, path, document, true);
            }
            RemoteCache::dequeue(connection, batch.mutationId);
            RemoteCache::recordRejected(connection, batch, rejection.code, rejection.message, clock->now(),
                                        rejection.subject);
            RemoteCache::refreshView(connection, apply, touched,
                                     RemoteCache::pendingFor(connection, touched));
        });
        qWarning().noquote() << "RemoteDocumentStore: batch" << batch.mutationId
                             << "rejected:" << rejection.code << rejection.message;
        publish([](Status& s) { --s.pendingBatches; });
        std::function<void(const Rejection&)> handler;
        std::function<void(const QStringList&)> groupsHandler;
        {
            std::lock_guard lock(stateMutex);
            handler = onRejected;
            groupsHandler = onGroupsChanged;
        }
        if (handler) handler(rejection);
        // What was worked out from the undone change no longer holds.
        QStringList groups;
        for (const WriteOperation& write : batch.writes) {
            const QStringList segments = write.documentPath.split(QLatin1Char('/'));
            if (segments.size() >= 2 && segments[0] == QLatin1String("groups") &&
                !groups.contains(segments[1]))
                groups << segments[1];
        }
        if (groupsHandler && !groups.isEmpty()) groupsHandler(groups);
    }

    // Brings the server's copy of a document outside the replicated scopes into the cache, unless the cache
    // has one. Absent on the server: nothing changes. Offline: StoreError("unavailable").
    void adoptServerCopy(const QString& path) {
        if (cache->getDocument(path, Source::ServerWithCacheFallback).exists()) return;
        const RemoteReply reply =
            authorized("GET", QStringLiteral("/v1/documents/") +
                                  QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
        if (reply.status == 404) return;
        if (reply.status != 200) throw errorFrom(reply, QStringLiteral("The server refused the read"));
        const QJsonObject body = reply.json();
        RemoteCache::BaseDocument document;
        document.scope = AccessRules::scopeOf(path);
        document.seq = body.value(QStringLiteral("seq")).toString().toLongLong();
        document.data = ValueJson::decodeMap(body.value(QStringLiteral("fields")).toObject());
        cache->writeTransaction([&](SqliteConnection& connection,
                                    const SqliteDocumentStore::ApplyWrite& apply, Timestamp) {
            if (RemoteCache::base(connection, path)) return;
            RemoteCache::putBase(connection, path, document);
            RemoteCache::refreshView(connection, apply, {path}, RemoteCache::pendingFor(connection, {path}));
        });
    }

    // Whether a write of ours to the document is still queued (its view then shows that write).
    // The server sends the documents of everyone sharing a group with us; those the cache holds are current.
    bool replicated(const QString& path) {
        SqliteConnection connection(cache->filePath(), false);
        return RemoteCache::base(connection, path).has_value();
    }

    // Whether a write of ours to the document is still queued (its view then shows that write).
    bool pendingWriteTo(const QString& path) {
        // The count in memory answers the usual case of an empty queue without opening a
        // connection to the file.
        if (status().pendingBatches == 0) return false;
        SqliteConnection connection(cache->filePath(), false);
        return RemoteCache::pendingTouches(connection, path);
    }

    Status status() const {
        std::lock_guard lock(stateMutex);
        return state;
    }

    // --- checking a batch before it is queued

    // Why the server would refuse the batch by the shared rules, judged on what the cache shows (the server's
    // copies with our pending writes, which go first); nullopt when it may go. Another user's own document is
    // not replicated, so a write to it is left to the server.
    std::optional<QString> refusedLocally(const std::vector<WriteOperation>& writes) {
        std::map<QString, std::optional<ValueMap>> before;
        const auto read = [&](const QString& path) -> std::optional<ValueMap> {
            auto found = before.find(path);
            if (found == before.end()) {
                const DocumentSnapshot snapshot = cache->getDocument(path, Source::ServerWithCacheFallback);
                found = before
                            .emplace(path, snapshot.exists() ? std::optional<ValueMap>(snapshot.data())
                                                             : std::nullopt)
                            .first;
            }
            return found->second;
        };
        std::map<QString, std::optional<ValueMap>> after;
        QStringList touched;
        const Timestamp now = clock->now();
        for (const WriteOperation& write : writes) {
            auto found = after.find(write.documentPath);
            if (found == after.end())
                found = after.emplace(write.documentPath, read(write.documentPath)).first;
            try {
                found->second = DocumentMutation::apply(write, found->second, now);
            } catch (const StoreError&) {
                return std::nullopt;  // the cache's own commit reports it
            }
            if (!touched.contains(write.documentPath)) touched << write.documentPath;
        }
        // A pending guest's document is not replicated: whether it may be changed depends on what the server
        // has, so it is left to the server. Any other write to another user's document is refused whatever it
        // had.
        touched.removeIf([&](const QString& path) {
            const QStringList segments = path.split(QLatin1Char('/'));
            if (segments.size() != 2 || segments[0] != QLatin1String("users") || segments[1] == uid)
                return false;
            const std::optional<ValueMap>& result = after[path];
            const bool pending = result && (result->value(QStringLiteral("isPending")).toBool() ||
                                            result->value(QStringLiteral("is_pending")).toBool());
            return pending && !read(path);
        });
        AccessRules::BatchFacts facts;
        facts.wasMember = [&](const QString& groupId, const QString& member) {
            return AccessRules::membersOf(read(QStringLiteral("groups/") + groupId)).contains(member);
        };
        facts.before = read;
        facts.after = [&](const QString& path) -> std::optional<ValueMap> {
            const auto found = after.find(path);
            return found != after.end() ? found->second : read(path);
        };
        return AccessRules::checkBatch(uid, touched, facts);
    }

    // --- threads

    void runWorker() {
        // Holds wakeMutex except around network calls and the handling of their results, so other
        // threads can post requests while one is being served.
        std::unique_lock lock(wakeMutex);
        while (!stopping) {
            const auto now = SteadyClock::now();
            if (now >= nextPull) pullRequested = true;
            const bool mayTry = now >= nextAttempt;
            // A long queue goes out first, with a pull now and then so that others' changes still show.
            if (mayTry && pullRequested && (!sendRequested || sendsSincePull >= kSendsPerPull)) {
                // Cleared before the pull starts, not after it: a poke that arrives while the pull
                // is running sets the flag again and leads to another pull.
                pullRequested = false;
                sendsSincePull = 0;
                nextPull = now + options.pullInterval;
                lock.unlock();
                std::optional<RemoteReply> failed;
                try {
                    failed = pull();
                } catch (const StoreError& error) {
                    qWarning().noquote() << "RemoteDocumentStore: pull not applied:" << error.what();
                    // Turned into an ordinary failure, so that a reply which cannot be stored is
                    // tried again after a delay and not in a tight loop.
                    failed = RemoteReply{};
                    failed->transportError = error.message();
                }
                if (failed)
                    missedServer(*failed);
                else
                    reachedServer();
                lock.lock();
                // The pull is still owed; it is repeated once nextAttempt has passed.
                if (failed) pullRequested = true;
                continue;
            }
            if (mayTry && sendRequested) {
                lock.unlock();
                SendOutcome outcome = SendOutcome::Failed;
                try {
                    outcome = sendFirst();
                } catch (const StoreError& error) {
                    qWarning().noquote() << "RemoteDocumentStore: send failed:" << error.what();
                    RemoteReply failure;
                    failure.transportError = error.message();
                    missedServer(failure);
                }
                lock.lock();
                if (outcome == SendOutcome::Nothing) sendRequested = false;
                if (outcome == SendOutcome::Applied || outcome == SendOutcome::Rejected) ++sendsSincePull;
                // What others changed alongside a rejection is pulled, so the view shows the server's state.
                if (outcome == SendOutcome::Rejected) pullRequested = true;
                continue;
            }
            // Sleeps until the next routine pull, or until the back-off ends if work is waiting:
            // with a pull due in 60 seconds and a retry in 4, it wakes after 4. An early wake-up
            // does no harm, since the loop works everything out anew.
            auto until = nextPull;
            if ((pullRequested || sendRequested) && nextAttempt < until) until = nextAttempt;
            wakeUp.wait_until(lock, until);
        }
    }

    void runStreamer() {
        QByteArray buffer;
        const auto onData = [&](const QByteArray& chunk) {
            buffer += chunk;
            qsizetype end;
            while ((end = buffer.indexOf("\n\n")) >= 0) {
                const QByteArray event = buffer.left(end);
                buffer.remove(0, end + 2);
                if (event.startsWith(": connected")) {
                    // Pokes missed while the stream was down are made up by a pull; queued writes go out now.
                    reachedServer();
                    wake(true, true);
                } else if (event.contains("event: poke")) {
                    wake(true, false);
                }
            }
        };
        while (!stopFlag) {
            buffer.clear();
            const QString bearer = currentToken();
            RemoteReply reply;
            if (!bearer.isEmpty())
                reply = endpoint->stream(QStringLiteral("/v1/stream"), bearer, onData, stopFlag);
            if (stopFlag) break;
            // A token the server no longer takes: renewed, and the stream opened again at once.
            if (reply.status == 401) {
                const QString fresh = renewSession(bearer);
                if (!fresh.isEmpty() && fresh != bearer) continue;
            }
            std::unique_lock lock(wakeMutex);
            // Reconnect after the same kind of delay as the sender's retries.
            const auto delay =
                std::max(options.retryFirst,
                         std::min<std::chrono::milliseconds>(
                             options.retryLimit, options.retryFirst * (1 << std::min(failures, 10))));
            const std::uint64_t asked = tryNowRequests;
            wakeUp.wait_for(lock, delay, [&] { return stopping || tryNowRequests != asked; });
        }
    }
};

std::shared_ptr<RemoteDocumentStore> RemoteDocumentStore::open(const QString& cachePath,
                                                               std::shared_ptr<RemoteEndpoint> endpoint,
                                                               Session session) {
    return open(cachePath, std::move(endpoint), std::move(session), Clock::system(), Options{});
}

std::shared_ptr<RemoteDocumentStore> RemoteDocumentStore::open(const QString& cachePath,
                                                               std::shared_ptr<RemoteEndpoint> endpoint,
                                                               Session session, std::shared_ptr<Clock> clock,
                                                               Options options) {
    if (sodium_init() < 0)
        throw StoreError(QStringLiteral("unavailable"), QStringLiteral("libsodium cannot start"));
    auto impl = std::make_unique<Impl>();
    impl->endpoint = std::move(endpoint);
    impl->clock = clock ? std::move(clock) : Clock::system();
    impl->options = options;
    impl->uid = session.uid;
    impl->token = session.token;
    // The copy holds the account's groups and its queued writes: readable by the OS user alone, like the
    // embedded database (SQLite gives its -wal and -shm files the mode of the main file).
    try {
        if (!QFileInfo::exists(cachePath)) PrivateFile::create(cachePath, {});
        for (const QString& file :
             {cachePath, cachePath + QStringLiteral("-wal"), cachePath + QStringLiteral("-shm")}) {
            if (QFileInfo::exists(file)) QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        }
    } catch (const std::exception& error) {
        throw StoreError(
            QStringLiteral("unavailable"),
            QStringLiteral("The local copy cannot be created: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    impl->cache = SqliteDocumentStore::open(cachePath, impl->clock,
                                            SqliteDocumentStore::Options{options.safetyCheckInterval});
    qint64 pending = 0;
    impl->cache->writeTransaction(
        [&](SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite&, Timestamp) {
            RemoteCache::createTables(connection);
            impl->clientId = RemoteCache::meta(connection, "client_id");
            if (impl->clientId.isEmpty()) {
                impl->clientId = DocumentDatabase::generateId();
                RemoteCache::setMeta(connection, "client_id", impl->clientId);
                RemoteCache::setMeta(connection, "next_mutation", QStringLiteral("1"));
                RemoteCache::setMeta(connection, "uid", session.uid);
            } else if (RemoteCache::meta(connection, "uid") != session.uid) {
                throw StoreError(QStringLiteral("invalid-argument"),
                                 QStringLiteral("This cache file belongs to another account"));
            }
            impl->cursor = RemoteCache::meta(connection, "cursor");
            pending = RemoteCache::pendingCount(connection);
        });
    impl->state.pendingBatches = static_cast<int>(pending);
    Impl* raw = impl.get();
    std::shared_ptr<RemoteDocumentStore> store(new RemoteDocumentStore(std::move(impl)));
    raw->worker = std::thread([raw] { raw->runWorker(); });
    if (options.listenForPokes) raw->streamer = std::thread([raw] { raw->runStreamer(); });
    return store;
}

QString RemoteDocumentStore::cacheFileName(const QString& baseUrl, const QString& uid) {
    // Trailing slashes and letter case do not count, so the same server written in two ways leads
    // to the same cache file.
    QString server = baseUrl;
    while (server.endsWith(QLatin1Char('/'))) server.chop(1);
    // The first 16 hex digits of the hash, eight bytes, keep the name short and free of characters
    // a file name cannot hold.
    const QByteArray key =
        QCryptographicHash::hash(server.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    QString account = uid;
    // Characters outside this set become underscores, so the ids a.b and a_b give the same name;
    // open() tells them apart by the owner stored in the file.
    account.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return QStringLiteral("remote-%1-%2.db").arg(QString::fromLatin1(key), account);
}

RemoteDocumentStore::RemoteDocumentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RemoteDocumentStore::~RemoteDocumentStore() {
    {
        // Set under the lock, so a thread that has just tested the flag and is about to wait
        // cannot miss the notification.
        std::lock_guard lock(impl_->wakeMutex);
        impl_->stopping = true;
    }
    impl_->stopFlag = true;
    impl_->wakeUp.notify_all();
    // Waits for a request in progress to return. The last reference must therefore not be dropped
    // on the worker or the streamer, for instance inside a handler, because a thread cannot join
    // itself.
    if (impl_->worker.joinable()) impl_->worker.join();
    if (impl_->streamer.joinable()) impl_->streamer.join();
}

// Handlers are copied under the lock and called after it is released, so the old one may still be
// running, or about to run, when this returns. That is true of the other setters here as well.
void RemoteDocumentStore::setRejectionHandler(std::function<void(const Rejection&)> handler) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->onRejected = std::move(handler);
}

void RemoteDocumentStore::setStatusHandler(std::function<void(const Status&)> handler) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->onStatus = std::move(handler);
}

void RemoteDocumentStore::setGroupsChangedHandler(std::function<void(const QStringList& groupIds)> handler) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->onGroupsChanged = std::move(handler);
}

// An empty function switches renewal off: a 401 is then returned to the caller as it came.
void RemoteDocumentStore::setSessionRefresher(std::function<QString(const QString& staleToken)> refresher) {
    std::lock_guard lock(impl_->stateMutex);
    impl_->refresher = std::move(refresher);
}

void RemoteDocumentStore::setSessionToken(const QString& token) {
    {
        // The token is in place before the worker is woken, so the requests that follow already
        // use it.
        std::lock_guard lock(impl_->stateMutex);
        impl_->token = token;
    }
    {
        std::lock_guard lock(impl_->wakeMutex);
        // Ends the current back-off: batches that failed with a 401 are waiting for just this
        // token and need not sit out the delay.
        impl_->nextAttempt = std::chrono::steady_clock::now();
    }
    impl_->wake(true, true);
}

RemoteDocumentStore::Status RemoteDocumentStore::status() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->state;
}

int RemoteDocumentStore::pendingCount() const { return status().pendingBatches; }

std::vector<RemoteDocumentStore::Rejection> RemoteDocumentStore::rejectedBatches() const {
    std::vector<Rejection> result;
    // Reads through a connection of its own, so it can be called from any thread; the table also
    // holds refusals from earlier runs.
    SqliteConnection connection(impl_->cache->filePath(), false);
    SqliteStatement statement = connection.prepare(
        "SELECT mutation_id, writes, code, message FROM remote_rejected ORDER BY mutation_id");
    while (statement.step()) {
        Rejection rejection;
        rejection.mutationId = statement.columnInt(0);
        rejection.writes =
            RemoteCache::decodeWrites(QJsonDocument::fromJson(statement.columnText(1).toUtf8()).array());
        rejection.code = statement.columnText(2);
        rejection.message = statement.columnText(3);
        result.push_back(std::move(rejection));
    }
    return result;
}

std::vector<RemoteDocumentStore::Rejection> RemoteDocumentStore::openRejections() const {
    std::vector<Rejection> result;
    SqliteConnection connection(impl_->cache->filePath(), false);
    SqliteStatement statement = connection.prepare(
        "SELECT r.mutation_id, r.writes, r.code, r.message, o.subject FROM remote_rejected_open o "
        "JOIN remote_rejected r ON r.mutation_id = o.mutation_id ORDER BY r.mutation_id");
    while (statement.step()) {
        Rejection rejection;
        rejection.mutationId = statement.columnInt(0);
        rejection.writes =
            RemoteCache::decodeWrites(QJsonDocument::fromJson(statement.columnText(1).toUtf8()).array());
        rejection.code = statement.columnText(2);
        rejection.message = statement.columnText(3);
        rejection.subject = statement.columnText(4);
        result.push_back(std::move(rejection));
    }
    return result;
}

void RemoteDocumentStore::settleRejection(qint64 mutationId) {
    impl_->cache->writeTransaction(
        [mutationId](SqliteConnection& connection, const SqliteDocumentStore::ApplyWrite&, Timestamp) {
            RemoteCache::settleRejected(connection, mutationId);
        });
}

void RemoteDocumentStore::syncNow() {
    {
        std::lock_guard lock(impl_->wakeMutex);
        impl_->nextAttempt = std::chrono::steady_clock::now();
        ++impl_->tryNowRequests;
    }
    impl_->wake(true, true);
}

// Runs the pull on the caller's thread and blocks it, including the time another pull still needs.
// Queued batches are not sent by this.
void RemoteDocumentStore::pullNow() {
    if (auto failed = impl_->pull()) throw errorFrom(*failed, QStringLiteral("The server refused the pull"));
}

DocumentSnapshot RemoteDocumentStore::getDocument(const QString& path, Source source) {
    validateDocumentPath(path);
    const bool outside =
        otherUsersDocument(path, impl_->uid) && !impl_->pendingWriteTo(path) && !impl_->replicated(path);
    if (source == Source::ServerWithCacheFallback && !outside) return impl_->cache->getDocument(path, source);
    if (source == Source::ServerWithCacheFallback) {
        // Another user's document is not replicated: a recent copy serves, otherwise the server is asked.
        std::lock_guard lock(impl_->stateMutex);
        const auto found = impl_->fetched.find(path);
        if (found != impl_->fetched.end() && SteadyClock::now() - found->second.at < std::chrono::seconds(30))
            return DocumentSnapshot(path, found->second.data.has_value(),
                                    found->second.data.value_or(ValueMap{}));
    }
    // Read from the server itself (also documents outside the replicated scopes).
    const RemoteReply reply = impl_->authorized(
        "GET", QStringLiteral("/v1/documents/") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
    if (!reply.answered() && outside && source == Source::ServerWithCacheFallback) {
        // Offline: the copy read earlier in this run, however old; without one, absence here proves nothing.
        std::lock_guard lock(impl_->stateMutex);
        const auto found = impl_->fetched.find(path);
        if (found != impl_->fetched.end())
            return DocumentSnapshot(path, found->second.data.has_value(),
                                    found->second.data.value_or(ValueMap{}));
    }
    if (reply.status == 404) {
        if (outside) {
            std::lock_guard lock(impl_->stateMutex);
            impl_->fetched[path] = Impl::FetchedCopy{std::nullopt, SteadyClock::now()};
        }
        return DocumentSnapshot(path, false, {});
    }
    if (reply.status != 200) throw errorFrom(reply, QStringLiteral("The server refused the read"));
    const QJsonObject body = reply.json();
    ValueMap data = ValueJson::decodeMap(body.value(QStringLiteral("fields")).toObject());
    if (outside) {
        std::lock_guard lock(impl_->stateMutex);
        impl_->fetched[path] = Impl::FetchedCopy{data, SteadyClock::now()};
    }
    return DocumentSnapshot(path, true, std::move(data));
}

QuerySnapshot RemoteDocumentStore::runQuery(const QuerySpec& query, Source source) {
    // Other users are not replicated: a search by address is the server's to answer, and needs it.
    if (const std::optional<QString> prefix = emailPrefixSearch(query)) {
        const RemoteReply reply =
            impl_->authorized("GET", QStringLiteral("/v1/users?emailPrefix=") +
                                         QString::fromLatin1(QUrl::toPercentEncoding(*prefix)));
        if (!reply.answered()) {
            throw StoreError(
                QStringLiteral("unavailable"),
                QStringLiteral("Finding people needs a connection to the server (%1)")
                    .arg(reply.certificateRefused ? QStringLiteral("it showed another certificate")
                                                  : reply.transportError));
        }
        if (reply.status != 200) throw errorFrom(reply, QStringLiteral("The server refused the search"));
        QuerySnapshot result;
        for (const QJsonValue& element : reply.json().value(QStringLiteral("users")).toArray()) {
            const QJsonObject object = element.toObject();
            const QString path = object.value(QStringLiteral("path")).toString();
            if (object.value(QStringLiteral("deleted")).toBool()) continue;
            result.docs.emplace_back(path, true,
                                     ValueJson::decodeMap(object.value(QStringLiteral("fields")).toObject()));
            if (query.limit && static_cast<int>(result.docs.size()) >= *query.limit) break;
        }
        return result;
    }
    // The server answers no other queries: a server-only query brings the cache up to date first and fails
    // offline.
    if (source == Source::ServerOnly) pullNow();
    return impl_->cache->runQuery(query, Source::ServerWithCacheFallback);
}

std::size_t RemoteDocumentStore::readCollectionTree(const QString& collectionPath,
                                                    const PartReader& startPart, const PartDone& partDone) {
    return impl_->cache->readCollectionTree(collectionPath, startPart, partDone);
}

std::size_t RemoteDocumentStore::readCollection(const QString& collectionPath, const RowReader& read) {
    return impl_->cache->readCollection(collectionPath, read);
}

void RemoteDocumentStore::commit(const std::vector<WriteOperation>& writes) {
    for (const WriteOperation& write : writes) DocumentMutation::validate(write);
    if (writes.empty()) return;
    if (writes.size() > static_cast<std::size_t>(kSyncMaxWrites)) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A batch holds at most %1 writes; this one has %2")
                             .arg(kSyncMaxWrites)
                             .arg(writes.size()));
    }
    // The envelope and the preconditions add at most a few kilobytes per write to the encoded writes.
    const QByteArray encoded =
        QJsonDocument(RemoteCache::encodeWrites(writes)).toJson(QJsonDocument::Compact);
    if (static_cast<std::size_t>(encoded.size()) + writes.size() * 256 + 1024 > kSyncMaxRequestBytes) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("This change is too large to send to the server (%1 MB at most)")
                             .arg(kSyncMaxRequestBytes / (1024 * 1024)));
    }
    // Another user's document (a pending guest) is not replicated: an update needs the server's copy here
    // first, as it would on the server.
    for (const WriteOperation& write : writes) {
        if (write.kind == WriteOperation::Kind::Update && otherUsersDocument(write.documentPath, impl_->uid))
            impl_->adoptServerCopy(write.documentPath);
    }
    // A batch the server would surely refuse fails here, instead of showing and being rolled back later.
    if (const std::optional<QString> refusal = impl_->refusedLocally(writes))
        throw StoreError(QStringLiteral("permission-denied"), *refusal);
    impl_->cache->writeTransaction([&](SqliteConnection& connection,
                                       const SqliteDocumentStore::ApplyWrite& apply, Timestamp commitTime) {
        RemoteCache::PendingBatch batch;
        batch.writtenAt = commitTime;
        batch.writes = writes;
        QStringList named;
        for (const WriteOperation& write : writes) {
            if (carriesPrecondition(write, writes) && !named.contains(write.documentPath)) {
                named << write.documentPath;
                qint64 seq = RemoteCache::kChained;
                if (!RemoteCache::pendingTouches(connection, write.documentPath)) {
                    const auto server = RemoteCache::base(connection, write.documentPath);
                    seq = server && server->data ? server->seq : 0;
                }
                batch.preconditions.push_back({write.documentPath, seq});
            }
        }
        // The view changes in the same transaction that queues the batch: it shows at once and is never lost.
        for (const WriteOperation& write : writes) apply(write);
        batch.mutationId = RemoteCache::meta(connection, "next_mutation").toLongLong();
        RemoteCache::setMeta(connection, "next_mutation", QString::number(batch.mutationId + 1));
        RemoteCache::enqueue(connection, batch);
    });
    impl_->publish([](Status& s) { ++s.pendingBatches; });
    impl_->wake(false, true);
}

ListenerRegistration RemoteDocumentStore::listenDocument(const QString& path, QObject* context,
                                                         DocumentListener onChange,
                                                         ListenErrorHandler onError) {
    // Listens to the cache alone. Local commits, pulls and the server's answers all write the view
    // through the cache's transactions, so listeners need no separate path for remote changes.
    return impl_->cache->listenDocument(path, context, std::move(onChange), std::move(onError));
}

ListenerRegistration RemoteDocumentStore::listenQuery(const QuerySpec& query, QObject* context,
                                                      QueryListener onChange, ListenErrorHandler onError) {
    return impl_->cache->listenQuery(query, context, std::move(onChange), std::move(onError));
}

}  // namespace quorvel
