#pragma once

#include "core/SpeechChecks.h"
#include "core/SpeechSampleRate.h"
#include "platform/AudioInput.h"
#include "speech/InputDevice.h"
#include "speech/SampleConverter.h"

#include <QList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class AudioDevices;
class Clock;
}  // namespace platform

// Records one take from a microphone as 16 kHz mono float samples, with a short history of
// display levels, the instants the stream was started and the first audio arrived, and the
// energy of the first 0.3 seconds. One instance lives as long as its owner; each take starts
// and stops it. Start, stop and the configuration-change handling run on the main thread; the
// audio thread hands its readings over under the capture's lock.
class MicrophoneCapture {
public:
    static constexpr int maxLevels = 40;
    static constexpr int leadSampleLimit = 4800;  // 0.3 s at 16 kHz
    static constexpr double sampleRate = kSpeechSampleRate;

    // Read together under the capture's lock; left as they are by stop() until the next start.
    struct Readings {
        quint64 engineStartedAt = 0;  // monotonic nanoseconds just before the stream started; 0 = not set
        quint64 firstAudioAt = 0;     // monotonic nanoseconds of the first converted audio; 0 = none yet
        float leadSumSquares = 0;     // sum of the squares of the first 4,800 converted samples
        int leadCount = 0;            // how many samples went into leadSumSquares (0...4800)

        // sqrt(leadSumSquares / leadCount), 0 when no sample went in.
        double leadRMS() const;
    };

    // Instants are taken from the clock's monotonic time, in nanoseconds.
    MicrophoneCapture(platform::AudioInput& input, const platform::AudioDevices& devices, const platform::Clock& clock);
    ~MicrophoneCapture();

    MicrophoneCapture(const MicrophoneCapture&) = delete;
    MicrophoneCapture& operator=(const MicrophoneCapture&) = delete;

    // Starts a take from the device (none or 0: the system default input). Throws KibError:
    // noInputDevice when there is nothing to record from, captureFailed with a text when the
    // device cannot be used or the stream does not start.
    void start(std::optional<AudioDeviceID> deviceID);
    // Ends the take and returns its samples; never fails. A second stop returns nothing.
    std::vector<float> stop();

    // Called on the audio thread, under the capture's lock, with each piece of the take's
    // samples as it is added, from the next start on until the stop, which drops it. Set it on
    // the main thread before start(); it must be quick.
    using SampleSink = std::function<void(std::span<const float>)>;
    void setSampleSink(SampleSink sink);

    // The most recent display levels, newest last, at most 40 (copied under the lock).
    QList<float> levels() const;
    // The speech checks of the take so far (or of the last take, after the stop), kept up to
    // date as its samples arrive.
    RunningSpeechChecks speechChecks() const;
    Readings readings() const;
    bool isCapturing() const { return capturing_; }
    bool isTapInstalled() const { return tapInstalled_; }
    std::optional<AudioDeviceID> pinnedDeviceID() const { return pinnedDeviceID_; }

    // Set once by the owner; called on the main thread when the input is lost during a take.
    std::function<void()> onInputLost;

private:
    void teardown();
    void openEngine(std::optional<AudioDeviceID> deviceID);
    void pinDevice(AudioDeviceID device);
    void makeConverter(const platform::AudioFormat& format);
    void resetBuffers();
    void process(const platform::AudioBufferView& buffer);
    void observeConfigurationChanges();
    void handleConfigurationChange();
    quint64 nowNanoseconds() const;

    platform::AudioInput& input_;
    const platform::AudioDevices& devices_;
    const platform::Clock& clock_;

    std::unique_ptr<platform::AudioInputStream> engine_;
    // Set before the tap is installed and dropped only after it is removed, so the audio
    // thread reads it without the lock.
    std::unique_ptr<SampleConverter> converter_;
    std::vector<float> converted_;  // the converter's output; touched by the audio thread only
    // Touched by the audio thread only while the tap is installed, by the main thread otherwise.
    std::vector<float> samples_;
    mutable std::mutex lock_;
    QList<float> levels_;
    bool tapInstalled_ = false;
    bool capturing_ = false;
    std::optional<AudioDeviceID> pinnedDeviceID_;
    Readings readings_;
    RunningSpeechChecks checks_;
    SampleSink sink_;
    // Lets work posted to the main thread find out that the capture is gone.
    std::shared_ptr<MicrophoneCapture*> self_;
};
