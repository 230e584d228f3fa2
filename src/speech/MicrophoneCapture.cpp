/*
 * Records a microphone stream into one take of float samples, while levels, timing readings and
 * speech checks can be read during the recording. start() opens the stream and builds the
 * converter before the tap goes in; from then on process() converts each buffer on the audio
 * thread, appends it and updates the shared readings under lock_. stop() takes the tap out first
 * and then moves the samples out. When a configuration change costs the take its input, capturing_
 * is cleared and onInputLost is called, while the samples stay for stop() to collect.
 */
#include "speech/MicrophoneCapture.h"

#include "core/SpeechSampleRate.h"

#include "core/KibError.h"
#include "platform/AudioDevices.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace {

// Room for half a minute before the sample array has to grow under the lock.
constexpr size_t kReservedSamples = kSpeechSampleRate * 30;

}  // namespace

double MicrophoneCapture::Readings::leadRMS() const
{
    if (leadCount < 1) {
        return 0;
    }
    return std::sqrt(static_cast<double>(leadSumSquares) / leadCount);
}

MicrophoneCapture::MicrophoneCapture(platform::AudioInput& input, const platform::AudioDevices& devices,
                                     const platform::Clock& clock)
    : input_(input), devices_(devices), clock_(clock), engine_(input.makeStream()),
      self_(std::make_shared<MicrophoneCapture*>(this))
{
}

MicrophoneCapture::~MicrophoneCapture()
{
    capturing_ = false;
    teardown();
}

void MicrophoneCapture::start(std::optional<AudioDeviceID> deviceID)
{
    teardown();
    engine_ = input_.makeStream();
    // Turning 0 into none also reaches pinnedDeviceID_, so a take from the default input is not
    // tied to one device's being alive.
    if (deviceID == AudioDeviceID{0}) {
        deviceID.reset();
    }

    try {
        openEngine(deviceID);
    } catch (...) {
        // Nothing was installed yet; the stream only has to let go of the server.
        engine_->stop();
        throw;
    }

    // The tap goes in after openEngine() has set the converter and before the stream starts, so
    // the first buffer already finds both.
    engine_->installTap([this](const platform::AudioBufferView& buffer) { process(buffer); });
    tapInstalled_ = true;
    capturing_ = true;
    pinnedDeviceID_ = deviceID;
    {
        // Must follow openEngine(), because resetBuffers() wipes the readings there.
        std::lock_guard guard(lock_);
        readings_.engineStartedAt = nowNanoseconds();
    }

    if (const auto error = engine_->start()) {
        capturing_ = false;
        engine_->removeTap();
        tapInstalled_ = false;
        engine_->stop();
        throw KibError::captureFailed(*error);
    }
    observeConfigurationChanges();
}

std::vector<float> MicrophoneCapture::stop()
{
    capturing_ = false;
    teardown();
    std::lock_guard guard(lock_);
    // Leaves samples_ empty, so a second stop returns nothing. The readings and the speech checks
    // are kept for use after the take.
    std::vector<float> result = std::exchange(samples_, {});
    levels_.clear();
    sink_ = {};
    return result;
}

void MicrophoneCapture::setSampleSink(SampleSink sink)
{
    std::lock_guard guard(lock_);
    sink_ = std::move(sink);
}

RunningSpeechChecks MicrophoneCapture::speechChecks() const
{
    std::lock_guard guard(lock_);
    return checks_;
}

QList<float> MicrophoneCapture::levels() const
{
    std::lock_guard guard(lock_);
    return levels_;
}

MicrophoneCapture::Readings MicrophoneCapture::readings() const
{
    std::lock_guard guard(lock_);
    return readings_;
}

void MicrophoneCapture::teardown()
{
    if (!engine_) {
        return;
    }
    // The order matters: the tap is removed before the converter is destroyed, because process()
    // uses converter_ without the lock.
    engine_->setConfigurationChangeHandler({});
    if (tapInstalled_) {
        engine_->removeTap();
        tapInstalled_ = false;
    }
    engine_->stop();
    converter_.reset();
}

void MicrophoneCapture::openEngine(std::optional<AudioDeviceID> deviceID)
{
    if (deviceID) {
        pinDevice(*deviceID);
    } else {
        engine_->open(std::nullopt);
    }
    const platform::AudioFormat format = engine_->format();
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(format.sampleRate > 0) || format.channels <= 0) {
        throw KibError::noInputDevice();
    }
    makeConverter(format);
}

void MicrophoneCapture::pinDevice(AudioDeviceID device)
{
    switch (engine_->open(device)) {
    case platform::AudioInputStream::OpenResult::noInput:
        throw KibError::noInputDevice();
    case platform::AudioInputStream::OpenResult::deviceRefused:
        throw KibError::captureFailed(QStringLiteral("Could not use that microphone."));
    case platform::AudioInputStream::OpenResult::opened:
        break;
    }
    // A successful open is not taken as proof of the switch; the stream must also report the
    // requested device.
    if (engine_->currentDevice() != device) {
        throw KibError::captureFailed(QStringLiteral("The microphone did not switch."));
    }
}

void MicrophoneCapture::makeConverter(const platform::AudioFormat& format)
{
    auto converter = SampleConverter::make(format);
    if (!converter) {
        throw KibError::captureFailed(QStringLiteral("Could not convert from the mic format."));
    }
    {
        // Reached only with a working converter, so a start that fails earlier leaves the last
        // take's readings in place. sink_ is not reset, since it is set before start().
        std::lock_guard guard(lock_);
        resetBuffers();
    }
    converter_ = std::move(converter);
}

void MicrophoneCapture::resetBuffers()
{
    samples_.clear();
    samples_.reserve(kReservedSamples);
    levels_.clear();
    readings_ = Readings{};
    checks_ = RunningSpeechChecks(static_cast<int>(sampleRate));
}

void MicrophoneCapture::process(const platform::AudioBufferView& buffer)
{
    if (!converter_) {
        return;
    }
    std::vector<float>& converted = converted_;
    // Returning on empty output also keeps the division by n below from dividing by zero.
    if (!converter_->convert(buffer, converted) || converted.empty()) {
        return;
    }
    const size_t n = converted.size();
    float sum = 0;
    for (const float x : converted) {
        sum += x * x;
    }

    // The take's samples are the audio thread's alone while the tap runs (stop() reads them only
    // once it is removed), so a long take's array grows without holding up the main thread,
    // which reads the levels under the lock at every frame.
    samples_.insert(samples_.end(), converted.begin(), converted.end());
    std::lock_guard guard(lock_);
    if (readings_.firstAudioAt == 0) {
        readings_.firstAudioAt = nowNanoseconds();
    }
    if (readings_.leadCount < leadSampleLimit) {
        // Takes only what is still missing from the lead: with 4,000 samples counted and 1,600
        // arriving, k is 800 and the rest is left out.
        const size_t k = std::min(static_cast<size_t>(leadSampleLimit - readings_.leadCount), n);
        for (size_t i = 0; i < k; ++i) {
            readings_.leadSumSquares += converted[i] * converted[i];
        }
        readings_.leadCount += static_cast<int>(k);
    }
    // The RMS is scaled by 12 and capped at 1, and its square root is stored, which lifts quiet
    // input: an RMS of 0.01 gives 0.12 and is shown as about 0.35.
    const float level = std::min(1.0f, std::sqrt(sum / static_cast<float>(n)) * 12.0f);
    checks_.add(converted);
    // Runs with lock_ held, and the mutex is not recursive, so a sink that calls levels() or
    // readings() would deadlock.
    if (sink_) {
        sink_(converted);
    }
    levels_.append(std::sqrt(level));
    while (levels_.size() > maxLevels) {
        levels_.removeFirst();
    }
}

void MicrophoneCapture::observeConfigurationChanges()
{
    std::weak_ptr<MicrophoneCapture*> weak = self_;
    engine_->setConfigurationChangeHandler([weak] {
        if (const auto self = weak.lock()) {
            (*self)->handleConfigurationChange();
        }
    });
}

void MicrophoneCapture::handleConfigurationChange()
{
    if (!capturing_) {
        return;
    }
    // A take without a pinned device passes this test; a pinned one whose state cannot be told
    // counts as gone.
    const bool pinnedAlive = !pinnedDeviceID_ || devices_.isAlive(*pinnedDeviceID_).value_or(false);
    if (pinnedAlive && engine_->isRunning()) {
        return;
    }
    // Cleared before the callback, so further changes in the same take do not report the loss
    // again.
    capturing_ = false;
    if (onInputLost) {
        onInputLost();
    }
}

quint64 MicrophoneCapture::nowNanoseconds() const
{
    const double seconds = clock_.monotonicNow();
    // A clock reading of zero or less becomes 1, because 0 stands for "not set" in the readings.
    return seconds > 0 ? static_cast<quint64>(seconds * 1e9) : 1;
}
