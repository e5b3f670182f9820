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
// the scope's new number ({"g:abc":57}); the client then pulls. Streams of users who left a group stop hearing
// of it at once, since readers are looked up at each poke.
class StreamHub {
public:
    using ReadersOf = std::function<QStringList(const QString& scope)>;

    explicit StreamHub(ReadersOf readersOf) : readersOf_(std::move(readersOf)) {}

    // `scopes` narrows the stream to those scopes; empty: every scope the user may read.
    void add(const QString& uid, std::set<QString> scopes, std::shared_ptr<EventSink> sink);
    void poke(const std::map<QString, qint64>& scopes);
    std::size_t openStreams();

private:
    struct Stream {
        QString uid;
        std::set<QString> scopes;
        std::shared_ptr<EventSink> sink;
    };

    ReadersOf readersOf_;
    std::mutex mutex_;
    std::vector<Stream> streams_;
};

}  // namespace quorvel::server
