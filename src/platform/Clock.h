#pragma once

#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

// A scheduled piece of work. Copies share one state; dropping every copy leaves the work
// scheduled (fire-and-forget), cancel() stops it. A one-shot that has fired is inactive.
class TimerHandle {
public:
    struct State {
        std::atomic<bool> active{true};
        std::function<void()> onCancel;  // set by the clock; runs at most once
    };

    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void cancel();
    bool isActive() const { return state_ && state_->active.load(); }

private:
    std::shared_ptr<State> state_;
};

// Time and the main queue. Every delay, timer and watchdog of the application goes through
// this, so that tests can run hours of timers in virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds on a clock that never steps; for durations and watchdogs.
    virtual double monotonicNow() const = 0;
    // The wall clock, for stamps and calendar rules only.
    virtual QDateTime wallNow() const = 0;

    // Runs fn on the main thread at the next turn of the main loop. Safe from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn on the main thread once, after the delay (any length: an infinite one never
    // comes). Call from the main thread.
    virtual TimerHandle after(double seconds, std::function<void()> fn) = 0;
    // Runs fn on the main thread every interval until cancelled. Call from the main thread.
    virtual TimerHandle every(double intervalSeconds, std::function<void()> fn) = 0;
};

}  // namespace platform
