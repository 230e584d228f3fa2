/*
 * Provides audio input streams whose results are scripted and whose sound is fed in by the test.
 * Each stream shares a record with the RecordingAudioInput that made it, so the test can inspect
 * calls and state after the stream is gone. The record has two locks: mutex_ guards its fields,
 * and tapMutex_ is held for the whole of a delivery. Code that needs both takes tapMutex_ first,
 * and keeping that order prevents a deadlock.
 */
#include "RecordingAudioInput.h"

#include <stdexcept>

// The stream the capture owns; it forwards everything to the shared record.
class RecordingAudioStream final : public platform::AudioInputStream {
public:
    explicit RecordingAudioStream(std::shared_ptr<RecordingAudioInput::Stream> record) : r_(std::move(record)) {}

    ~RecordingAudioStream() override
    {
        // Waits for a delivery in progress, so the tap is not running once the stream is
        // destroyed.
        std::lock_guard tapLock(r_->tapMutex_);
        std::lock_guard lock(r_->mutex_);
        r_->destroyed_ = true;
        r_->tap_ = nullptr;
        r_->onChange_ = nullptr;
        r_->running_ = false;
    }

    OpenResult open(std::optional<platform::AudioDeviceID> device) override
    {
        std::lock_guard lock(r_->mutex_);
        r_->calls_ << (device ? QStringLiteral("open %1").arg(*device) : QStringLiteral("open default"));
        // Kept even when the open fails; currentDevice() checks isOpen_ first, so a failed open
        // reports no device.
        r_->opened_ = device;
        r_->isOpen_ = r_->script_.openResult == OpenResult::opened;
        return r_->script_.openResult;
    }

    std::optional<platform::AudioDeviceID> currentDevice() const override
    {
        std::lock_guard lock(r_->mutex_);
        if (!r_->isOpen_ || r_->script_.readBackFails) {
            return std::nullopt;
        }
        // A scripted device stands for the system choosing another one: open 5 with 7 scripted
        // reads back 7, and without a script 5. Opening the default with none scripted reads back
        // nothing.
        return r_->script_.readBackDevice ? r_->script_.readBackDevice : r_->opened_;
    }

    platform::AudioFormat format() const override
    {
        std::lock_guard lock(r_->mutex_);
        // A stream that is not open reports a default-constructed format in place of the scripted
        // one.
        return r_->isOpen_ ? r_->script_.format : platform::AudioFormat{};
    }

    void installTap(Tap tap) override
    {
        std::lock_guard tapLock(r_->tapMutex_);
        std::lock_guard lock(r_->mutex_);
        r_->calls_ << QStringLiteral("installTap");
        r_->tap_ = std::move(tap);
    }

    void removeTap() override
    {
        // Blocks until a running delivery has returned, so the caller may then release what its
        // tap uses.
        std::lock_guard tapLock(r_->tapMutex_);
        std::lock_guard lock(r_->mutex_);
        r_->calls_ << QStringLiteral("removeTap");
        r_->tap_ = nullptr;
    }

    std::optional<QString> start() override
    {
        std::lock_guard lock(r_->mutex_);
        r_->calls_ << QStringLiteral("start");
        if (r_->script_.startError) {
            // The attempt stays in the log, but the stream is not marked as running.
            return r_->script_.startError;
        }
        r_->running_ = true;
        return std::nullopt;
    }

    bool isRunning() const override
    {
        std::lock_guard lock(r_->mutex_);
        return r_->running_;
    }

    void stop() override
    {
        std::lock_guard lock(r_->mutex_);
        r_->calls_ << QStringLiteral("stop");
        r_->running_ = false;
        // Stopping also closes: the device and format are no longer reported until the next
        // open(). The tap and the change handler stay until they are removed.
        r_->isOpen_ = false;
    }

    void setConfigurationChangeHandler(std::function<void()> onChange) override
    {
        std::lock_guard lock(r_->mutex_);
        // Logged before the move below, which would leave onChange without a dependable value to
        // test.
        r_->calls_ << (onChange ? QStringLiteral("handler set") : QStringLiteral("handler cleared"));
        r_->onChange_ = std::move(onChange);
    }

private:
    std::shared_ptr<RecordingAudioInput::Stream> r_;
};

std::unique_ptr<platform::AudioInputStream> RecordingAudioInput::makeStream()
{
    auto record = std::make_shared<Stream>();
    // The script is copied at creation, so later changes to it affect only streams made
    // afterwards.
    record->script_ = script;
    std::lock_guard lock(mutex_);
    streams_.push_back(record);
    return std::make_unique<RecordingAudioStream>(record);
}

int RecordingAudioInput::streamCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(streams_.size());
}

RecordingAudioInput::Stream& RecordingAudioInput::lastStream()
{
    std::lock_guard lock(mutex_);
    if (streams_.empty()) {
        throw std::logic_error("no stream was made");
    }
    // The reference outlasts later makeStream() calls, because the list holds pointers and the
    // record itself does not move.
    return *streams_.back();
}

RecordingAudioInput::Stream& RecordingAudioInput::stream(int index)
{
    std::lock_guard lock(mutex_);
    // at() throws for an index out of range; a negative one turns into a huge unsigned value and
    // throws as well.
    return *streams_.at(static_cast<size_t>(index));
}

QStringList RecordingAudioInput::Stream::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

bool RecordingAudioInput::Stream::isDestroyed() const
{
    std::lock_guard lock(mutex_);
    return destroyed_;
}

bool RecordingAudioInput::Stream::hasTap() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(tap_);
}

bool RecordingAudioInput::Stream::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool RecordingAudioInput::Stream::hasConfigurationHandler() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(onChange_);
}

bool RecordingAudioInput::Stream::deliver(const std::vector<float>& interleaved)
{
    platform::AudioFormat format;
    {
        // Released before the other overload runs, because that one takes tapMutex_ first and
        // holding mutex_ here would reverse the lock order.
        std::lock_guard lock(mutex_);
        format = script_.format;
    }
    return deliver(interleaved, format);
}

bool RecordingAudioInput::Stream::deliver(const std::vector<float>& interleaved, const platform::AudioFormat& format)
{
    std::lock_guard tapLock(tapMutex_);
    platform::AudioInputStream::Tap tap;
    {
        std::lock_guard lock(mutex_);
        // The tap is copied so that mutex_ is free while it runs, and the tap can then query or
        // stop the stream.
        tap = tap_;
    }
    if (!tap) {
        return false;
    }
    // A format without channels counts as one, which avoids dividing by zero. With 960 samples,
    // two channels give 480 frames; samples that do not fill a frame are left out of the count.
    const qsizetype channels = format.channels > 0 ? format.channels : 1;
    tap(platform::AudioBufferView{interleaved.data(), static_cast<qsizetype>(interleaved.size()) / channels, format});
    return true;
}

void RecordingAudioInput::Stream::setRunning(bool running)
{
    std::lock_guard lock(mutex_);
    // Changes the state without a log entry, so a test can have the stream stop by itself, as
    // distinct from a stop() by its owner.
    running_ = running;
}

bool RecordingAudioInput::Stream::fireConfigurationChange()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onChange_;
    }
    if (!handler) {
        return false;
    }
    // Called with neither lock held, so the handler may stop, reopen or destroy the stream.
    // Clearing the handler therefore does not wait for a call already under way, unlike
    // removeTap() with a delivery.
    handler();
    return true;
}
