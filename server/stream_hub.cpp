/*
 * Keeps the open event streams in one list behind a mutex and sends a poke to those whose user may
 * read a changed scope. Dead streams are pruned as other calls come in. The callbacks that look up
 * scopes, readers and sessions run with the mutex released.
 */
#include "stream_hub.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace quorvel::server {

void StreamHub::prune() {
    const qint64 now = now_();
    std::erase_if(streams_, [now](const Stream& stream) {
        // A stream still lives at the very microsecond of `expiresAt` and ends one later. A sink
        // that closed by itself gets `close` once more here.
        if (stream.sink->open() && now <= stream.expiresAt) return false;
        stream.sink->close();
        return true;
    });
}

StreamHub::Admission StreamHub::add(const QString& uid, const QByteArray& tokenHash, qint64 expiresAt,
                                    std::set<QString> scopes, std::shared_ptr<EventSink> sink) {
    std::set<QString> readable;
    if (scopesOf_) {
        for (const QString& scope : scopesOf_(uid)) readable.insert(scope);
    }
    std::lock_guard lock(mutex_);
    // Pruning first keeps dead streams from taking up places. With `perUser` at 16, a user's 17th
    // live stream is refused.
    prune();
    if (streams_.size() >= limits_.total) return Admission::ServerFull;
    const auto users = std::count_if(streams_.begin(), streams_.end(),
                                     [&uid](const Stream& stream) { return stream.uid == uid; });
    if (static_cast<std::size_t>(users) >= limits_.perUser) return Admission::UserFull;
    streams_.push_back(
        Stream{uid, tokenHash, expiresAt, std::move(scopes), std::move(sink), std::move(readable)});
    return Admission::Admitted;
}

// Lowered limits close no stream; they only hold back later `add` calls.
void StreamHub::setLimits(Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

void StreamHub::recheck(const SessionStands& stands) {
    // The set has a session asked about once, however many streams it has. The lock must be
    // released before `closeSession`, which takes the same non-recursive mutex.
    std::set<QByteArray> sessions;
    {
        std::lock_guard lock(mutex_);
        prune();
        for (const Stream& stream : streams_) sessions.insert(stream.tokenHash);
    }
    // The database is asked without the lock, so pokes go on meanwhile.
    for (const QByteArray& session : sessions) {
        if (!stands(session)) closeSession(session);
    }
}

void StreamHub::closeSession(const QByteArray& tokenHash) {
    std::lock_guard lock(mutex_);
    for (const Stream& stream : streams_) {
        if (stream.tokenHash == tokenHash) stream.sink->close();
    }
    prune();
}

void StreamHub::closeUser(const QString& uid) {
    std::lock_guard lock(mutex_);
    for (const Stream& stream : streams_) {
        if (stream.uid == uid) stream.sink->close();
    }
    prune();
}

std::size_t StreamHub::openStreams() {
    std::lock_guard lock(mutex_);
    prune();
    return streams_.size();
}

void StreamHub::poke(const std::map<QString, qint64>& asked) {
    std::map<QString, qint64> scopes;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [scope, seq] : asked) {
            // A scope not poked before starts at 0. After 57, another 57 or a late 56 is dropped
            // and 58 goes on.
            qint64& last = poked_[scope];
            if (seq <= last) continue;
            last = seq;
            scopes.emplace(scope, seq);
        }
    }
    if (scopes.empty()) return;
    std::map<QString, QStringList> readers;
    for (const auto& [scope, seq] : scopes) readers[scope] = readersOf_(scope);
    std::lock_guard lock(mutex_);
    prune();
    for (Stream& stream : streams_) {
        QJsonObject poke;
        for (const auto& [scope, seq] : scopes) {
            // One who could read the scope until now hears of this change too: it may have taken him out.
            if (readers[scope].contains(stream.uid)) {
                stream.readable.insert(scope);
            } else if (stream.readable.erase(scope) == 0) {
                // On the first poke after the user lost the scope `erase` returns 1 and the poke
                // still goes out; from then on it returns 0.
                continue;
            }
            if (!stream.scopes.empty() && !stream.scopes.count(scope)) continue;
            poke.insert(scope, static_cast<double>(seq));
        }
        if (poke.isEmpty()) continue;
        // Compact JSON holds no line break, which would end the event's data field early.
        stream.sink->send("event: poke\ndata: " +
                          QJsonDocument(poke).toJson(QJsonDocument::Compact).toStdString() + "\n\n");
    }
}

void StreamHub::pokeAll() {
    std::lock_guard lock(mutex_);
    prune();
    for (const Stream& stream : streams_) stream.sink->send("event: poke\ndata: {}\n\n");
}

}  // namespace quorvel::server
