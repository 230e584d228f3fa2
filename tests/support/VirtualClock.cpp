/*
 * Keeps a clock that moves only when told and runs queued work by due time, ties in the order they
 * were scheduled. post(), after() and every() merely queue; callbacks run on the thread that calls
 * advance(), runPending() or runUntil(). mutex_ guards the time and the queue but is released
 * before a callback runs, so the callback may use the clock itself.
 */
#include "VirtualClock.h"

#include <chrono>
#include <cmath>

VirtualClock::VirtualClock()
    : wallBase_(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC))
{
}

double VirtualClock::monotonicNow() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

QDateTime VirtualClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    // Wall time is the base plus the virtual time since it was set: set at 100 s and read at 102.5
    // s, it gives the base plus 2500 ms.
    return wallBase_.addMSecs(static_cast<qint64>(std::llround((now_ - wallBaseMonotonic_) * 1000.0)));
}

void VirtualClock::setWallNow(const QDateTime& wall)
{
    std::lock_guard lock(mutex_);
    wallBase_ = wall.toUTC();
    wallBaseMonotonic_ = now_;
}

void VirtualClock::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(mutex_);
        const Key key{now_, sequence_++};
        // This state isn't handed out, so posted work can't be cancelled.
        queue_.emplace(key, Item{std::move(fn), std::make_shared<platform::TimerHandle::State>(), 0});
    }
    posted_.notify_all();
}

platform::TimerHandle VirtualClock::after(double seconds, std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    // Not a number runs now, like a negative delay; an infinite delay never comes.
    const double delay = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds);
    // With a fraction of 0.05, a 10 s timer comes at 9.5 s, while one under 2 s is exact. Infinity
    // is left out because infinity times 0 is not a number and would break the queue's order.
    const double early = delay >= 2.0 && std::isfinite(delay) ? delay * coarseEarliness_ : 0.0;
    return schedule(now_ + delay - early, 0, std::move(fn));
}

void VirtualClock::setCoarseEarliness(double fraction)
{
    std::lock_guard lock(mutex_);
    coarseEarliness_ = fraction;
}

platform::TimerHandle VirtualClock::every(double intervalSeconds, std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    // A zero interval would never let time move on; an infinite one never comes.
    const double interval = std::isnan(intervalSeconds) ? 1e-6 : std::max(1e-6, intervalSeconds);
    return schedule(now_ + interval, interval, std::move(fn));
}

// The caller must hold mutex_. The handle and the queue entry share one state, whose active flag
// decides whether the work still runs. An interval of 0 means a single run.
platform::TimerHandle VirtualClock::schedule(double due, double interval, std::function<void()> fn)
{
    auto state = std::make_shared<platform::TimerHandle::State>();
    queue_.emplace(Key{due, sequence_++}, Item{std::move(fn), state, interval});
    return platform::TimerHandle(state);
}

bool VirtualClock::runOneDueBy(double limit)
{
    Item item;
    {
        std::lock_guard lock(mutex_);
        auto it = queue_.begin();
        while (it != queue_.end() && !it->second.state->active.load()) {
            it = queue_.erase(it);
        }
        if (it == queue_.end() || it->first.first > limit) {
            return false;
        }
        // Time jumps to the due moment before the callback runs: every(5) with advance(12) runs at
        // 5 and 10, and only then does the clock reach 12.
        now_ = std::max(now_, it->first.first);
        item = std::move(it->second);
        queue_.erase(it);
        if (item.interval > 0) {
            // Keep the repeating work scheduled before it runs, so that it can cancel itself.
            queue_.emplace(Key{now_ + item.interval, sequence_++}, Item{item.fn, item.state, item.interval});
        } else {
            item.state->active.store(false);
        }
    }
    item.fn();
    return true;
}

void VirtualClock::advance(double seconds)
{
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + std::max(0.0, seconds);
    }
    // Work added by callbacks runs as well if it is due by target, so a callback that posts itself
    // each time would keep this from returning.
    while (runOneDueBy(target)) {
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, target);
}

void VirtualClock::runPending()
{
    advance(0);
}

bool VirtualClock::runUntil(const std::function<bool()>& predicate, double realSecondsLimit)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(realSecondsLimit));
    for (;;) {
        runPending();
        if (predicate()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        // Checked under the lock, so that a post made since runPending() isn't missed. Each wait
        // lasts at most 20 ms of real time, since the predicate may turn true without a post.
        const bool due = !queue_.empty() && queue_.begin()->first.first <= now_;
        if (!due && posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                                     std::chrono::milliseconds(20))) ==
                        std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            runPending();
            return predicate();
        }
    }
}

int VirtualClock::pendingCount() const
{
    std::lock_guard lock(mutex_);
    int count = 0;
    // Inactive entries stay queued until they reach the front, so they are skipped here.
    for (const auto& [key, item] : queue_) {
        if (item.state->active.load()) {
            ++count;
        }
    }
    return count;
}
