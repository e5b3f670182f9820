#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quorvel::server {

// Hears, on one listening connection of its own, the scopes every server process sharing the PostgreSQL
// database bumps (PostgresSyncLedger::kChannel), and hands them to `poke`. A notification can be lost while
// the connection is down, so after it comes back every stream is poked (`pokeAll`), and every `checkInterval`
// the scopes table is compared with the numbers last heard of.
class ScopeChangeRelay {
  public:
    using Poke = std::function<void(const std::map<QString, qint64>& scopes)>;
    using PokeAll = std::function<void()>;
    // Every scope's number now, read on another connection: the listening one only ever listens.
    using ReadNumbers = std::function<std::map<QString, qint64>()>;

    ScopeChangeRelay(QString conninfo, ReadNumbers readNumbers, Poke poke, PokeAll pokeAll,
                     std::chrono::milliseconds checkInterval = std::chrono::seconds(30));
    ~ScopeChangeRelay();
    ScopeChangeRelay(const ScopeChangeRelay&) = delete;
    ScopeChangeRelay& operator=(const ScopeChangeRelay&) = delete;

    // Joins the thread; nothing is handed on afterwards.
    void stop();
    // How many times the listening connection has been opened (1 after the first).
    int connections() const { return connections_.load(); }

  private:
    void run();
    bool pause(std::chrono::milliseconds duration);

    const QString conninfo_;
    const ReadNumbers readNumbers_;
    const Poke poke_;
    const PokeAll pokeAll_;
    const std::chrono::milliseconds checkInterval_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::thread thread_;
};

}  // namespace quorvel::server
