#include "platform/linux/PulseSoundPlayer.h"

#include "platform/linux/MemorySoundFile.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseHandles.h"
#include "platform/NamedThread.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace platform::linux_ {

namespace {

// How long the worker waits for the server to come back after it went away. The main thread
// never waits for it.
constexpr double kServerSeconds = 1.0;

}  // namespace

struct PulseSoundPlayer::Job {
    std::unique_ptr<MemorySoundFile> file;
    float volume = 1.0f;
};

struct PulseSoundPlayer::Stream {
    PulseSoundPlayer* owner = nullptr;
    PulseStream stream;
    PulseOperation drain;
    std::vector<float> samples;
    size_t writtenBytes = 0;

    // Dropped with the loop's lock held or on its thread.
    ~Stream()
    {
        if (drain) {
            pa_operation_cancel(drain.get());
        }
    }

    size_t totalBytes() const { return samples.size() * sizeof(float); }

    static void onWrite(pa_stream* stream, size_t requested, void* data)
    {
        auto* self = static_cast<Stream*>(data);
        const size_t n = std::min(requested, self->totalBytes() - self->writtenBytes);
        if (n > 0) {
            const auto* from = reinterpret_cast<const char*>(self->samples.data()) + self->writtenBytes;
            if (pa_stream_write(stream, from, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                self->owner->finish(self);
                return;
            }
            self->writtenBytes += n;
        }
        if (self->writtenBytes == self->totalBytes() && !self->drain) {
            self->drain.reset(pa_stream_drain(stream, &Stream::onDrained, self));
            if (!self->drain) {
                self->owner->finish(self);
            }
        }
    }

    static void onDrained(pa_stream*, int, void* data)
    {
        auto* self = static_cast<Stream*>(data);
        self->drain.reset();
        self->owner->finish(self);
    }

    static void onState(pa_stream* stream, void* data)
    {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            auto* self = static_cast<Stream*>(data);
            self->owner->finish(self);
        }
    }

    static void onStarted(pa_stream*, void* data)
    {
        auto* self = static_cast<Stream*>(data);
        if (self->owner->startedObserver_) {
            self->owner->startedObserver_();
        }
    }
};

PulseSoundPlayer::PulseSoundPlayer(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection))
{
    worker_ = std::thread([this] {
        NamedThread::setCurrentName(QStringLiteral("sound-player"));
        runWorker();
    });
}

PulseSoundPlayer::~PulseSoundPlayer()
{
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    worker_.join();

    connection_->lock();
    playing_.clear();
    connection_->unlock();
}

bool PulseSoundPlayer::play(const QByteArray& bytes, float volume)
{
    // Only the header is read here; decoding the samples is the worker's.
    auto file = MemorySoundFile::open(bytes);
    if (!file) {
        return false;
    }
    auto job = std::make_unique<Job>();
    job->file = std::move(file);
    job->volume = std::clamp(volume, 0.0f, 1.0f);
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(job));
    }
    queueChanged_.notify_one();
    return true;
}

void PulseSoundPlayer::setStartedObserver(std::function<void()> observer)
{
    connection_->lock();
    startedObserver_ = std::move(observer);
    connection_->unlock();
}

int PulseSoundPlayer::playingCount() const
{
    connection_->lock();
    const auto count = static_cast<int>(playing_.size());
    connection_->unlock();
    return count;
}

void PulseSoundPlayer::runWorker()
{
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        openStream(std::move(job));
    }
}

void PulseSoundPlayer::openStream(std::unique_ptr<Job> job)
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(job->file->sampleRate()),
                              static_cast<uint8_t>(job->file->channels())};
    if (!pa_sample_spec_valid(&spec)) {
        return;
    }
    std::vector<float> samples = job->file->readAll();
    if (samples.empty()) {
        return;
    }
    pa_channel_map map;
    if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) {
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    pa_cvolume volume;
    pa_cvolume_set(&volume, spec.channels, pa_sw_volume_from_linear(job->volume));

    connection_->lock();
    pa_context* context = connection_->readyContext(kServerSeconds);
    auto playing = std::make_unique<Stream>();
    playing->stream.reset(context ? pa_stream_new(context, "Cue", &spec, &map) : nullptr);
    if (playing->stream) {
        pa_stream* stream = playing->stream.get();
        playing->owner = this;
        playing->samples = std::move(samples);
        pa_stream_set_state_callback(stream, &Stream::onState, playing.get());
        pa_stream_set_write_callback(stream, &Stream::onWrite, playing.get());
        pa_stream_set_started_callback(stream, &Stream::onStarted, playing.get());
        // A start threshold of one frame: the first bytes make the server take the stream in at
        // once, rewinding what the sink rendered ahead. With the default threshold a sound
        // shorter than it waits for the drain, and a sink that renders seconds ahead (an idle
        // one does) plays it that much later. No threshold at all left a stream whose drain was
        // never answered. The sink's latency is left alone: a low one would also shrink how far
        // it can rewind.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(pa_frame_size(&spec));
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, &volume, nullptr) >= 0) {
            playing_.push_back(std::move(playing));
        }
    }
    // A stream that did not connect is dropped here, with the lock held.
    playing.reset();
    connection_->unlock();
}

void PulseSoundPlayer::finish(Stream* stream)
{
    // On the loop's thread, inside one of the stream's own callbacks, which touch nothing of it
    // once this returns.
    std::erase_if(playing_, [stream](const std::unique_ptr<Stream>& s) { return s.get() == stream; });
}

}  // namespace platform::linux_
