#include "speech/LiveTakeTranscription.h"

#include "core/SpeechSampleRate.h"
#include "platform/NamedThread.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

using LongTakeTranscription::ChunkSettings;
using LongTakeTranscription::SampleRange;
using LongTakeTranscription::WindowText;

namespace {

// Pieces of this many seconds are fed between looks at the abandon flag.
constexpr double kPieceSeconds = 1.0;

// One chunk's window text, filled by a thread of its own.
struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    bool ready = false;
    WindowText result;
    std::exception_ptr error;

    void fill(WindowText text, std::exception_ptr failure)
    {
        {
            const std::lock_guard lock(mutex);
            result = std::move(text);
            error = std::move(failure);
            ready = true;
        }
        done.notify_all();
    }
    QString take()
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return ready; });
        if (error) {
            std::rethrow_exception(error);
        }
        if (result.log) {
            result.log();
        }
        return result.text;
    }
};

void feedPieces(platform::SpeechStream& stream, std::span<const float> samples, const platform::CancelFlag& abandon)
{
    const auto piece = static_cast<std::size_t>(kPieceSeconds * kSpeechSampleRate);
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        abandon.throwIfCancelled();
        stream.feed(samples.subspan(at, std::min(piece, samples.size() - at)));
    }
    abandon.throwIfCancelled();
}

}  // namespace

struct LiveTakeTranscription::State : std::enable_shared_from_this<State> {
    Window window;
    int sampleRate = kSpeechSampleRate;
    int jobLimit = 1;
    ChunkSettings settings;
    platform::CancelFlag abandon;
    // The stop took the chunks; from then on they stop when the pass is done with them.
    std::atomic<bool> handedOver{false};

    // Handed over by append(), under the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> pending;
    bool closing = false;
    bool drained = false;
    int runningJobs = 0;

    // The reader thread's own until it has drained; the stop's afterwards.
    std::vector<float> known;
    std::vector<SampleRange> settled;
    std::vector<std::shared_ptr<Slot>> settledSlots;
    qsizetype openStart = 0;
    std::unique_ptr<platform::SpeechStream> open;
    qsizetype openFed = 0;
    bool openBroken = false;

    void stop()
    {
        abandon.cancel();
        {
            const std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
    }

    // Runs the window on a thread of its own, once fewer than jobLimit others run.
    template <typename Work>
    std::shared_ptr<Slot> job(Work work)
    {
        auto slot = std::make_shared<Slot>();
        platform::NamedThread::detach(
            QStringLiteral("transcription-live-chunk"),
            [self = shared_from_this(), slot, work = std::move(work)] {
                {
                    std::unique_lock lock(self->mutex);
                    self->changed.wait(lock, [&] {
                        return self->runningJobs < self->jobLimit || self->abandon.isCancelled();
                    });
                    ++self->runningJobs;
                }
                WindowText text;
                std::exception_ptr error;
                try {
                    self->abandon.throwIfCancelled();
                    text = work(self->abandon);
                } catch (...) {
                    error = std::current_exception();
                }
                slot->fill(std::move(text), error);
                {
                    const std::lock_guard lock(self->mutex);
                    --self->runningJobs;
                }
                self->changed.notify_all();
            },
            quitStop());
        return slot;
    }

    // How a quit stops a thread of the take: it abandons the take.
    std::function<void()> quitStop()
    {
        return [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->stop();
            }
        };
    }

    std::shared_ptr<Slot> wholeJob(SampleRange range)
    {
        std::vector<float> chunk(known.begin() + range.start, known.begin() + range.end);
        return job([window = window, chunk = std::move(chunk)](const platform::CancelFlag& flag) {
            return decodeWhole(window, chunk, flag);
        });
    }

    // The open stream was fed the beginning of the range: the job feeds it the rest, which
    // was held back while a cut could still have fallen inside it, and ends it.
    std::shared_ptr<Slot> streamJob(SampleRange range)
    {
        std::vector<float> chunk(known.begin() + range.start, known.begin() + range.end);
        const auto fed = std::size_t(openFed - range.start);
        return job([window = window, stream = std::shared_ptr<platform::SpeechStream>(std::move(open)),
                    chunk = std::move(chunk), fed](const platform::CancelFlag& flag) {
            feedPieces(*stream, std::span<const float>(chunk).subspan(fed), flag);
            return window.finish(chunk, stream->finish(), flag);
        });
    }

    // Feeds the open stream what no later cut can take from its range.
    void feedOpen()
    {
        const qsizetype upTo =
            std::min(qsizetype(known.size()), LongTakeTranscription::earliestRangeEnd(openStart, settings));
        if (openBroken || upTo <= openFed) {
            return;
        }
        try {
            if (!open) {
                open = window.startFirst();
                openFed = openStart;
            }
            const std::span<const float> all(known);
            feedPieces(*open, all.subspan(size_t(openFed), size_t(upTo - openFed)), abandon);
            openFed = upTo;
        } catch (...) {
            // The stop decodes this chunk whole and meets the error in its place (a take that
            // is given up is not decoded at all).
            open.reset();
            openBroken = true;
        }
    }

    // Settles every range whose end is now known and feeds the next one's beginning to the
    // open stream.
    void advance()
    {
        const LongTakeTranscription::SettledRanges next =
            LongTakeTranscription::settledRanges(known, settings, openStart);
        for (const SampleRange& range : next.ranges) {
            const bool streamed = open && range.start == openStart && openFed <= range.end;
            settled.push_back(range);
            settledSlots.push_back(streamed ? streamJob(range) : wholeJob(range));
            open.reset();  // a second range settled at once: nothing was streamed for it
            openBroken = false;
            openStart = range.end;  // only compared until the loop ends
        }
        openStart = next.nextStart;
        feedOpen();
    }

    void read()
    {
        for (;;) {
            std::vector<float> incoming;
            bool last = false;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !pending.empty() || closing; });
                incoming.swap(pending);
                last = closing;
            }
            if (abandon.isCancelled()) {
                break;
            }
            known.insert(known.end(), incoming.begin(), incoming.end());
            advance();
            if (last) {
                const std::lock_guard lock(mutex);
                if (pending.empty()) {
                    break;
                }
            }
        }
        {
            const std::lock_guard lock(mutex);
            drained = true;
        }
        changed.notify_all();
    }
};

namespace {

// The finished take's standard chunks, from the slots of the live take where its ranges match.
class LiveChunks final : public LongTakeTranscription::ChunkDecoder {
public:
    explicit LiveChunks(std::shared_ptr<LiveTakeTranscription::State> state) : state_(std::move(state)) {}
    ~LiveChunks() override { state_->stop(); }

    LiveChunks(const LiveChunks&) = delete;
    LiveChunks& operator=(const LiveChunks&) = delete;

    void prepare(std::span<const float> /*samples*/, const std::vector<SampleRange>& ranges) override
    {
        LiveTakeTranscription::State& s = *state_;
        for (const SampleRange& range : ranges) {
            std::shared_ptr<Slot> slot;
            for (std::size_t i = 0; i < s.settled.size() && !slot; ++i) {
                if (s.settled[i] == range) {
                    slot = s.settledSlots[i];
                }
            }
            if (!slot && s.open && range.start == s.openStart && range.end >= s.openFed) {
                slot = s.streamJob(range);
            }
            if (!slot) {
                slot = s.wholeJob(range);
            }
            slots_.push_back(std::move(slot));
        }
    }

    QString text(std::size_t index) override { return slots_.at(index)->take(); }

private:
    std::shared_ptr<LiveTakeTranscription::State> state_;
    std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace

LiveTakeTranscription::LiveTakeTranscription(Window window, int sampleRate, int threads)
    : state_(std::make_shared<State>())
{
    state_->window = std::move(window);
    state_->sampleRate = sampleRate;
    state_->settings = ChunkSettings::standard(sampleRate);
    // The stream holds one decoding of its own.
    state_->jobLimit = std::max(1, threads - 1);
    platform::NamedThread::detach(
        QStringLiteral("transcription-live"), [state = state_] { state->read(); }, state_->quitStop());
}

LiveTakeTranscription::~LiveTakeTranscription()
{
    if (!state_->handedOver.load()) {
        state_->stop();
    }
    // The take's audio and the decoders are let go of away from the caller, which may be the
    // main thread.
    platform::NamedThread::detach(QStringLiteral("transcription-live-release"), [state = std::move(state_)] {});
}

void LiveTakeTranscription::append(std::span<const float> samples)
{
    {
        const std::lock_guard lock(state_->mutex);
        state_->pending.insert(state_->pending.end(), samples.begin(), samples.end());
    }
    state_->changed.notify_all();
}

std::unique_ptr<LongTakeTranscription::ChunkDecoder> LiveTakeTranscription::standardChunks(
    std::span<const float> samples)
{
    State& s = *state_;
    {
        std::unique_lock lock(s.mutex);
        s.closing = true;
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return s.drained; });
    }
    if (s.abandon.isCancelled() || s.known.size() != samples.size()) {
        return nullptr;
    }
    // Ranges are settled only where the finished take cuts them the same way; this holds by
    // construction and is checked all the same, since a wrong match would cost words.
    const std::vector<SampleRange> ranges = LongTakeTranscription::chunkRanges(samples, s.settings);
    if (ranges.size() < s.settled.size() || !std::equal(s.settled.begin(), s.settled.end(), ranges.begin())) {
        return nullptr;
    }
    s.handedOver.store(true);
    return std::make_unique<LiveChunks>(state_);
}

WindowText LiveTakeTranscription::decodeWhole(const Window& window, std::span<const float> chunk,
                                              const platform::CancelFlag& abandon)
{
    const std::unique_ptr<platform::SpeechStream> stream = window.startFirst();
    feedPieces(*stream, chunk, abandon);
    return window.finish(chunk, stream->finish(), abandon);
}
