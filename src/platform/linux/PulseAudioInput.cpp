#include "platform/linux/PulseAudioInput.h"

#include "core/SpeechSampleRate.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseHandles.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <mutex>

namespace platform::linux_ {

namespace {

// The longest the main thread waits for one answer of a local server, which normally takes
// about a millisecond; a hung server must not freeze the application.
constexpr double kAnswerSeconds = 1.0;

QString serverErrorText(int code)
{
    return QString::fromUtf8(pa_strerror(code));
}

class PulseInputStream final : public AudioInputStream {
public:
    explicit PulseInputStream(std::shared_ptr<PulseConnection> connection)
        : connection_(std::move(connection)), handler_(std::make_shared<Handler>())
    {
    }

    ~PulseInputStream() override
    {
        setConfigurationChangeHandler({});
        stop();
    }

    OpenResult open(std::optional<AudioDeviceID> device) override
    {
        connection_->lock();
        const OpenResult result = openLocked(device);
        if (result != OpenResult::opened) {
            closeLocked();
        }
        connection_->unlock();
        return result;
    }

    std::optional<AudioDeviceID> currentDevice() const override
    {
        connection_->lock();
        const quint32 index = stream_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY
                                  ? pa_stream_get_device_index(stream_.get())
                                  : PA_INVALID_INDEX;
        connection_->unlock();
        if (index == PA_INVALID_INDEX) {
            return std::nullopt;
        }
        return PulseConnection::deviceID(index);
    }

    AudioFormat format() const override { return format_; }

    void installTap(Tap tap) override
    {
        connection_->lock();
        tap_ = std::move(tap);
        connection_->unlock();
    }

    void removeTap() override
    {
        // The read callback runs with the loop's lock held: once we hold it, no delivery is
        // under way, and the next one finds no tap.
        connection_->lock();
        tap_ = nullptr;
        connection_->unlock();
    }

    std::optional<QString> start() override
    {
        connection_->lock();
        const auto error = startLocked();
        connection_->unlock();
        return error;
    }

    bool isRunning() const override { return running_.load(); }

    void stop() override
    {
        connection_->lock();
        closeLocked();
        connection_->unlock();
    }

    void setConfigurationChangeHandler(std::function<void()> onChange) override
    {
        std::lock_guard lock(handler_->mutex);
        handler_->onChange = std::move(onChange);
    }

private:
    struct Handler {
        std::mutex mutex;
        std::function<void()> onChange;
    };

    OpenResult openLocked(std::optional<AudioDeviceID> device)
    {
        pa_context* context = connection_->readyContext(kAnswerSeconds);
        if (!context) {
            return OpenResult::noInput;
        }
        const OpenResult refused = device ? OpenResult::deviceRefused : OpenResult::noInput;
        QByteArray sourceName;
        if (device) {
            const auto source = sourceOf(*device);
            if (!source) {
                return OpenResult::deviceRefused;
            }
            if (source->isMonitor) {
                return OpenResult::noInput;
            }
            sourceName = source->name.toUtf8();
        }

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kSpeechSampleRate, 1};
        stream_.reset(pa_stream_new(context, "Dictation", &spec, nullptr));
        if (!stream_) {
            return refused;
        }
        pa_stream_set_state_callback(stream_.get(), &PulseInputStream::onState, this);
        pa_stream_set_read_callback(stream_.get(), &PulseInputStream::onRead, this);
        pa_stream_set_moved_callback(stream_.get(), &PulseInputStream::onMoved, this);
        pa_stream_set_suspended_callback(stream_.get(), &PulseInputStream::onSuspended, this);

        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(PulseAudioInput::fragmentFrames * sizeof(float));
        // A stream on a named source would otherwise follow a change of the default source
        // to another microphone while the take still names the chosen one.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                          (device ? PA_STREAM_DONT_MOVE : 0));
        if (pa_stream_connect_record(stream_.get(), device ? sourceName.constData() : nullptr, &attr, flags) < 0) {
            return refused;
        }
        connection_->waitUntil(
            [this] {
                const auto state = pa_stream_get_state(stream_.get());
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            kAnswerSeconds);
        if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) {
            return refused;
        }
        // With no real source the server's default is a sink's monitor, which records what the
        // speakers play: there is no microphone then.
        if (isMonitorSource(pa_stream_get_device_index(stream_.get()), pa_stream_get_device_name(stream_.get()))) {
            return OpenResult::noInput;
        }
        const pa_sample_spec* actual = pa_stream_get_sample_spec(stream_.get());
        if (!actual || actual->format != PA_SAMPLE_FLOAT32NE) {
            return refused;
        }
        format_ = AudioFormat{static_cast<double>(actual->rate), actual->channels};
        return OpenResult::opened;
    }

    std::optional<PulseConnection::Source> sourceOf(AudioDeviceID device) const
    {
        const auto all = connection_->sources();
        for (const auto& source : all.sources) {
            if (PulseConnection::deviceID(source.index) == device) {
                return source;
            }
        }
        return std::nullopt;
    }

    // A source the list has not caught up with yet is told by the name the server gives every
    // monitor.
    bool isMonitorSource(quint32 index, const char* name) const
    {
        const auto all = connection_->sources();
        for (const auto& source : all.sources) {
            if (source.index == index) {
                return source.isMonitor;
            }
        }
        return name != nullptr && QByteArray(name).endsWith(".monitor");
    }

    std::optional<QString> startLocked()
    {
        if (!stream_ || pa_stream_get_state(stream_.get()) != PA_STREAM_READY) {
            return serverErrorText(PA_ERR_BADSTATE);
        }
        struct Uncork {
            PulseConnection* connection;
            bool done = false;
            bool success = false;
        } uncork{connection_.get()};
        const PulseOperation op(pa_stream_cork(
            stream_.get(), 0,
            [](pa_stream*, int success, void* data) {
                auto* u = static_cast<Uncork*>(data);
                u->done = true;
                u->success = success != 0;
                u->connection->signal();
            },
            &uncork));
        if (!op) {
            return serverErrorText(pa_context_errno(pa_stream_get_context(stream_.get())));
        }
        connection_->waitUntil([&] { return uncork.done || pa_stream_get_state(stream_.get()) != PA_STREAM_READY; },
                               kAnswerSeconds);
        if (!uncork.done) {
            pa_operation_cancel(op.get());
            return serverErrorText(PA_ERR_TIMEOUT);
        }
        if (!uncork.success) {
            return serverErrorText(pa_context_errno(pa_stream_get_context(stream_.get())));
        }
        started_ = true;
        running_.store(pa_stream_is_suspended(stream_.get()) != 1 && !onMonitor_.load());
        return std::nullopt;
    }

    void closeLocked()
    {
        running_.store(false);
        onMonitor_.store(false);
        started_ = false;
        tap_ = nullptr;
        format_ = AudioFormat{};
        stream_.reset();
    }

    // On the loop's thread. The device list is read again first, so that the main thread
    // sees whether the stream's device is still there when it decides.
    void reportChange()
    {
        std::weak_ptr<Handler> weak = handler_;
        connection_->refreshThen([weak] {
            const auto handler = weak.lock();
            if (!handler) {
                return;
            }
            std::function<void()> onChange;
            {
                std::lock_guard lock(handler->mutex);
                onChange = handler->onChange;
            }
            if (onChange) {
                onChange();
            }
        });
    }

    static void onState(pa_stream* stream, void* data)
    {
        auto* self = static_cast<PulseInputStream*>(data);
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            self->running_.store(false);
            self->reportChange();
        }
        self->connection_->signal();
    }

    static void onMoved(pa_stream* stream, void* data)
    {
        auto* self = static_cast<PulseInputStream*>(data);
        // The server moves a take whose microphone went away to its default source, which is a
        // monitor when no microphone is left: the take has lost its input, and not one sample
        // of what the speakers play goes into it.
        if (self->isMonitorSource(pa_stream_get_device_index(stream), pa_stream_get_device_name(stream))) {
            self->onMonitor_.store(true);
            self->running_.store(false);
        }
        self->reportChange();
    }

    static void onSuspended(pa_stream* stream, void* data)
    {
        auto* self = static_cast<PulseInputStream*>(data);
        self->running_.store(self->started_ && pa_stream_is_suspended(stream) != 1 && !self->onMonitor_.load());
        self->reportChange();
    }

    static void onRead(pa_stream* stream, size_t, void* data)
    {
        auto* self = static_cast<PulseInputStream*>(data);
        while (pa_stream_readable_size(stream) > 0) {
            const void* bytes = nullptr;
            size_t size = 0;
            if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) {
                return;
            }
            // A hole (no data for a stretch) is skipped; the server reports it as null data.
            if (bytes && self->tap_ && !self->onMonitor_.load()) {
                self->deliver(static_cast<const float*>(bytes), size);
            }
            pa_stream_drop(stream);
        }
    }

    void deliver(const float* data, size_t bytes)
    {
        const auto channels = static_cast<size_t>(format_.channels > 0 ? format_.channels : 1);
        size_t frames = bytes / (sizeof(float) * channels);
        while (frames > 0 && tap_) {
            const size_t piece = std::min(frames, static_cast<size_t>(PulseAudioInput::tapFrames));
            tap_(AudioBufferView{data, static_cast<qsizetype>(piece), format_});
            data += piece * channels;
            frames -= piece;
        }
    }

    std::shared_ptr<PulseConnection> connection_;
    // Touched with the loop's lock held (main thread) or on the loop's thread.
    PulseStream stream_;
    Tap tap_;
    AudioFormat format_;
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> onMonitor_{false};  // the server moved the stream onto a monitor
    std::shared_ptr<Handler> handler_;
};

}  // namespace

PulseAudioInput::PulseAudioInput(std::shared_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}

std::unique_ptr<AudioInputStream> PulseAudioInput::makeStream()
{
    return std::make_unique<PulseInputStream>(connection_);
}

}  // namespace platform::linux_
