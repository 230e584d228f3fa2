#pragma once

// Media control's record of one take's pause, shared by the main thread and the session worker.

#include "media/MediaLog.h"
#include "media/SessionMediaControl.h"
#include "platform/Clock.h"

#include <coroutine>

class SessionMediaControl::PauseAttempt {
public:
    struct Held {
        QStringList scripted;
        std::vector<AudioOutputProcess> keys;
        QStringList browsers;
    };

    bool isStopped()
    {
        std::lock_guard guard(lock_);
        return stopped_;
    }
    // The take has ended. A forgotten pause is no longer current: nothing will resume it.
    void stop(bool forgotten)
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        if (forgotten) {
            current_ = false;
        }
    }
    void finish(const QStringList& ids)
    {
        std::vector<std::function<void(const QStringList&)>> waiters;
        {
            std::lock_guard guard(lock_);
            if (ids_) {
                return;
            }
            ids_ = ids;
            waiters.swap(waiters_);
        }
        for (const auto& waiter : waiters) {
            waiter(ids);
        }
    }
    void storeBrowsers(const QStringList& browsers)
    {
        std::lock_guard guard(lock_);
        browsers_ = browsers;
    }
    void storeKeys(const std::vector<AudioOutputProcess>& keys)
    {
        std::lock_guard guard(lock_);
        keys_ = keys;
    }
    // Whether the pause job still runs or paused anything. Asked at the take's end: a job that
    // finished holding nothing gets no resume, so from that answer on the attempt is no longer
    // current and a pause that lands late is undone at once instead of waiting for a later take.
    bool runningOrHoldsSomething()
    {
        std::lock_guard guard(lock_);
        const bool holds = !ids_ || !ids_->isEmpty() || !keys_.empty() || !browsers_.isEmpty() ||
                           !latePlayers_.isEmpty() || !lateBrowsers_.isEmpty();
        if (!holds) {
            current_ = false;
        }
        return holds;
    }
    Held held()
    {
        std::lock_guard guard(lock_);
        return {ids_.value_or(QStringList()), keys_, browsers_};
    }
    // What the resume restarts: the job's record and the pauses that came in after their call
    // had timed out. From here on the attempt is no longer current.
    Held collect()
    {
        std::lock_guard guard(lock_);
        current_ = false;
        Held held{ids_.value_or(QStringList()), keys_, browsers_};
        for (const QString& id : latePlayers_) {
            if (!held.scripted.contains(id)) {
                held.scripted.append(id);
            }
        }
        for (const QString& id : lateBrowsers_) {
            if (!held.browsers.contains(id)) {
                held.browsers.append(id);
            }
        }
        return held;
    }
    // A pause whose call the job stopped waiting for, which went through after all. True when
    // it is held for the take's resume; false when the take has ended, and nothing would
    // restart it: the caller then undoes it.
    bool noteLatePause(const QString& bundleID, bool browser)
    {
        bool kept = false;
        {
            std::lock_guard guard(lock_);
            if (current_) {
                (browser ? lateBrowsers_ : latePlayers_).append(bundleID);
                kept = true;
            }
        }
        if (kept) {
            mediaLogger().info("pause: %{public}s paused after its call timed out; held for the resume", bundleID);
        } else {
            mediaLogger().error("pause: %{public}s paused after the take ended; resumed at once", bundleID);
        }
        return kept;
    }

    // co_await attempt->value(clock): the ids the pause job paused, once it has finished;
    // resumes on the main thread.
    struct Value {
        std::shared_ptr<PauseAttempt> attempt;
        platform::Clock* clock;
        QStringList ids;

        bool await_ready()
        {
            std::lock_guard guard(attempt->lock_);
            if (attempt->ids_) {
                ids = *attempt->ids_;
                return true;
            }
            return false;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard guard(attempt->lock_);
            if (attempt->ids_) {
                ids = *attempt->ids_;
                return false;
            }
            attempt->waiters_.push_back([this, handle](const QStringList& finished) {
                ids = finished;
                clock->post([handle] { handle.resume(); });
            });
            return true;
        }
        QStringList await_resume() const { return ids; }
    };
    static Value value(std::shared_ptr<PauseAttempt> attempt, platform::Clock& clock)
    {
        return Value{std::move(attempt), &clock, {}};
    }

private:
    std::mutex lock_;
    bool stopped_ = false;
    std::optional<QStringList> ids_;
    std::vector<std::function<void(const QStringList&)>> waiters_;
    std::vector<AudioOutputProcess> keys_;
    QStringList browsers_;
    bool current_ = true;
    QStringList latePlayers_;
    QStringList lateBrowsers_;
};

// Runs a pause on its lane. When the lane stops waiting but the pause goes through later, the
// attempt still learns of it, so that the take's resume restarts that target too; when the
// take has ended by then, undo restarts it at once.
template <typename R, typename Body, typename Paused>
LaneResult<R> runPauseCall(BoundedLane& lane, double timeout, std::shared_ptr<SessionMediaControl::PauseAttempt> attempt,
                           const QString& bundleID, bool browser, Body body, Paused paused, std::function<void()> undo)
{
    struct Call {
        std::mutex lock;
        std::optional<R> result;
        bool abandoned = false;
    };
    auto call = std::make_shared<Call>();
    LaneResult<R> result = lane.run(timeout, [call, attempt, bundleID, browser, body, paused, undo] {
        R r = body();
        bool late = false;
        {
            std::lock_guard guard(call->lock);
            call->result = r;
            late = call->abandoned && paused(r);
        }
        if (late && !attempt->noteLatePause(bundleID, browser)) {
            undo();
        }
        return r;
    });
    if (result.hasValue()) {
        return result;
    }
    std::lock_guard guard(call->lock);
    if (call->result) {
        // It answered just after the wait ended.
        return LaneResult<R>::of(*call->result);
    }
    call->abandoned = true;
    return result;
}

// Blocks the calling worker for the delay, measured on the application's clock.
void sleepOnWorker(platform::Clock& clock, double seconds);
