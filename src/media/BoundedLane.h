#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <type_traits>
#include <vector>

// The names of media control's threads begin with this.
inline constexpr const char* kMediaThreadPrefix = "com.orvendale.kib.";

// A thread of its own that runs submitted jobs one at a time, in submission order. The thread
// starts with the first job. A retired worker's thread ends once the jobs it has are done (a
// hung job keeps it until the job returns); dropping the worker retires it.
class MediaWorkerThread {
public:
    explicit MediaWorkerThread(QString name);
    ~MediaWorkerThread();

    MediaWorkerThread(const MediaWorkerThread&) = delete;
    MediaWorkerThread& operator=(const MediaWorkerThread&) = delete;

    const QString& name() const { return name_; }
    // The name the thread carries.
    QString threadName() const { return QString::fromUtf8(kMediaThreadPrefix) + name_; }
    void submit(std::function<void()> job);
    void retire();

    // How many workers' threads are running in this process.
    static int liveThreads();

private:
    struct Queue {
        std::mutex lock;
        std::counting_semaphore<> signal{0};
        std::deque<std::function<void()>> jobs;
        bool retired = false;
    };
    static void runLoop(std::shared_ptr<Queue> queue);

    QString name_;
    std::shared_ptr<Queue> queue_;
    bool started_ = false;  // under queue_->lock
};

enum class LaneOutcome { value, timedOut, skipped };

template <typename T>
struct LaneResult {
    LaneOutcome outcome = LaneOutcome::skipped;
    std::optional<T> value;

    static LaneResult of(T v) { return {LaneOutcome::value, std::move(v)}; }
    bool hasValue() const { return outcome == LaneOutcome::value; }
    // The value, or the caller's fallback for a call that timed out or was skipped.
    T valueOr(T fallback) const { return hasValue() ? *value : std::move(fallback); }
};

// What a lane body without a result gives back.
struct LaneDone {};

// One call at a time to something that may stop answering, on the lane's own worker, with a
// limit on how long the caller waits. A call that overruns is left running; the lane then
// replaces its worker within fixed limits so that later calls can run.
class BoundedLane {
public:
    // Seconds on the wall clock, for the rule of when a hung call may be abandoned.
    using Now = std::function<double()>;

    static constexpr int kMaxUnfinished = 2;
    static constexpr double kAbandonRetry = 30.0;
    static constexpr int kLeakCeiling = 3;

    BoundedLane(QString name, Now now, QString workerName);

    BoundedLane(const BoundedLane&) = delete;
    BoundedLane& operator=(const BoundedLane&) = delete;

    const QString& name() const { return name_; }

    template <typename F>
    auto run(double timeout, F body) -> LaneResult<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>,
                                                                      LaneDone, std::invoke_result_t<F>>>;

    struct Snapshot {
        int generation = 0;
        bool busy = false;
        bool busyTimedOut = false;
        std::vector<int> live;
        int leaked = 0;
        int retired = 0;
        QString workerName;
        QString workerThreadName;
    };
    Snapshot snapshot() const;
    // Runs between the end of a caller's wait that timed out and the lane's bookkeeping of it,
    // so that a test can finish the call in that moment.
    void setAfterTimedOutWait(std::function<void()> hook) { state_->afterTimedOutWait = std::move(hook); }

private:
    template <typename R>
    struct ResultSlot {
        std::mutex lock;
        std::optional<R> value;
        std::binary_semaphore done{0};
    };
    struct Start {
        bool skipped = false;
        int token = -1;
        int generation = 0;
        std::shared_ptr<MediaWorkerThread> worker;
    };
    // Shared with the calls still running on a worker, which may outlive the lane.
    struct State {
        QString name;
        Now now;
        mutable std::mutex lock;
        std::shared_ptr<MediaWorkerThread> worker;
        int generation = 0;
        bool busy = false;
        bool busyTimedOut = false;
        std::vector<int> live;
        int nextToken = 0;
        int leaked = 0;
        std::optional<double> lastTimeout;
        int activeToken = -1;
        std::vector<std::shared_ptr<MediaWorkerThread>> retired;
        std::function<void()> afterTimedOutWait;

        Start begin();
        void finish(int token, int generation);
        void noteTimeout(int token, double timeout);
    };

    const QString name_;
    std::shared_ptr<State> state_;
};

template <typename F>
auto BoundedLane::run(double timeout, F body)
    -> LaneResult<std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, LaneDone, std::invoke_result_t<F>>>
{
    using Raw = std::invoke_result_t<F>;
    using R = std::conditional_t<std::is_void_v<Raw>, LaneDone, Raw>;
    const Start start = state_->begin();
    if (start.skipped) {
        return {LaneOutcome::skipped, std::nullopt};
    }
    auto slot = std::make_shared<ResultSlot<R>>();
    start.worker->submit([state = state_, slot, body = std::move(body), token = start.token, generation = start.generation] {
        std::optional<R> result;
        if constexpr (std::is_void_v<Raw>) {
            body();
            result = LaneDone{};
        } else {
            result = body();
        }
        {
            std::lock_guard guard(slot->lock);
            slot->value = std::move(result);
        }
        state->finish(token, generation);
        slot->done.release();
    });
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeout));
    if (!slot->done.try_acquire_until(std::chrono::steady_clock::now() + limit)) {
        if (state_->afterTimedOutWait) {
            state_->afterTimedOutWait();
        }
        state_->noteTimeout(start.token, timeout);
        return {LaneOutcome::timedOut, std::nullopt};
    }
    std::lock_guard guard(slot->lock);
    return {LaneOutcome::value, std::move(slot->value)};
}

// One lane per target application, made on first use and kept for the life of the pool.
class ScriptLanePool {
public:
    explicit ScriptLanePool(BoundedLane::Now now) : now_(std::move(now)) {}

    BoundedLane& lane(const QString& bundleID);

private:
    std::mutex lock_;
    std::map<QString, std::unique_ptr<BoundedLane>> lanes_;
    BoundedLane::Now now_;
};

// A lane for calls about one target, with the lane's name prefixed to the target's.
std::unique_ptr<BoundedLane> makeTargetLane(const QString& prefix, const QString& bundleID, BoundedLane::Now now);
