#pragma once

#include "shared/store/value.h"

#include <QDateTime>

#include <atomic>
#include <memory>

namespace quorvel {

// Every "now" of the program comes from a Clock, so that tests set the time instead of sleeping for it.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
    QDateTime nowDateTime() const { return now().toDateTime(); }

    // The wall clock, shared by default.
    static std::shared_ptr<Clock> system();
};

class SystemClock : public Clock {
  public:
    Timestamp now() const override;
};

// A clock that stands still until a test moves it.
class ManualClock : public Clock {
  public:
    explicit ManualClock(Timestamp start = Timestamp::fromMicros(1'735'689'600'000'000))  // 2025-01-01 UTC
        : micros_(start.micros) {}
    Timestamp now() const override { return Timestamp::fromMicros(micros_.load()); }
    void set(Timestamp t) { micros_ = t.micros; }
    void set(const QDateTime& dateTime) { set(Timestamp::fromDateTime(dateTime)); }
    void advanceSeconds(qint64 seconds) { micros_ += seconds * 1'000'000; }
    void advanceMicros(qint64 micros) { micros_ += micros; }

  private:
    std::atomic<qint64> micros_;
};

}  // namespace quorvel
