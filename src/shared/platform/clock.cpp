/*
 * Reads the system's wall clock in microseconds since its epoch and hands out one shared instance,
 * created on first use.
 */
#include "shared/platform/clock.h"

#include <chrono>

namespace quorvel {

Timestamp SystemClock::now() const {
    using namespace std::chrono;
    return Timestamp::fromMicros(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace quorvel
