/*
 * Turns successive windows of audio levels into eased bar heights and works out where the bars go
 * on a canvas. For a frame, step finds the values that are new since the previous window, pushes
 * them through the gate and follower into samples, moves the play head towards the newest sample,
 * then resamples, blurs and eases into displayed. The samples, play head, envelope and heights
 * carry over from frame to frame, so step needs dates that move forward. The layout functions
 * share none of that state.
 */
#include "hud/WaveformSmoother.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kGate = 0.26f;
constexpr float kDecibelOffset = 45.0f;
constexpr float kDecibelSpan = 5.0f;
constexpr float kKnee = 0.3f;
constexpr float kAttack = 0.9f;
constexpr float kRelease = 0.42f;
constexpr float kPlayheadTimeConstant = 0.016f;
constexpr float kBarTimeConstant = 0.012f;
constexpr float kFirstStep = 1.0f / 60.0f;
constexpr float kLargestStep = 0.05f;

float clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

const std::array<float, 7>& gaussKernel()
{
    static const std::array<float, 7> kernel = [] {
        constexpr float sigma = 1.35f;
        const float divisor = 2.0f * sigma * sigma;
        std::array<float, 7> weights{};
        float sum = 0;
        for (int k = -3; k <= 3; ++k) {
            weights[k + 3] = std::exp(-float(k * k) / divisor);
            sum += weights[k + 3];
        }
        // Dividing by the sum makes the weights add up to 1, so the blur spreads a peak without
        // changing the overall level.
        for (float& weight : weights) {
            weight /= sum;
        }
        return weights;
    }();
    return kernel;
}

}  // namespace

float levelToDecibels(float level)
{
    level = clamp01(level);
    const float power = level * level / 12.0f;
    // A level of 1 gives a power of 1/12, about −21.6 dB, the highest result possible. The test
    // keeps zero away from the logarithm.
    return power > 0 ? 20.0f * std::log10(power) : -120.0f;
}

float siriGate(float level)
{
    if (std::isnan(level)) {
        // std::clamp passes not-a-number through, so it is turned into silence first.
        level = 0;
    }
    level = clamp01(level);
    if (!(level > kGate)) {
        return 0;
    }
    // A level of 0.3 is about −42.5 dB, so y is about 0.5 and the result about 0.71. At the gate
    // itself y is only about 0.003, so the bars rise from nearly nothing instead of jumping.
    const float y = clamp01((levelToDecibels(level) + kDecibelOffset) / kDecibelSpan);
    if (y == 0) {
        return 0;
    }
    // Below y = 0.3 the smoothstep in f flattens the steep start of the square root; from there on
    // f is 1 and the square root alone remains.
    const float f = std::min(y / kKnee, 1.0f);
    return std::sqrt(y) * f * f * (3.0f - 2.0f * f);
}

QList<float> newLevelsSince(const QList<float>& old, const QList<float>& now)
{
    if (now.isEmpty()) {
        return {};
    }
    if (old.isEmpty()) {
        return {now.last()};
    }
    if (old.size() < now.size() && std::equal(old.begin(), old.end(), now.begin())) {
        return now.mid(old.size());
    }
    // A window that slid by i values: what is left of the old one starts the new one. Both
    // windows have the same length then; a shift by the whole window would match any two
    // windows, so it is not tried, and an unrelated window counts as one new value.
    if (old.size() == now.size()) {
        const qsizetype count = now.size();
        // The smallest shift wins: {1, 2, 3} followed by {2, 3, 4} matches at 1, and mid(2) gives
        // {4}.
        for (qsizetype shift = 1; shift < count; ++shift) {
            if (std::equal(old.begin() + shift, old.end(), now.begin())) {
                return now.mid(count - shift);
            }
        }
    }
    return {now.last()};
}

float WaveformSmoother::follow(float envelope, float level)
{
    const float target = siriGate(level);
    // The factors apply per level, not per second. From 0, a target of 1 gives 0.9 and then 0.99;
    // a target of 0 after that gives about 0.57.
    return envelope + (target - envelope) * (envelope <= target ? kAttack : kRelease);
}

void WaveformSmoother::push(float level)
{
    envelope = follow(envelope, level);
    // Each level becomes two samples and resample spaces the bars one sample apart, so a level
    // spans two bars and 120 bars show 60 levels.
    samples.push_back(envelope);
    samples.push_back(envelope);
    if (samples.size() > std::size_t(historyLimit)) {
        const std::size_t removed = samples.size() - historyLimit;
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(removed));
        // The play head is an index into samples, so it moves back by the number removed to stay
        // on the same sample, stopping at 0.
        playhead = std::max(playhead - float(removed), 0.0f);
    }
}

const std::vector<float>& WaveformSmoother::step(double date, const QList<float>& levels)
{
    if (lastDate && *lastDate == date) {
        return displayed;
    }
    // A date that runs backwards gives 0, which moves nothing, and a long pause counts as 0.05 s.
    const float dt = lastDate ? std::clamp(float(date - *lastDate), 0.0f, kLargestStep) : kFirstStep;
    lastDate = date;

    if (levels.isEmpty()) {
        if (!samples.empty() || envelope != 0) {
            samples.clear();
            playhead = 0;
            envelope = 0;
            displayed.assign(barCount, 0.0f);
        }
        // With no snapshot, the next window that has values contributes only its last one, so a
        // new recording starts from a single level.
        lastSnapshot.clear();
        return displayed;
    }
    if (levels != lastSnapshot) {
        for (const float level : newLevelsSince(lastSnapshot, levels)) {
            push(level);
        }
        lastSnapshot = levels;
    }

    const float target = samples.empty() ? 0.0f : float(samples.size() - 1);
    // The exponential makes the motion independent of the frame rate: one step of 16 ms covers
    // about 63% of the distance, and so do two of 8 ms.
    playhead += (target - playhead) * (1.0f - std::exp(-dt / kPlayheadTimeConstant));

    const std::array<float, barCount> blurred = gauss(resample());
    if (displayed.size() != std::size_t(barCount)) {
        displayed.assign(barCount, 0.0f);
    }
    const float ease = 1.0f - std::exp(-dt / kBarTimeConstant);
    for (int i = 0; i < barCount; ++i) {
        displayed[i] += (blurred[i] - displayed[i]) * ease;
    }
    return displayed;
}

std::array<float, WaveformSmoother::barCount> WaveformSmoother::resample() const
{
    std::array<float, barCount> values{};
    if (samples.empty()) {
        return values;
    }
    const float last = float(samples.size() - 1);
    for (int i = 0; i < barCount; ++i) {
        // The last bar sits at the play head and the first 119 samples before it. Positions before
        // the first sample stay 0, so a short history fills in from the right.
        const float p = playhead - float(barCount - 1) + float(i);
        if (p < 0) {
            values[i] = 0;
        } else if (p >= last) {
            // This case also keeps samples[lower + 1] below within bounds.
            values[i] = samples.back();
        } else {
            const auto lower = std::size_t(std::floor(p));
            const float fraction = p - float(lower);
            values[i] = samples[lower] + (samples[lower + 1] - samples[lower]) * fraction;
        }
    }
    return values;
}

std::array<float, WaveformSmoother::barCount> WaveformSmoother::gauss(const std::array<float, barCount>& values)
{
    const std::array<float, 7>& kernel = gaussKernel();
    std::array<float, barCount> blurred{};
    for (int i = 0; i < barCount; ++i) {
        float sum = 0;
        for (int k = -3; k <= 3; ++k) {
            // Beyond either end the outermost bar is repeated, so the weights still add up to 1
            // there and the edges don't sag.
            sum += kernel[k + 3] * values[std::clamp(i + k, 0, barCount - 1)];
        }
        blurred[i] = sum;
    }
    return blurred;
}

std::optional<WaveformBarLayout> WaveformBarLayout::of(int count, double width, double height)
{
    if (count <= 1 || width <= 1 || height <= 1) {
        return std::nullopt;
    }
    WaveformBarLayout layout;
    layout.count = count;
    layout.usableHeight = std::max(height - 3, 0.0);
    layout.barWidth = std::min(width / count * 0.46, 1.5);
    // The gaps share what the bars leave over: 120 bars on a width of 240 are 0.92 wide with gaps
    // of about 1.09, and the last bar ends at the right edge. The early return for one bar keeps
    // the divisor above 0.
    const double gap = std::max((width - count * layout.barWidth) / (count - 1), 0.0);
    layout.step = layout.barWidth + gap;
    return layout;
}

WaveformBarLayout::Bar WaveformBarLayout::bar(int index, float value, double canvasHeight) const
{
    const double v = std::isnan(value) ? 0.0 : std::clamp(double(value), 0.0, 1.0);
    // A value of 0 still draws a bar 2 high; a value of 1 on a canvas 20 high gives 19.
    const double h = v * usableHeight + 2;
    return {step * index, (canvasHeight - h) * 0.5, barWidth, h};
}

double WaveformBarLayout::alpha(int index) const
{
    const double centre = (count - 1) * 0.5;
    // u is 0 over the inner 68% of the distance to either end and reaches 1 at the end bars, where
    // 0.92 − 0.64 leaves 0.28. A layout from of has at least two bars, so centre is not 0.
    const double u = std::max((std::abs(index - centre) / centre - 0.68) / 0.32, 0.0);
    return 0.92 - 0.64 * u * u * (3 - 2 * u);
}
