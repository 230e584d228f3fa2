#pragma once

#include "platform/Clock.h"

#include <condition_variable>
#include <map>
#include <mutex>

// A clock whose time moves only when a test says so. Work runs on the test's thread, in
// order of due time and, for equal times, in the order it was scheduled.
class VirtualClock final : public platform::Clock {
public:
    VirtualClock();

    double monotonicNow() const override;
    QDateTime wallNow() const override;
    void post(std::function<void()> fn) override;
    platform::TimerHandle after(double seconds, std::function<void()> fn) override;
    platform::TimerHandle every(double intervalSeconds, std::function<void()> fn) override;

    // Moves time forward, running each piece of work that falls due on the way (including
    // work scheduled while advancing) with the time set to its due time.
    void advance(double seconds);
    // Runs what is due now, including what that work posts.
    void runPending();
    // For work finishing on other threads: runs due work and waits (in real time, up to the
    // limit) until the predicate holds. Returns whether it held.
    bool runUntil(const std::function<bool()>& predicate, double realSecondsLimit = 20.0);

    // Lets one-shot waits of 2 seconds or more come this fraction of their length early, as a
    // coarse timer of an event loop may; 0 (exact) unless a test asks.
    void setCoarseEarliness(double fraction);

    // Steps the wall clock without touching monotonic time.
    void setWallNow(const QDateTime& wall);
    // How many pieces of work are scheduled and still active.
    int pendingCount() const;

private:
    struct Item {
        std::function<void()> fn;
        std::shared_ptr<platform::TimerHandle::State> state;
        double interval = 0;  // > 0 for repeating work
    };
    using Key = std::pair<double, quint64>;

    platform::TimerHandle schedule(double due, double interval, std::function<void()> fn);
    bool runOneDueBy(double limit);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::map<Key, Item> queue_;
    quint64 sequence_ = 0;
    double now_ = 1000.0;
    double coarseEarliness_ = 0;
    QDateTime wallBase_;
    double wallBaseMonotonic_ = 1000.0;
};
