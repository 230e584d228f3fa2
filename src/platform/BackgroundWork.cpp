#include "platform/BackgroundWork.h"

#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    // Each running piece with what stops it (null when nothing can).
    std::unordered_map<std::uint64_t, std::shared_ptr<const std::function<void()>>> pieces;
    std::uint64_t nextId = 1;
    std::atomic<bool> ended{false};
};

// Made once and never destroyed: a piece may let go of its hold while the statics go.
Registry& registry()
{
    static Registry* const made = new Registry;
    return *made;
}

}  // namespace

BackgroundWork::Hold::Hold() : Hold(std::function<void()>{}) {}

BackgroundWork::Hold::Hold(std::function<void()> stop)
{
    Registry& r = registry();
    auto shared = stop ? std::make_shared<const std::function<void()>>(std::move(stop)) : nullptr;
    bool endedAlready = false;
    {
        const std::lock_guard lock(r.mutex);
        id_ = r.nextId++;
        r.pieces.emplace(id_, shared);
        endedAlready = r.ended.load();
    }
    if (endedAlready && shared) {
        (*shared)();
    }
}

BackgroundWork::Hold::Hold(Hold&& other) noexcept : id_(other.id_)
{
    other.id_ = 0;
}

BackgroundWork::Hold& BackgroundWork::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

BackgroundWork::Hold::~Hold()
{
    release();
}

void BackgroundWork::Hold::release()
{
    if (id_ == 0) {
        return;
    }
    Registry& r = registry();
    std::shared_ptr<const std::function<void()>> stop;
    {
        const std::lock_guard lock(r.mutex);
        if (const auto it = r.pieces.find(id_); it != r.pieces.end()) {
            stop = std::move(it->second);  // destroyed outside the lock: it may own what it stops
            r.pieces.erase(it);
        }
        id_ = 0;
    }
    r.changed.notify_all();
}

std::function<void()> BackgroundWork::counted(std::function<void()> job, std::function<void()> stop)
{
    struct Counted {
        std::function<void()> job;
        Hold hold;
    };
    auto shared = std::make_shared<Counted>(Counted{std::move(job), Hold(std::move(stop))});
    return [shared] {
        shared->job();
        shared->job = nullptr;
        shared->hold.release();
    };
}

bool BackgroundWork::ending()
{
    return registry().ended.load();
}

void BackgroundWork::end()
{
    Registry& r = registry();
    std::vector<std::shared_ptr<const std::function<void()>>> stops;
    {
        const std::lock_guard lock(r.mutex);
        if (r.ended.exchange(true)) {
            return;  // each piece is asked once
        }
        for (const auto& [id, stop] : r.pieces) {
            if (stop) {
                stops.push_back(stop);
            }
        }
    }
    // Outside the lock: a stop takes the piece's own locks, and a piece lets go of its hold
    // while it holds them.
    for (const auto& stop : stops) {
        (*stop)();
    }
}

std::size_t BackgroundWork::running()
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.pieces.size();
}

bool BackgroundWork::waitForAll(std::chrono::steady_clock::duration limit)
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, limit, [&r] { return r.pieces.empty(); });
}

namespace {

struct QuitWait {
    Clock& clock;
    std::chrono::steady_clock::time_point deadline;
    std::function<void()> quitLoop;
};

void quitOnceQuiet(const std::shared_ptr<QuitWait>& wait, bool quietBefore)
{
    const bool quiet = BackgroundWork::running() == 0;
    // Quiet twice in a row: what the last piece handed back to the main queue, queued before
    // this look, has run and started nothing new.
    if ((quiet && quietBefore) || std::chrono::steady_clock::now() >= wait->deadline) {
        wait->quitLoop();
        return;
    }
    if (quiet) {
        wait->clock.post([wait] { quitOnceQuiet(wait, true); });
    } else {
        wait->clock.after(0.01, [wait] { quitOnceQuiet(wait, false); });
    }
}

}  // namespace

void BackgroundWork::endThen(Clock& clock, double limitSeconds, std::function<void()> quitLoop)
{
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(limitSeconds));
    auto wait =
        std::make_shared<QuitWait>(QuitWait{clock, std::chrono::steady_clock::now() + limit, std::move(quitLoop)});
    end();
    clock.post([wait] { quitOnceQuiet(wait, false); });
}

void BackgroundWork::resetForTests()
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.ended.store(false);
}

}  // namespace platform
