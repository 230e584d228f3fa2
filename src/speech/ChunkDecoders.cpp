// The ways a pass gets its chunks' window texts: one after another when asked, or all side by
// side from the start. Either way the pass asks for them in order and the first error it meets
// ends it, so what it logs and returns does not depend on the way.

#include "speech/LongTakeTranscription.h"

#include "platform/NamedThread.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace LongTakeTranscription {

namespace {

// Decodes a chunk on the caller's thread when its text is asked for and keeps no result, so asking
// twice for one index decodes twice.
class InTurn final : public ChunkDecoder {
public:
    explicit InTurn(Window window) : window_(std::move(window)) {}

    void prepare(std::span<const float> samples, const std::vector<SampleRange>& ranges) override
    {
        // Only a view of the audio is kept, so the caller's samples must outlive the last text()
        // call; the ranges are copied.
        samples_ = samples;
        ranges_ = ranges;
    }
    QString text(std::size_t index) override
    {
        const SampleRange& range = ranges_.at(index);
        return window_(samples_.subspan(size_t(range.start), size_t(range.length())));
    }

private:
    Window window_;
    std::span<const float> samples_;
    std::vector<SampleRange> ranges_;
};

// prepare() starts workers that claim chunk indexes from a shared counter and fill the matching
// slots, and text() waits for its slot. Call prepare() once: a second call would replace the slots
// under running workers.
class SideBySide final : public ChunkDecoder {
public:
    // At least one worker, since with none the slots would stay unfilled and text() would wait
    // forever.
    SideBySide(CancellableWindow window, int threads) : window_(std::move(window)), threads_(std::max(1, threads)) {}

    ~SideBySide() override
    {
        // Cancelled before the joins, which would otherwise wait until the remaining chunks had
        // been decoded.
        abandon_.cancel();
        for (std::thread& worker : workers_) {
            worker.join();  // each gives up within a piece of its window
        }
    }

    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    void prepare(std::span<const float> samples, const std::vector<SampleRange>& ranges) override
    {
        samples_ = samples;
        ranges_ = ranges;
        // Sized before the first worker starts, because a later resize would move slots that
        // workers write and text() waits on.
        slots_ = std::vector<Slot>(ranges.size());
        const std::size_t threads = std::min<std::size_t>(std::size_t(threads_), ranges.size());
        for (std::size_t i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }

    QString text(std::size_t index) override
    {
        Slot& slot = slots_.at(index);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return slot.done; });
        if (slot.error) {
            std::rethrow_exception(slot.error);
        }
        if (slot.result.log) {
            slot.result.log();
        }
        return slot.result.text;
    }

private:
    struct Slot {
        bool done = false;
        WindowText result;
        std::exception_ptr error;
    };

    void work()
    {
        platform::NamedThread::setCurrentName(QStringLiteral("transcription-chunk"));
        // The atomic increment gives an index to one worker only. With 5 chunks and 2 workers, 0
        // and 1 go out first and whichever worker finishes first takes 2.
        for (std::size_t index = next_++; index < ranges_.size() && !abandon_.isCancelled(); index = next_++) {
            const SampleRange& range = ranges_[index];
            WindowText result;
            std::exception_ptr error;
            try {
                result = window_(samples_.subspan(size_t(range.start), size_t(range.length())), abandon_);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is stored
                // for text() to rethrow on the asking thread.
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                slots_[index].result = std::move(result);
                slots_[index].error = error;
                slots_[index].done = true;
            }
            done_.notify_all();
        }
    }

    // Several workers call it at once, so whatever it captures must allow concurrent use.
    CancellableWindow window_;
    int threads_;
    platform::CancelFlag abandon_;
    std::span<const float> samples_;
    std::vector<SampleRange> ranges_;
    std::vector<Slot> slots_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<ChunkDecoder> chunksInTurn(Window window)
{
    return std::make_unique<InTurn>(std::move(window));
}

std::unique_ptr<ChunkDecoder> chunksSideBySide(CancellableWindow window, int threads)
{
    return std::make_unique<SideBySide>(std::move(window), threads);
}

}  // namespace LongTakeTranscription
