/*
 * Answers the HTTP requests of the sync service: accounts and sessions, batched writes,
 * incremental pulls, single reads, user search, and the small HTML pages behind email links. A
 * plain request goes through handle, which parses the target, lets route pick a handler and turns
 * exceptions into error replies; openStream takes a separate path, because an admitted stream has
 * no finished reply. Session questions go to sessions_, data goes through ledger_, and hub_ holds
 * the open streams. A commit returns the scopes it bumped with their new numbers, and those
 * numbers are what the hub is poked with, so clients know to pull. The cursor of a pull travels to
 * the client as opaque text and comes back on the next pull.
 */
#include "sync_server.h"

#include "co_member_documents.h"
#include "private_expense_filter.h"

#include "shared/auth/account_policy.h"
#include "shared/models/pending_guest_merge.h"
#include "shared/store/access_rules.h"
#include "shared/store/document_mutation.h"
#include "shared/store/value_json.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace quorvel::server {

namespace {

const QString kUsers = QStringLiteral("users");

HttpReply json(int status, const QJsonObject& body) {
    return HttpReply{
        status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), {}};
}

// Gives JSON errors one shape, {"error":{"code":...,"message":...}}, so a client can branch on the
// code and show the message.
HttpReply error(int status, const QString& code, const QString& message) {
    return json(status,
                QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                  {QStringLiteral("message"), message}}}});
}

// Throws ServiceError 400 instead of returning an empty object, so handlers can tell a bad body
// from missing fields. An empty body fails as malformed JSON too.
QJsonObject parseObject(const std::string& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw ServiceError(400, QStringLiteral("invalid-argument"),
                           QStringLiteral("Malformed JSON: ") + parseError.errorString());
    }
    // Valid JSON such as [] parses without an error and is refused here.
    if (!document.isObject())
        throw ServiceError(400, QStringLiteral("invalid-argument"),
                           QStringLiteral("The body must be a JSON object"));
    return document.object();
}

QJsonObject sessionJson(const IssuedSession& session) {
    // expiresAt goes out as a string because JSON numbers are commonly read as doubles, which lose
    // whole numbers above 2^53.
    return QJsonObject{{QStringLiteral("token"), session.token},
                       {QStringLiteral("uid"), session.uid},
                       {QStringLiteral("email"), session.email},
                       {QStringLiteral("emailVerified"), session.emailVerified},
                       {QStringLiteral("expiresAt"), QString::number(session.expiresAt)}};
}

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The range is tested before the cast, since converting a double outside the range of
        // qint64 is undefined. The bound is 2^53 and is itself excluded: 2^53 + 1 rounds to the
        // same double, so the sender's number could no longer be told. Larger numbers have to come
        // as strings.
        if (d >= 0 && d < 9007199254740992.0 && d == static_cast<double>(static_cast<qint64>(d)))
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok && number >= 0) return number;
    }
    return std::nullopt;
}

// Returns an empty string when the header is absent or has another scheme; the session service
// then decides what an empty token means. The scheme is matched without regard to case.
QString bearerToken(const HttpRequest& request) {
    const QString header = QString::fromStdString(request.authorization).trimmed();
    if (!header.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive)) return {};
    // "Bearer " is seven characters long, and the second trim drops extra spaces before the token.
    return header.mid(7).trimmed();
}

// Reads the writes of a batch; throws StoreError("invalid-argument") on the first that cannot be stored.
std::vector<WriteOperation> parseWrites(const QJsonValue& value) {
    const auto invalid = [](const QString& message) {
        return StoreError(QStringLiteral("invalid-argument"), message);
    };
    if (!value.isArray()) throw invalid(QStringLiteral("\"writes\" must be a list"));
    const QJsonArray array = value.toArray();
    // The size is checked before anything is decoded, so an oversized batch costs no more than its
    // JSON parse.
    if (array.size() > SyncLedger::kMaxWrites) {
        throw invalid(QStringLiteral("A batch holds at most %1 writes; this one has %2")
                          .arg(SyncLedger::kMaxWrites)
                          .arg(array.size()));
    }
    std::vector<WriteOperation> writes;
    writes.reserve(array.size());
    for (const QJsonValue& element : array) {
        // An element that is not an object becomes an empty one here, so its op is empty and it
        // ends at the "Unknown operation" error below.
        const QJsonObject object = element.toObject();
        WriteOperation write;
        const QString op = object.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("set"))
            write.kind = WriteOperation::Kind::Set;
        else if (op == QLatin1String("merge"))
            write.kind = WriteOperation::Kind::SetMerge;
        else if (op == QLatin1String("update"))
            write.kind = WriteOperation::Kind::Update;
        else if (op == QLatin1String("delete"))
            write.kind = WriteOperation::Kind::Delete;
        else
            throw invalid(QStringLiteral("Unknown operation \"%1\"").arg(op));
        write.documentPath = object.value(QStringLiteral("path")).toString();
        validateDocumentPath(write.documentPath);
        // A delete carries no data, so "fields" is neither required nor read for it; the other
        // kinds are refused when it is missing or not an object.
        if (write.kind != WriteOperation::Kind::Delete) {
            const QJsonValue fields = object.value(QStringLiteral("fields"));
            if (!fields.isObject())
                throw invalid(QStringLiteral("A %1 of %2 needs \"fields\"").arg(op, write.documentPath));
            write.data = ValueJson::decodeMap(fields.toObject(), true);
        }
        // Runs once kind, path and data are filled in, because it judges the write as a whole.
        DocumentMutation::validate(write);
        writes.push_back(std::move(write));
    }
    return writes;
}

// Packs the epoch and the number of each scope as compact JSON, {"e":epoch,"s":{scope:"12"}}, in
// URL-safe Base64 without padding, so the text fits in a query parameter. The numbers are strings
// to stay exact beyond 2^53. decodeCursor must be changed together with this.
QString encodeCursor(const SyncLedger::Cursor& cursor) {
    QJsonObject scopes;
    for (const auto& [scope, seq] : cursor.scopes) scopes.insert(scope, QString::number(seq));
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("e"), cursor.epoch}, {QStringLiteral("s"), scopes}})
            .toJson(QJsonDocument::Compact);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reverses encodeCursor. Empty text gives a default cursor, which is how a first pull without the
// parameter starts. A missing "e" or "s" reads as empty and is not an error; broken Base64, a root
// that is not an object, or a scope number integerOf rejects is answered with 400.
SyncLedger::Cursor decodeCursor(const QString& text) {
    SyncLedger::Cursor cursor;
    if (text.isEmpty()) return cursor;
    const auto bad = [] {
        return ServiceError(400, QStringLiteral("invalid-argument"), QStringLiteral("Malformed cursor"));
    };
    // Without the abort flag Qt skips characters outside the alphabet and decodes the rest, so
    // damaged text could pass as another cursor.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw bad();
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject()) throw bad();
    cursor.epoch = document.object().value(QStringLiteral("e")).toString();
    const QJsonObject scopes = document.object().value(QStringLiteral("s")).toObject();
    for (auto it = scopes.begin(); it != scopes.end(); ++it) {
        const auto seq = integerOf(it.value());
        if (!seq) throw bad();
        cursor.scopes[it.key()] = *seq;
    }
    return cursor;
}

QString html(const QString& text) { return text.toHtmlEscaped(); }

// Builds a complete page with headers that forbid scripts, framing and sending a referrer; the
// last matters because the address of an action page carries the code. The title is escaped here
// but content is inserted as markup, so callers must pass user-supplied values through html()
// first.
HttpReply page(int status, const QString& title, const QString& content) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.headers = {
        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"}};
    // The title fills both places of %1. Both arguments go into one arg() call, which replaces
    // them in a single pass, so a "%2" inside the title is left as text; chained calls would
    // substitute into it.
    reply.body =
        QStringLiteral(
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>%1 - "
            "Quorvel</title>"
            "<style>:root{color-scheme:light dark}"
            "body{font-family:sans-serif;max-width:28rem;margin:4rem auto;padding:0 "
            "1rem;color:#1b1b1f;background:#fefbff}"
            "@media (prefers-color-scheme:dark){body{color:#e4e1e6;background:#1b1b1f}}"
            "h1{font-size:1.4rem}label{display:block;margin:1rem 0 .3rem}input{width:100%;padding:.5rem;"
            "box-sizing:border-box}button{margin-top:1rem;padding:.6rem 1.2rem}</style></head>"
            "<body><h1>%1</h1>%2</body></html>")
            .arg(html(title), content)
            .toStdString();
    return reply;
}

}  // namespace

SyncServer::SyncServer(std::shared_ptr<SqliteDocumentStore> store, std::unique_ptr<SessionService> sessions)
    : SyncServer(std::make_unique<SyncLedger>(std::move(store)), std::move(sessions)) {}

// The hub gets callbacks instead of the ledger and session service themselves: who to poke for a
// scope, the current time, and the scopes of a user. They capture this and use sessions_ and
// ledger_ when called, so both must live as long as the hub may call them. The search limiter uses
// the same microsecond clock, which makes its window of 60'000'000 one minute.
SyncServer::SyncServer(std::unique_ptr<SyncLedgerBase> ledger, std::unique_ptr<SessionService> sessions)
    : sessions_(std::move(sessions)),
      ledger_(std::move(ledger)),
      hub_([this](const QString& scope) { return CoMemberDocuments(*ledger_).readersToPoke(scope); },
           [this] { return sessions_->nowMicros(); },
           [this](const QString& uid) { return ledger_->scopesOf(uid); }),
      searches_(kUserSearchesPerMinute, 60'000'000, [this] { return sessions_->nowMicros(); }) {}

// Records the present scope numbers as the baseline for recheckStreams. Until this has run,
// recheckStreams checks sessions but skips the comparison of scopes; changes from before the
// baseline are not reported by it.
void SyncServer::checkScopesOnRecheck() {
    std::lock_guard lock(numbersMutex_);
    lastNumbers_ = ledger_->scopeNumbers();
}

// Turns the bearer token into an account. The return type has no room for a failure, so a refused
// token has to leave as an exception; handlers therefore call this before touching any data.
AccountRecord SyncServer::caller(const HttpRequest& request) {
    return sessions_->authenticate(bearerToken(request));
}

// Meant to be called repeatedly. It first lets the hub ask, by token hash, whether the session
// behind a stream still stands, then compares the ledger's scope numbers with the last known ones
// to find commits this process did not make itself.
void SyncServer::recheckStreams() {
    hub_.recheck([this](const QByteArray& tokenHash) {
        try {
            return sessions_->sessionStands(tokenHash);
        } catch (const std::exception& e) {
            // A database that does not answer now ends nobody's stream.
            qWarning().noquote() << "Streams not checked:" << e.what();
            return true;
        }
    });
    std::map<QString, qint64> changed;
    try {
        // Guards lastNumbers_ against checkScopesOnRecheck and a parallel recheck. The lock ends
        // with the try block, so the hub is poked without it.
        std::lock_guard lock(numbersMutex_);
        if (!lastNumbers_) return;
        const std::map<QString, qint64> numbers = ledger_->scopeNumbers();
        for (const auto& [scope, seq] : numbers) {
            const auto known = lastNumbers_->find(scope);
            // A scope counts as changed when it is new or its number has grown. With {A:5, B:2}
            // known and {A:7, B:2, C:1} read, changed becomes {A:7, C:1}.
            if (known == lastNumbers_->end() || known->second < seq) changed[scope] = seq;
        }
        // Replaced only after a successful read. When the ledger throws, the old baseline stays
        // and the next recheck still finds what was missed.
        lastNumbers_ = numbers;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Scope numbers not checked:" << e.what();
        return;
    }
    // Commits of this process were poked already; the hub drops a number it has poked.
    if (!changed.empty()) hub_.poke(changed);
}

// Tells a caller which requests belong to openStream instead of handle; route has no case for this
// path. The query must start right after the name, so "/v1/stream?scopes=a" matches and
// "/v1/streams" does not.
bool SyncServer::isStream(const HttpRequest& request) const {
    const std::string& target = request.target;
    // rfind with position 0 tests only the start of the string, so it works as a prefix check
    // without searching the rest.
    return request.method == "GET" && (target == "/v1/stream" || target.rfind("/v1/stream?", 0) == 0);
}

// Turns exceptions derived from std::exception into replies, so handlers can throw at any depth.
// The catch clauses are tried from the top: the general one must stay last, or it would take over
// the specific ones that carry a status and code.
HttpReply SyncServer::handle(const HttpRequest& request) {
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.target), QUrl::StrictMode);
    if (!url.isValid() || !url.isRelative() || !url.path(QUrl::FullyEncoded).startsWith(QLatin1Char('/'))) {
        return error(400, QStringLiteral("invalid-argument"), QStringLiteral("Malformed request target"));
    }
    try {
        // The path is passed on still percent-encoded, so an encoded slash cannot turn into a path
        // separator while routes are matched.
        return route(request, url.path(QUrl::FullyEncoded), QUrlQuery(url));
    } catch (const ServiceError& e) {
        return error(e.status(), e.code(), e.message());
    } catch (const SyncLedger::Refusal& e) {
        return error(e.httpStatus(), e.code(), e.message());
    } catch (const StoreError& e) {
        if (e.code() == QLatin1String("invalid-argument")) return error(400, e.code(), e.message());
        if (e.code() == QLatin1String("not-found")) return error(404, e.code(), e.message());
        // Other store codes count as an outage: the details go to the log and the client gets a
        // 503 that invites a retry.
        qWarning().noquote() << "Store error:" << e.what();
        return error(503, QStringLiteral("unavailable"),
                     QStringLiteral("The database is not available; try again"));
    } catch (const std::exception& e) {
        qWarning().noquote() << "Internal error:" << e.what();
        return error(500, QStringLiteral("internal"), QStringLiteral("Internal error"));
    }
}

// Compares the path with fixed names first and with the document prefix last. A known path with
// the wrong method answers 405, an unknown path 404. Anything thrown by a handler is left to
// handle.
HttpReply SyncServer::route(const HttpRequest& request, const QString& path, const QUrlQuery& query) {
    const std::string& method = request.method;
    const auto wrongMethod = [] {
        return error(405, QStringLiteral("method-not-allowed"), QStringLiteral("Method not allowed"));
    };
    if (path == QLatin1String("/")) {
        return json(200, QJsonObject{{QStringLiteral("server"), QStringLiteral("quorvel-server")},
                                     {QStringLiteral("version"), QStringLiteral(QUORVEL_VERSION)},
                                     {QStringLiteral("epoch"), ledger_->epoch()}});
    }
    if (path == QLatin1String("/action")) {
        if (method != "GET" && method != "POST") return wrongMethod();
        return actionPage(request, query);
    }
    if (path == QLatin1String("/v1/accounts")) {
        if (method != "POST") return wrongMethod();
        return signUp(request, parseObject(request.body));
    }
    if (path == QLatin1String("/v1/session")) {
        if (method == "POST") return signIn(parseObject(request.body));
        if (method == "DELETE") {
            sessions_->signOut(bearerToken(request));
            // Streams are registered under the hash of the token that opened them, so signing out
            // must also end those. It comes after signOut, so a sign-out that throws leaves them
            // open.
            hub_.closeSession(AuthCrypto::tokenHash(bearerToken(request)));
            return json(200, QJsonObject{{QStringLiteral("signedOut"), true}});
        }
        return wrongMethod();
    }
    if (path == QLatin1String("/v1/session/refresh")) {
        if (method != "POST") return wrongMethod();
        const QJsonObject session = sessionJson(sessions_->refresh(bearerToken(request)));
        // Streams opened with the presented token are closed once the refresh has succeeded; the
        // client opens them again with the token from this reply.
        hub_.closeSession(AuthCrypto::tokenHash(bearerToken(request)));
        return json(200, session);
    }
    if (path == QLatin1String("/v1/password-reset")) {
        if (method != "POST") return wrongMethod();
        sessions_->sendPasswordReset(parseObject(request.body).value(QStringLiteral("email")).toString());
        return json(200, QJsonObject{{QStringLiteral("sent"), true}});
    }
    if (path == QLatin1String("/v1/verification")) {
        if (method != "POST") return wrongMethod();
        sessions_->resendVerification(caller(request));
        return json(200, QJsonObject{{QStringLiteral("sent"), true}});
    }
    if (path == QLatin1String("/v1/commit")) {
        if (method != "POST") return wrongMethod();
        return commit(request, parseObject(request.body));
    }
    if (path == QLatin1String("/v1/pull")) {
        if (method != "GET") return wrongMethod();
        return pull(request, query);
    }
    if (path == QLatin1String("/v1/users")) {
        if (method != "GET") return wrongMethod();
        return searchUsers(request, query);
    }
    if (path == QLatin1String("/v1/claim-pending")) {
        if (method != "POST") return wrongMethod();
        return claimPending(request);
    }
    if (path.startsWith(QLatin1String("/v1/documents/"))) {
        if (method != "GET") return wrongMethod();
        // "/v1/documents/" is 14 characters long. The rest is decoded once, here, so
        // "/v1/documents/users/a%20b" reads the document "users/a b".
        return readDocument(request, QUrl::fromPercentEncoding(path.mid(14).toUtf8()));
    }
    return error(404, QStringLiteral("not-found"), QStringLiteral("No such resource"));
}

// The same answer for a new and a taken address; the client signs in next.
HttpReply SyncServer::signUp(const HttpRequest& request, const QJsonObject& body) {
    sessions_->signUp(
        body.value(QStringLiteral("email")).toString(), body.value(QStringLiteral("password")).toString(),
        body.value(QStringLiteral("displayName")).toString(), QString::fromStdString(request.remoteAddress));
    return json(202, QJsonObject{{QStringLiteral("verificationSent"), true}});
}

HttpReply SyncServer::signIn(const QJsonObject& body) {
    // Fields missing from the body arrive as empty strings, so an account without a second factor
    // needs no "totpCode" in its request.
    const IssuedSession session = sessions_->signIn(body.value(QStringLiteral("email")).toString(),
                                                    body.value(QStringLiteral("password")).toString(),
                                                    body.value(QStringLiteral("totpCode")).toString());
    return json(200, sessionJson(session));
}

// Handles bad input in two ways. Without a usable clientId and mutationId there is nothing to file
// an answer under, so those errors are thrown and the ledger is not called. Once both are known,
// invalid writes or preconditions are handed to the ledger inside the batch, which lets it record
// the refusal.
HttpReply SyncServer::commit(const HttpRequest& request, const QJsonObject& body) {
    const AccountRecord account = caller(request);
    static const QRegularExpression clientIdPattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    SyncLedger::Batch batch;
    batch.uid = account.uid;
    batch.clientId = body.value(QStringLiteral("clientId")).toString();
    if (!clientIdPattern.match(batch.clientId).hasMatch()) {
        throw ServiceError(400, QStringLiteral("invalid-argument"),
                           QStringLiteral("\"clientId\" must be 1 to 128 of [A-Za-z0-9_-]"));
    }
    const auto mutationId = integerOf(body.value(QStringLiteral("mutationId")));
    // integerOf already excludes negatives and fractions, so this adds the refusal of 0; both 1
    // and "1" pass.
    if (!mutationId || *mutationId < 1) {
        throw ServiceError(400, QStringLiteral("invalid-argument"),
                           QStringLiteral("\"mutationId\" must be a whole number from 1"));
    }
    batch.mutationId = *mutationId;
    try {
        batch.writes = parseWrites(body.value(QStringLiteral("writes")));
        const QJsonValue preconditions = body.value(QStringLiteral("preconditions"));
        // Leaving "preconditions" out is allowed and gives an empty list below. An explicit null
        // is neither undefined nor an array and is refused.
        if (!preconditions.isUndefined() && !preconditions.isArray()) {
            throw StoreError(QStringLiteral("invalid-argument"),
                             QStringLiteral("\"preconditions\" must be a list"));
        }
        for (const QJsonValue& element : preconditions.toArray()) {
            SyncLedger::Precondition precondition;
            precondition.path = element.toObject().value(QStringLiteral("path")).toString();
            validateDocumentPath(precondition.path);
            const auto seq = integerOf(element.toObject().value(QStringLiteral("seq")));
            // A number of 0 is accepted; only a missing or unreadable one fails.
            if (!seq)
                throw StoreError(QStringLiteral("invalid-argument"),
                                 QStringLiteral("A precondition needs \"seq\""));
            precondition.seq = *seq;
            batch.preconditions.push_back(precondition);
        }
    } catch (const StoreError& invalid) {
        // Written nothing, but the id is used up: a retry gets the same answer and the client goes on.
        batch.writes.clear();
        // A bad precondition is found after the writes have been parsed, so both lists are emptied
        // to keep a half-read batch from being applied.
        batch.preconditions.clear();
        batch.invalid = invalid;
    }
    const SyncLedger::BatchResult result = ledger_->commit(batch);
    // A replayed result repeats the answer to a batch that was committed before, so its scopes are
    // not announced a second time.
    if (!result.replayed) hub_.poke(result.bumpedScopes);
    return HttpReply{result.httpStatus, "application/json", result.body.toStdString(), {}};
}

// Reads what changed for the account since the cursor, then lets the filter and, on request, the
// co-member step edit the result in place. The reply must be built after both, since documents,
// scope lists and the new cursor are all taken from the edited result.
HttpReply SyncServer::pull(const HttpRequest& request, const QUrlQuery& query) {
    const AccountRecord account = caller(request);
    const SyncLedger::Cursor from =
        decodeCursor(query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded));
    SyncLedger::PullResult result = ledger_->pull(account.uid, from);
    PrivateExpenseFilter(*ledger_).apply(account.uid, from, result);
    // Only the exact value 1 asks for the documents of co-members; any other value, or none,
    // leaves them out.
    if (query.queryItemValue(QStringLiteral("members")) == QLatin1String("1"))
        CoMemberDocuments(*ledger_).apply(account.uid, from, result);
    QJsonArray documents;
    for (const SyncLedger::PulledDocument& document : result.documents) {
        QJsonObject object = SyncLedgerBase::documentJson(document.path, document.seq, document.data);
        object.insert(QStringLiteral("scope"), document.scope);
        documents.append(object);
    }
    return json(200,
                QJsonObject{{QStringLiteral("cursor"), encodeCursor(result.cursor)},
                            {QStringLiteral("documents"), documents},
                            {QStringLiteral("scopesAdded"), QJsonArray::fromStringList(result.added)},
                            {QStringLiteral("scopesRemoved"), QJsonArray::fromStringList(result.removed)},
                            {QStringLiteral("scopesReset"), QJsonArray::fromStringList(result.reset)}});
}

HttpReply SyncServer::readDocument(const HttpRequest& request, const QString& path) {
    const AccountRecord account = caller(request);
    validateDocumentPath(path);
    const auto isMember = [this](const QString& groupId, const QString& uid) {
        return ledger_->isMember(groupId, uid);
    };
    // Both checks must pass, and the second is asked only if the first allows the path. They come
    // before the read, so a caller without access gets 403 whether or not the document exists.
    if (!AccessRules::canRead(account.uid, path, isMember) ||
        !PrivateExpenseFilter(*ledger_).maySee(account.uid, path)) {
        return error(403, QStringLiteral("permission-denied"),
                     QStringLiteral("Missing or insufficient permissions"));
    }
    qint64 seq = 0;
    const std::optional<ValueMap> data = ledger_->readDocument(path, &seq);
    if (!data) return error(404, QStringLiteral("not-found"), QStringLiteral("No such document"));
    return json(200, SyncLedgerBase::documentJson(path, seq, data));
}

// Finds accounts by the start of their email address. The prefix is trimmed and lowercased because
// it is compared with the stored emailNormalised field.
HttpReply SyncServer::searchUsers(const HttpRequest& request, const QUrlQuery& query) {
    const AccountRecord account = caller(request);
    const QString prefix =
        query.queryItemValue(QStringLiteral("emailPrefix"), QUrl::FullyDecoded).trimmed().toLower();
    // Enough of an address that trying prefixes does not list the accounts: a whole local part, or a few
    // characters more than anyone could try in turn.
    const bool wholeLocalPart = prefix.indexOf(QLatin1Char('@')) > 0;
    // An @ after at least one character waives the minimum length, so "al@" is long enough by
    // itself. An @ in first place does not count as a local part.
    if ((!wholeLocalPart && prefix.size() < kUserSearchMinimum) || prefix.size() > 254) {
        return error(400, QStringLiteral("invalid-argument"),
                     QStringLiteral("Give %1 to 254 characters of an email address, or its part before the @")
                         .arg(kUserSearchMinimum));
    }
    // Counted per account, and only after the prefix has been accepted, so a refused prefix does
    // not use up a search.
    if (!searches_.allow(account.uid)) {
        return error(429, QStringLiteral("too-many-requests"),
                     QStringLiteral("Too many searches; try again in a minute"));
    }
    const QuerySnapshot found = ledger_->documents()
                                    .collection(kUsers)
                                    .whereStartsWith(QStringLiteral("emailNormalised"), prefix)
                                    .limit(kUserSearchLimit)
                                    .get();
    QJsonArray users;
    // The 0 stands where a pull or single read gives the document's sequence number; it is not the
    // number of this document.
    for (const DocumentSnapshot& doc : found.docs)
        users.append(SyncLedgerBase::documentJson(doc.path(), 0, doc.data()));
    return json(200, QJsonObject{{QStringLiteral("users"), users}});
}

// Moves the groups of guest entries that share the caller's email address over to the caller, then
// deletes those entries. The address is the only link between the two, so it must be verified
// first. The reply lists the guest ids that were claimed; with no guests it is an empty list.
HttpReply SyncServer::claimPending(const HttpRequest& request) {
    const AccountRecord account = caller(request);
    if (!account.emailVerified || !account.email) {
        return error(403, QStringLiteral("email-not-verified"),
                     QStringLiteral("Verify your email address first"));
    }
    const QString uid = account.uid;
    const QuerySnapshot pending = ledger_->documents()
                                      .collection(kUsers)
                                      .whereEqualTo(QStringLiteral("emailNormalised"), account.emailKey)
                                      .whereEqualTo(QStringLiteral("isPending"), true)
                                      .get();
    std::map<QString, qint64> bumped;
    const auto commit = [&](std::vector<WriteOperation> writes) {
        SyncLedger::Batch batch;
        batch.uid = uid;
        batch.mutationId = 1;
        batch.writes = std::move(writes);
        const SyncLedger::BatchResult result = ledger_->commit(batch);
        // Several batches may bump the same scope, and the highest number wins: 7 followed by 9
        // leaves 9. An unseen scope starts at 0.
        for (const auto& [scope, seq] : result.bumpedScopes) bumped[scope] = std::max(bumped[scope], seq);
    };
    QStringList claimed;
    for (const DocumentSnapshot& guest : pending.docs) {
        // The caller's own record can match the query too; without this it would be merged into
        // itself and then deleted.
        if (guest.id() == uid) continue;
        const QString pendingId = guest.id();
        // One batch per group, each planned from the group as it is now, and the guest removed last: a claim
        // cut short is finished by the next one.
        const QStringList invited = guest.data().value(QStringLiteral("invitedToGroups")).toStringList();
        for (const QString& groupId :
             PendingGuestMerge::groupsToMerge(ledger_->documents(), pendingId, invited)) {
            std::vector<WriteOperation> writes =
                PendingGuestMerge::groupWrites(ledger_->documents(), groupId, pendingId, uid);
            // A group that needs no change yields no writes, and no empty batch is sent for it.
            if (!writes.empty()) commit(std::move(writes));
        }
        commit({WriteOperation{WriteOperation::Kind::Delete, guest.path(), {}}});
        claimed << pendingId;
    }
    // Poked once for the whole claim, so listeners hear of the final number of a scope and not of
    // each batch.
    hub_.poke(bumped);
    return json(200, QJsonObject{{QStringLiteral("claimed"), QJsonArray::fromStringList(claimed)}});
}

// Returns nullptr when the hub has admitted the stream and taken over the sink; otherwise the
// returned reply is to be sent and no stream is open. It does not pass through handle, so it turns
// ServiceError into a reply itself.
std::unique_ptr<HttpReply> SyncServer::openStream(const HttpRequest& request,
                                                  std::shared_ptr<EventSink> sink) {
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.target));
    try {
        qint64 expiresAt = 0;
        const AccountRecord account = sessions_->authenticate(bearerToken(request), &expiresAt);
        std::set<QString> scopes;
        const QString asked = QUrlQuery(url).queryItemValue(QStringLiteral("scopes"), QUrl::FullyDecoded);
        const auto isMember = [this](const QString& groupId, const QString& uid) {
            return ledger_->isMember(groupId, uid);
        };
        // Empty parts are skipped, so "a,,b" asks for a and b, and the set drops repeats. One
        // scope the caller may not read refuses the whole stream, so a client is not left waiting
        // on a scope it will hear nothing from.
        for (const QString& scope : asked.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!AccessRules::canReadScope(account.uid, scope, isMember)) {
                return std::make_unique<HttpReply>(
                    error(403, QStringLiteral("permission-denied"),
                          QStringLiteral("Missing or insufficient permissions for %1").arg(scope)));
            }
            scopes.insert(scope);
        }
        // Registered under the token's hash, which lets closeSession and recheckStreams find the
        // stream without the hub keeping the token. The expiry was filled in by authenticate
        // above.
        switch (hub_.add(account.uid, AuthCrypto::tokenHash(bearerToken(request)), expiresAt,
                         std::move(scopes), std::move(sink))) {
            case StreamHub::Admission::Admitted:
                return nullptr;
            case StreamHub::Admission::UserFull:
                return std::make_unique<HttpReply>(
                    error(429, QStringLiteral("too-many-requests"),
                          QStringLiteral("This account has too many open streams; close one first")));
            case StreamHub::Admission::ServerFull:
                break;
        }
        return std::make_unique<HttpReply>(
            error(503, QStringLiteral("unavailable"), QStringLiteral("The server is full; try again later")));
    } catch (const ServiceError& e) {
        return std::make_unique<HttpReply>(error(e.status(), e.code(), e.message()));
    }
}

// Serves the links sent by email. A GET shows a form and a POST carries the action out, both on
// the same address. The code is checked on both, so checkActionCode must leave it usable: the GET
// that shows the form comes before the POST that spends it.
HttpReply SyncServer::actionPage(const HttpRequest& request, const QUrlQuery& query) {
    QUrlQuery form = query;
    // On POST the fields come from the body alone. Browsers send a space as + in form bodies,
    // which QUrlQuery does not translate, and a real plus as %2B. Replacing before the values are
    // decoded keeps them apart: "a+b%2Bc" becomes "a b+c".
    if (request.method == "POST")
        form = QUrlQuery(QString::fromStdString(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    const QString code = form.queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
    const QString mode = form.queryItemValue(QStringLiteral("mode"), QUrl::FullyDecoded);
    try {
        const auto [linkMode, email] = sessions_->checkActionCode(code);
        // The mode in the request must agree with the one the code was issued for, so a code for
        // one action cannot be used for the other; a mismatch falls through to the "not valid"
        // page.
        if (linkMode == EmailActionLink::Mode::VerifyEmail && mode == EmailActionLink::modeName(linkMode)) {
            // Mail scanners open links: only the click of a person verifies the address.
            if (request.method != "POST") {
                return page(200, QStringLiteral("Verify your email"),
                            QStringLiteral("<p>Confirm that %1 is your address.</p>"
                                           "<form method=\"post\" action=\"/action\">"
                                           "<input type=\"hidden\" name=\"mode\" value=\"%2\">"
                                           "<input type=\"hidden\" name=\"oobCode\" value=\"%3\">"
                                           "<button type=\"submit\">Verify</button></form>")
                                .arg(html(email), html(mode), html(code)));
            }
            sessions_->applyVerification(code);
            return page(
                200, QStringLiteral("Your email has been verified"),
                QStringLiteral("<p>You can now sign in with your new account (%1).</p>").arg(html(email)));
        }
        if (linkMode == EmailActionLink::Mode::ResetPassword && mode == EmailActionLink::modeName(linkMode)) {
            if (request.method == "POST") {
                const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
                // applyPasswordReset runs first and returns the user whose streams are then
                // closed, so a refused password throws and closes nothing.
                hub_.closeUser(sessions_->applyPasswordReset(code, password));
                return page(200, QStringLiteral("Password changed"),
                            QStringLiteral("<p>You can now sign in with your new password.</p>"));
            }
            // The hidden fields carry mode and code into the POST. The length limits come from
            // AccountPolicy, so the browser's hints follow a change there.
            return page(
                200, QStringLiteral("Reset your password"),
                QStringLiteral("<p>for %1</p><form method=\"post\" action=\"/action\">"
                               "<input type=\"hidden\" name=\"mode\" value=\"%2\">"
                               "<input type=\"hidden\" name=\"oobCode\" value=\"%3\">"
                               "<label for=\"password\">New password</label>"
                               "<input id=\"password\" name=\"password\" type=\"password\" minlength=\"%4\" "
                               "maxlength=\"%5\" autocomplete=\"new-password\" required autofocus>"
                               "<button type=\"submit\">Save</button></form>")
                    .arg(html(email), html(mode), html(code),
                         QString::number(AccountPolicy::kMinPasswordLength),
                         QString::number(AccountPolicy::kMaxPasswordLength)));
        }
        return page(400, QStringLiteral("Try again"), QStringLiteral("<p>The link is not valid.</p>"));
    } catch (const ServiceError& e) {
        // The reader is a person in a browser, so a ServiceError becomes a page with its message
        // escaped. Other exceptions pass on to handle.
        return page(e.status() == 400 ? 400 : e.status(), QStringLiteral("Try again"),
                    QStringLiteral("<p>%1</p>").arg(html(e.message())));
    }
}

}  // namespace quorvel::server
