#include "rate_limit.h"

namespace quorvel::server {

bool RateLimit::allow(const QString& key) {
    const qint64 now = now_();
    std::lock_guard lock(mutex_);
    // Keys gone quiet are forgotten now and then, so the map does not grow with every caller ever seen.
    if (now - lastSweep_ > window_) {
        for (auto it = events_.begin(); it != events_.end();) {
            if (it->second.empty() || now - it->second.back() > window_)
                it = events_.erase(it);
            else
                ++it;
        }
        lastSweep_ = now;
    }
    std::deque<qint64>& events = events_[key];
    while (!events.empty() && now - events.front() >= window_) events.pop_front();
    const bool within = static_cast<int>(events.size()) < count_;
    // A refused key keeps at most twice its count, enough to stay refused while it keeps trying.
    if (within || static_cast<int>(events.size()) < 2 * count_) events.push_back(now);
    return within;
}

}  // namespace quorvel::server
