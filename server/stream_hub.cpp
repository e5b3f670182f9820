#include "stream_hub.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace quorvel::server {

void StreamHub::add(const QString& uid, std::set<QString> scopes, std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [](const Stream& stream) { return !stream.sink->open(); });
    streams_.push_back(Stream{uid, std::move(scopes), std::move(sink)});
}

std::size_t StreamHub::openStreams() {
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [](const Stream& stream) { return !stream.sink->open(); });
    return streams_.size();
}

void StreamHub::poke(const std::map<QString, qint64>& scopes) {
    if (scopes.empty()) return;
    std::map<QString, QStringList> readers;
    for (const auto& [scope, seq] : scopes) readers[scope] = readersOf_(scope);
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [](const Stream& stream) { return !stream.sink->open(); });
    for (const Stream& stream : streams_) {
        QJsonObject poke;
        for (const auto& [scope, seq] : scopes) {
            if (!readers[scope].contains(stream.uid)) continue;
            if (!stream.scopes.empty() && !stream.scopes.count(scope)) continue;
            poke.insert(scope, static_cast<double>(seq));
        }
        if (poke.isEmpty()) continue;
        stream.sink->send("event: poke\ndata: " + QJsonDocument(poke).toJson(QJsonDocument::Compact).toStdString() + "\n\n");
    }
}

}  // namespace quorvel::server
