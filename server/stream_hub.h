#pragma once

#include "http_exchange.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace quorvel::server {

// The open event streams, by user. A commit pokes every stream whose user may read a scope it changed, with
// the scope's new number ({"g:abc":57}); the client then pulls. Streams of users who left a group stop
// hearing of it at once, since readers are looked up at each poke.
class StreamHub {
  public:
    using ReadersOf = std::function<QStringList(const QString& scope)>;
    using Now = std::function<qint64()>;

    StreamHub(ReadersOf readersOf, Now now) : readersOf_(std::move(readersOf)), now_(std::move(now)) {}

    // `scopes` narrows the stream to those scopes; empty: every scope the user may read. The stream ends with
    // its session: at `expiresAt` (microseconds), or when the session is closed.
    void add(const QString& uid, const QByteArray& tokenHash, qint64 expiresAt, std::set<QString> scopes,
             std::shared_ptr<EventSink> sink);
    // A scope is poked once per number: a number no higher than one already poked (the same commit heard
    // again, from this process and from the database's notification) is dropped.
    void poke(const std::map<QString, qint64>& scopes);
    // A poke naming nothing on every stream: each client pulls once (after changes may have gone unheard).
    void pokeAll();
    // Ends the streams opened with one session / every session of a user.
    void closeSession(const QByteArray& tokenHash);
    void closeUser(const QString& uid);
    std::size_t openStreams();

  private:
    struct Stream {
        QString uid;
        QByteArray tokenHash;
        qint64 expiresAt = 0;
        std::set<QString> scopes;
        std::shared_ptr<EventSink> sink;
    };

    // Drops streams that are closed or whose session has expired; the mutex is held.
    void prune();

    ReadersOf readersOf_;
    Now now_;
    std::mutex mutex_;
    std::vector<Stream> streams_;
    std::map<QString, qint64> poked_;
};

}  // namespace quorvel::server
