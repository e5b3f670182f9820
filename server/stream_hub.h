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
// the scope's new number ({"g:abc":57}); the client then pulls. Readers are looked up at each poke, and each
// stream remembers the scopes its user could read: a user taken out of a group is poked by the commit that
// took him out (so his program drops the group at once), then hears of it no more.
class StreamHub {
  public:
    using ReadersOf = std::function<QStringList(const QString& scope)>;
    using Now = std::function<qint64()>;
    using SessionStands = std::function<bool(const QByteArray& tokenHash)>;

    // A user's machines need a stream or two each; the server's file descriptors are shared by all.
    struct Limits {
        std::size_t perUser = 16;
        std::size_t total = 1000;
    };
    enum class Admission { Admitted, UserFull, ServerFull };
    using ScopesOf = std::function<QStringList(const QString& uid)>;

    StreamHub(ReadersOf readersOf, Now now, ScopesOf scopesOf = {})
        : readersOf_(std::move(readersOf)), now_(std::move(now)), scopesOf_(std::move(scopesOf)) {}

    // `scopes` narrows the stream to those scopes; empty: every scope the user may read. The stream ends with
    // its session: at `expiresAt` (microseconds), or when the session is closed.
    // A stream beyond the limits is not kept (and its sink not touched).
    Admission add(const QString& uid, const QByteArray& tokenHash, qint64 expiresAt, std::set<QString> scopes,
                  std::shared_ptr<EventSink> sink);
    void setLimits(Limits limits);
    // A scope is poked once per number: a number no higher than one already poked (the same commit heard
    // again, from this process and from the database's notification) is dropped.
    void poke(const std::map<QString, qint64>& scopes);
    // A poke naming nothing on every stream: each client pulls once (after changes may have gone unheard).
    void pokeAll();
    // Ends the streams opened with one session / every session of a user.
    void closeSession(const QByteArray& tokenHash);
    void closeUser(const QString& uid);
    std::size_t openStreams();
    // Ends the streams whose session no longer stands (signed out elsewhere, its account disabled).
    void recheck(const SessionStands& stands);

  private:
    struct Stream {
        QString uid;
        QByteArray tokenHash;
        qint64 expiresAt = 0;
        std::set<QString> scopes;
        std::shared_ptr<EventSink> sink;
        // The scopes the user could read when last looked at (on opening, then at each poke).
        std::set<QString> readable;
    };

    // Drops streams that are closed or whose session has expired; the mutex is held.
    void prune();

    ReadersOf readersOf_;
    Now now_;
    ScopesOf scopesOf_;
    std::mutex mutex_;
    std::vector<Stream> streams_;
    Limits limits_;
    std::map<QString, qint64> poked_;
};

}  // namespace quorvel::server
