/*
 * Runs one background thread that merges two sources of scope numbers, notifications and full
 * reads, into a single map of the highest number seen per scope. Both sources go through the same
 * comparison, so a bump is handed on once, whichever reports it first. A StoreError drops the
 * connection but not the map, which the next attempt carries on from. The map belongs to the
 * thread alone and needs no lock; a stop reaches the thread through a flag, a condition variable
 * and an eventfd.
 */
#include "scope_change_relay.h"

#include "postgres_sync_ledger.h"

#include "shared/store/postgres/pg_connection.h"
#include "shared/store/store_error.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel::server {

namespace {

using Clock = std::chrono::steady_clock;

// Scopes whose number went up since `known`, which is brought up to date.
std::map<QString, qint64> advanced(std::map<QString, qint64>& known, const std::map<QString, qint64>& now) {
    // A scope seen for the first time starts at 0, so a positive number counts as a change. With
    // known {a:5}, the input {a:7, b:1} returns both and raises known to match; a later {a:6}
    // returns nothing.
    std::map<QString, qint64> changed;
    for (const auto& [scope, seq] : now) {
        qint64& last = known[scope];
        if (seq > last) {
            changed[scope] = seq;
            last = seq;
        }
    }
    return changed;
}

}  // namespace

ScopeChangeRelay::ScopeChangeRelay(QString conninfo, ReadNumbers readNumbers, Poke poke, PokeAll pokeAll,
                                   std::chrono::milliseconds checkInterval)
    : conninfo_(std::move(conninfo)),
      readNumbers_(std::move(readNumbers)),
      poke_(std::move(poke)),
      pokeAll_(std::move(pokeAll)),
      checkInterval_(checkInterval) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Started last, because run() uses the descriptor and the members set before it.
    thread_ = std::thread([this] { run(); });
}

ScopeChangeRelay::~ScopeChangeRelay() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ScopeChangeRelay::stop() {
    {
        // Needed although the flag is atomic: set between pause()'s test and its sleep, the flag
        // would miss its wake-up and the stop would wait out the pause.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    const uint64_t one = 1;
    // Ends a wait for notifications, which the condition variable cannot reach.
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
    // The test lets the destructor follow an explicit stop(). The callbacks run on this thread, so
    // they must not call stop(): a thread cannot join itself.
    if (thread_.joinable()) thread_.join();
}

bool ScopeChangeRelay::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

void ScopeChangeRelay::run() {
    std::map<QString, qint64> known;
    bool first = true;
    while (!stopping_) {
        try {
            PgConnection connection(conninfo_);
            connection.listen(QString::fromLatin1(PostgresSyncLedger::kChannel));
            // Listening before reading the numbers: a commit in between is heard or read, never neither.
            const std::map<QString, qint64> numbers = readNumbers_();
            if (first) {
                known = numbers;
            } else {
                // The result is dropped because pokeAll_ covers every scope; only known has to
                // catch up.
                advanced(known, numbers);
                // Whatever was missed while the connection was down: every client pulls once.
                pokeAll_();
            }
            // Cleared only after the numbers were read, so a failed first attempt is not taken for
            // a reconnection.
            first = false;
            ++connections_;
            auto nextCheck = Clock::now() + checkInterval_;
            while (!stopping_) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextCheck - Clock::now());
                const auto notifications =
                    connection.waitForNotifications(std::max(wait, std::chrono::milliseconds(0)), wakeFd_);
                bool checkAll = Clock::now() >= nextCheck;
                std::map<QString, qint64> heard;
                for (const PgConnection::Notification& notification : notifications) {
                    if (notification.payload == QLatin1String("*")) {
                        checkAll = true;
                        continue;
                    }
                    const QJsonObject scopes =
                        QJsonDocument::fromJson(notification.payload.toUtf8()).object();
                    for (auto it = scopes.begin(); it != scopes.end(); ++it) {
                        const auto seq = static_cast<qint64>(it.value().toDouble());
                        // Notifications from one wait fold into the highest number: 57 and then 58
                        // for a scope give one poke with 58. A payload that is not a JSON object
                        // adds nothing.
                        heard[it.key()] = std::max(heard[it.key()], seq);
                    }
                }
                if (!heard.empty()) {
                    const std::map<QString, qint64> changed = advanced(known, heard);
                    if (!changed.empty()) poke_(changed);
                }
                if (checkAll) {
                    const std::map<QString, qint64> changed = advanced(known, readNumbers_());
                    if (!changed.empty()) poke_(changed);
                    nextCheck = Clock::now() + checkInterval_;
                }
            }
        } catch (const StoreError& error) {
            qWarning().noquote() << "Listening for changes on PostgreSQL:" << error.message()
                                 << "- trying again";
            if (!pause(std::chrono::milliseconds(500))) break;
        }
    }
}

}  // namespace quorvel::server
