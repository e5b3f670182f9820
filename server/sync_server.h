#pragma once

#include "http_exchange.h"
#include "rate_limit.h"
#include "session_service.h"
#include "stream_hub.h"

#include "shared/store/sqlite_document_store.h"
#include "sync_ledger.h"

#include <QJsonObject>
#include <QUrlQuery>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::server {

// The server's protocol: accounts and sessions, commit of one batch with a per-client mutation id, pull by
// cursor, the stream of pokes, online-only reads, the claim of pending identities, and the pages mail links
// open. Every data request goes through the access rules. Thread-safe; each call may wait on the database.
class SyncServer {
  public:
    static constexpr int kUserSearchLimit = 20;
    // The shortest address prefix searched for without its "@", and the searches an account may make.
    static constexpr int kUserSearchMinimum = 5;
    static constexpr int kUserSearchesPerMinute = 30;

    SyncServer(std::shared_ptr<SqliteDocumentStore> store, std::unique_ptr<SessionService> sessions);
    SyncServer(std::unique_ptr<SyncLedgerBase> ledger, std::unique_ptr<SessionService> sessions);

    HttpReply handle(const HttpRequest& request);
    bool isStream(const HttpRequest& request) const;
    std::unique_ptr<HttpReply> openStream(const HttpRequest& request, std::shared_ptr<EventSink> sink);
    // Ends the streams of sessions that ended elsewhere: signed out through another server, or their account
    // disabled by the operator. With the scope check on, also pokes the scopes another process changed since
    // the last look.
    void recheckStreams();
    // For a database no notification comes from (the embedded store's file, which the operator's tool writes
    // too): each recheck compares the scopes' numbers with the last ones seen.
    void checkScopesOnRecheck();

    SyncLedgerBase& ledger() { return *ledger_; }
    StreamHub& streams() { return hub_; }

  private:
    HttpReply route(const HttpRequest& request, const QString& path, const QUrlQuery& query);
    AccountRecord caller(const HttpRequest& request);
    HttpReply signUp(const HttpRequest& request, const QJsonObject& body);
    HttpReply signIn(const QJsonObject& body);
    HttpReply commit(const HttpRequest& request, const QJsonObject& body);
    HttpReply pull(const HttpRequest& request, const QUrlQuery& query);
    HttpReply readDocument(const HttpRequest& request, const QString& path);
    HttpReply searchUsers(const HttpRequest& request, const QUrlQuery& query);
    HttpReply claimPending(const HttpRequest& request);
    HttpReply actionPage(const HttpRequest& request, const QUrlQuery& query);

    std::unique_ptr<SessionService> sessions_;
    std::unique_ptr<SyncLedgerBase> ledger_;
    StreamHub hub_;
    RateLimit searches_;
    std::mutex numbersMutex_;
    std::optional<std::map<QString, qint64>> lastNumbers_;  // set while the scope check is on
};

}  // namespace quorvel::server
