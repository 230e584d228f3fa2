#pragma once

#include "platform/AudioDevices.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The form of the audio a stream delivers: 32-bit float frames, channels interleaved.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// One buffer as the audio thread hands it over; valid only during the call.
struct AudioBufferView {
    const float* data = nullptr;
    qsizetype frames = 0;
    AudioFormat format;
};

// One recording from an input device: opened (not yet delivering), started, stopped. A new
// stream is made for every take.
class AudioInputStream {
public:
    enum class OpenResult {
        opened,
        noInput,         // no sound server, or no microphone to record from (what an output
                         // plays is never recorded, not even as the server's default)
        deviceRefused,   // the requested device cannot be recorded from
    };
    using Tap = std::function<void(const AudioBufferView&)>;

    virtual ~AudioInputStream() = default;

    // Opens the stream on the device (none: the system default input), paused. Waits at most a
    // short bounded time for the server to answer.
    virtual OpenResult open(std::optional<AudioDeviceID> device) = 0;
    // The device the open stream actually records from, read back from the server; none when
    // it cannot be read.
    virtual std::optional<AudioDeviceID> currentDevice() const = 0;
    // The format buffers arrive in; 0 Hz and 0 channels when the stream is not open.
    virtual AudioFormat format() const = 0;

    // The tap is called on the audio thread for every buffer while the stream runs.
    virtual void installTap(Tap tap) = 0;
    // Once this returns the tap is not running and never runs again.
    virtual void removeTap() = 0;

    // Starts delivering; the error text when the stream cannot start.
    virtual std::optional<QString> start() = 0;
    // Whether the stream is delivering (false once it has failed, been killed or suspended).
    virtual bool isRunning() const = 0;
    // Stops and closes the stream; it cannot be started again.
    virtual void stop() = 0;

    // Called on the main thread when the audio configuration under the stream changes: the
    // stream was moved to another device, suspended or killed, or its device went away. An
    // empty function removes the handler; once set to empty, the old handler never runs again.
    virtual void setConfigurationChangeHandler(std::function<void()> onChange) = 0;
};

// Makes input streams.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual std::unique_ptr<AudioInputStream> makeStream() = 0;
};

}  // namespace platform
