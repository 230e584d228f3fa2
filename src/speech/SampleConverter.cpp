/*
 * Averages the channels of each interleaved buffer into a mono track and, unless the rates already
 * match, reads that track at fractional positions. make() turns away formats the arithmetic cannot
 * handle. Buffers must reach convert() in stream order, because position_ and previous_ carry the
 * resampling state from one call to the next.
 */
#include "speech/SampleConverter.h"

#include <cmath>

std::unique_ptr<SampleConverter> SampleConverter::make(const platform::AudioFormat& input)
{
    // Written as !(rate > 0) so that NaN is refused too.
    if (!(input.sampleRate > 0) || !std::isfinite(input.sampleRate) || input.channels <= 0) {
        return nullptr;
    }
    return std::unique_ptr<SampleConverter>(new SampleConverter(input));
}

SampleConverter::SampleConverter(const platform::AudioFormat& input)
    : input_(input), step_(input.sampleRate / targetRate)
{
}

bool SampleConverter::convert(const platform::AudioBufferView& buffer, std::vector<float>& out)
{
    out.clear();
    if (buffer.format != input_ || buffer.frames < 0 || (buffer.frames > 0 && !buffer.data)) {
        return false;
    }
    const auto frames = static_cast<size_t>(buffer.frames);
    if (input_.channels == 1 && step_ == 1.0) {
        out.assign(buffer.data, buffer.data + frames);
        return true;
    }

    const auto channels = static_cast<size_t>(input_.channels);
    std::vector<float>& mono = step_ == 1.0 ? out : mono_;
    mono.resize(frames);
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c) {
            sum += buffer.data[f * channels + c];
        }
        mono[f] = sum / static_cast<float>(channels);
    }
    // An empty buffer leaves the resampling state as it was; below, frames - 1 would wrap around.
    if (step_ == 1.0 || frames == 0) {
        return true;
    }

    // Output sample k sits at position_ + k * step_ input frames; position -1 is the last
    // frame of the previous buffer, so interpolation runs across the boundary.
    const double last = static_cast<double>(frames - 1);
    out.reserve(static_cast<size_t>(static_cast<double>(frames) / step_) + 32);
    for (; position_ <= last; position_ += step_) {
        const double base = std::floor(position_);
        const auto index = static_cast<long>(base);
        const float left = index < 0 ? previous_ : mono[static_cast<size_t>(index)];
        // There is no right neighbour only when position_ is exactly the last frame; the fraction
        // is then 0.
        const float right = index + 1 <= static_cast<long>(last) ? mono[static_cast<size_t>(index + 1)] : left;
        const auto fraction = static_cast<float>(position_ - base);
        out.push_back(left + (right - left) * fraction);
    }
    // With a step of 1.5 and two frames, the loop stops at 1.5 and this leaves -0.5: the next
    // buffer starts halfway between previous_ and its first frame.
    position_ -= static_cast<double>(frames);
    previous_ = mono[frames - 1];
    return true;
}
