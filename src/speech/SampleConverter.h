#pragma once

#include "core/SpeechSampleRate.h"
#include "platform/AudioInput.h"

#include <memory>
#include <vector>

// Turns the buffers of one input stream into 16 kHz mono float samples: channels are averaged,
// and other rates are resampled linearly, carrying the position across buffers so that a
// stream cut into buffers converts like one long buffer. Used by one thread at a time.
class SampleConverter {
public:
    static constexpr double targetRate = kSpeechSampleRate;

    // None when the input format cannot be converted.
    static std::unique_ptr<SampleConverter> make(const platform::AudioFormat& input);

    // Converts one buffer into out (replacing its contents). Returns false and leaves out empty
    // when the buffer is not in the input format.
    bool convert(const platform::AudioBufferView& buffer, std::vector<float>& out);

private:
    explicit SampleConverter(const platform::AudioFormat& input);

    platform::AudioFormat input_;
    double step_;             // input frames per output sample
    double position_ = 0;     // of the next output sample, in frames from the start of the buffer
    float previous_ = 0;      // last mono frame of the previous buffer, for interpolation
    std::vector<float> mono_;
};
