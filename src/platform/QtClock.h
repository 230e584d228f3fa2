#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace platform {

// The clock of the running application: Qt timers on the main thread's event loop. No work
// runs before its time: each timer checks its deadline on the monotonic clock when it fires
// and waits again for whatever is left. A repeating timer keeps its rate: each deadline is the
// one before plus the interval, however late a tick ran, and intervals missed altogether are
// skipped rather than run in a burst.
class QtClock final : public Clock {
public:
    // A Qt timer holds at most 24.8 days in int milliseconds; a longer wait is made of several
    // timers of at most this length, measured against a deadline on the monotonic clock.
    static constexpr double kLongestTimerSeconds = 20.0 * 24 * 3600;

    // The monotonic time that deadlines are measured against is the steady clock's, unless a
    // test gives its own to make ticks come late.
    explicit QtClock(double longestTimerSeconds = kLongestTimerSeconds, std::function<double()> monotonicTime = {});
    ~QtClock() override;

    double monotonicNow() const override;
    QDateTime wallNow() const override;
    void post(std::function<void()> fn) override;
    TimerHandle after(double seconds, std::function<void()> fn) override;
    TimerHandle every(double intervalSeconds, std::function<void()> fn) override;

private:
    TimerHandle start(double seconds, bool repeating, std::function<void()> fn);

    // Lives on the main thread; queued calls and timers are parented to it.
    QObject* context_;
    double longestTimerSeconds_;
    std::function<double()> monotonicTime_;
};

}  // namespace platform
