#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace quorvel::server {

// At most `count` events per key in any window of `windowMicros`, counted in this process. Thread-safe.
class RateLimit {
  public:
    using Now = std::function<qint64()>;  // microseconds

    RateLimit(int count, qint64 windowMicros, Now now)
        : count_(count), window_(windowMicros), now_(std::move(now)) {}

    // Counts the event and says whether it is within the limit; a refused event counts too, so that
    // hammering keeps the key refused.
    bool allow(const QString& key);

  private:
    const int count_;
    const qint64 window_;
    Now now_;
    std::mutex mutex_;
    std::map<QString, std::deque<qint64>> events_;
    qint64 lastSweep_ = 0;
};

}  // namespace quorvel::server
