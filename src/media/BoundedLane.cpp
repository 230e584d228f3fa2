#include "media/BoundedLane.h"

#include "media/MediaLog.h"
#include "platform/BackgroundWork.h"
#include "platform/NamedThread.h"

#include <algorithm>

namespace {

std::atomic<int> g_liveThreads{0};

// The kernel keeps 15 bytes of a thread's name: "kib." and the end of the worker's name (which
// tells the workers apart) without its "media."; the full name stays with the worker and in the
// log.
QByteArray kernelThreadName(const QString& workerName)
{
    QByteArray tail = workerName.toUtf8();
    if (tail.startsWith("media.")) {
        tail = tail.mid(6);
    }
    if (tail.size() > 11) {
        tail = tail.right(11);
    }
    return QByteArrayLiteral("kib.") + tail;
}

}  // namespace

MediaWorkerThread::MediaWorkerThread(QString name) : name_(std::move(name)), queue_(std::make_shared<Queue>()) {}

MediaWorkerThread::~MediaWorkerThread()
{
    retire();
}

void MediaWorkerThread::submit(std::function<void()> job)
{
    // Each job counts as work a quit waits for, from here until it has run; the thread itself
    // idles between takes for as long as the application runs, reaching only its queue.
    auto counted = platform::BackgroundWork::counted(std::move(job));
    {
        std::lock_guard guard(queue_->lock);
        queue_->jobs.push_back(std::move(counted));
        if (!started_) {
            started_ = true;
            g_liveThreads.fetch_add(1);
            platform::NamedThread::detachUncounted(threadName(), kernelThreadName(name_),
                                                   [queue = queue_] { runLoop(queue); });
        }
    }
    queue_->signal.release();
}

void MediaWorkerThread::retire()
{
    {
        std::lock_guard guard(queue_->lock);
        if (queue_->retired) {
            return;
        }
        queue_->retired = true;
    }
    queue_->signal.release();
}

int MediaWorkerThread::liveThreads()
{
    return g_liveThreads.load();
}

void MediaWorkerThread::runLoop(std::shared_ptr<Queue> queue)
{
    for (;;) {
        queue->signal.acquire();
        std::unique_lock guard(queue->lock);
        if (queue->jobs.empty()) {
            if (queue->retired) {
                break;
            }
            continue;
        }
        std::function<void()> job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
        guard.unlock();
        job();
    }
    g_liveThreads.fetch_sub(1);
}

BoundedLane::BoundedLane(QString name, Now now, QString workerName) : name_(name), state_(std::make_shared<State>())
{
    state_->name = std::move(name);
    state_->now = std::move(now);
    state_->worker = std::make_shared<MediaWorkerThread>(std::move(workerName));
}

BoundedLane::Start BoundedLane::State::begin()
{
    std::unique_lock guard(lock);
    if (busy) {
        if (!busyTimedOut) {
            guard.unlock();
            mediaLogger().error("%{public}s: skipped, an earlier call is still in flight", name);
            return {true, -1, 0, nullptr};
        }
        if (static_cast<int>(live.size()) >= kMaxUnfinished) {
            const double since = lastTimeout ? now() - *lastTimeout : std::numeric_limits<double>::infinity();
            if (leaked >= kLeakCeiling || since < kAbandonRetry) {
                guard.unlock();
                mediaLogger().error("%{public}s: skipped, an earlier call is still hung", name);
                return {true, -1, 0, nullptr};
            }
            live.erase(live.begin());
            ++leaked;
        }
        ++generation;
        // The old worker's thread ends when its hung call returns; nothing more runs there.
        worker->retire();
        retired.push_back(worker);
        worker = std::make_shared<MediaWorkerThread>(QStringLiteral("media.%1.%2").arg(name).arg(generation));
        busy = false;
        busyTimedOut = false;
        mediaLogger().error("%{public}s: released a hung call; retrying", name);
    }
    const int token = nextToken++;
    live.push_back(token);
    activeToken = token;
    busy = true;
    return {false, token, generation, worker};
}

void BoundedLane::State::finish(int token, int callGeneration)
{
    std::lock_guard guard(lock);
    const auto found = std::find(live.begin(), live.end(), token);
    const bool wasLive = found != live.end();
    if (wasLive) {
        live.erase(found);
    }
    if (wasLive && generation == callGeneration && activeToken == token) {
        busy = false;
        busyTimedOut = false;
    }
}

void BoundedLane::State::noteTimeout(int token, double timeout)
{
    {
        std::lock_guard guard(lock);
        // A call that finished between the end of the wait and here has freed the lane already;
        // marking it hung then would treat the next healthy call as stuck.
        const bool stillRunning = std::find(live.begin(), live.end(), token) != live.end();
        if (activeToken == token && busy && stillRunning) {
            busyTimedOut = true;
            lastTimeout = now();
        }
    }
    mediaLogger().error("%{public}s: timed out after %.*fs", name, 2, timeout);
}

BoundedLane::Snapshot BoundedLane::snapshot() const
{
    std::lock_guard guard(state_->lock);
    return {state_->generation,
            state_->busy,
            state_->busyTimedOut,
            state_->live,
            state_->leaked,
            static_cast<int>(state_->retired.size()),
            state_->worker->name(),
            state_->worker->threadName()};
}

std::unique_ptr<BoundedLane> makeTargetLane(const QString& prefix, const QString& bundleID, BoundedLane::Now now)
{
    const QString name = prefix + bundleID;
    return std::make_unique<BoundedLane>(name, std::move(now), QStringLiteral("media.") + name);
}

BoundedLane& ScriptLanePool::lane(const QString& bundleID)
{
    std::lock_guard guard(lock_);
    auto found = lanes_.find(bundleID);
    if (found == lanes_.end()) {
        found = lanes_.emplace(bundleID, makeTargetLane(QStringLiteral("script."), bundleID, now_)).first;
    }
    return *found->second;
}
