/*
 * Turns microphone levels into smoothed control values for the wave and the orb. Each motion takes
 * the newest level, asks its clock for a time step, and eases its values towards the gated level
 * over that step. The clock's envelope also sets how fast time runs, so louder input moves the
 * visuals faster. advance() must come before follow(), and a repeated frame returns the cached
 * result without moving anything.
 */
#include "hud/VisualMotion.h"

#include "hud/WaveformSmoother.h"

#include <algorithm>
#include <cmath>

namespace {

// Caps a step after a pause, so the values ease on instead of jumping to the target.
constexpr float kLargestStep = 0.05f;
constexpr float kFirstStep = 1.0f / 60.0f;
// A new level at an unchanged date: one tick of the controller's level timer.
constexpr float kLevelTick = 1.0f / 30.0f;

struct TimeConstants {
    float rise;
    float fall;
    float reducedRise;
    float reducedFall;

    float pick(bool rising, bool reduce) const
    {
        if (reduce) {
            return rising ? reducedRise : reducedFall;
        }
        return rising ? rise : fall;
    }
};

// Seconds in which a value covers about 63% of its way to the target; the reduced pair is three
// times as long here.
constexpr TimeConstants kLow{0.04f, 0.14f, 0.12f, 0.42f};
constexpr TimeConstants kMid{0.08f, 0.26f, 0.24f, 0.78f};
constexpr TimeConstants kHigh{0.14f, 0.42f, 0.42f, 1.26f};
constexpr TimeConstants kEnvelope{0.035f, 0.14f, 0.14f, 0.42f};

// Exponential easing: the share covered depends on the elapsed time, so the result hardly depends
// on the frame rate. A step of 0.04 with a tau of 0.04 covers 1 - 1/e, about 0.63, and never
// overshoots.
float ease(float value, float target, float step, const TimeConstants& constants, bool reduce)
{
    const float tau = constants.pick(target >= value, reduce);
    return value + (target - value) * (1.0f - std::exp(-step / tau));
}

}  // namespace

float currentLevel(const QList<float>& levels)
{
    if (levels.isEmpty() || std::isnan(levels.last())) {
        return 0;
    }
    return std::clamp(levels.last(), 0.0f, 1.0f);
}

SiriBandLevels SiriBandLevels::smoothed(SiriBandLevels bands, float target, float step, bool reduce)
{
    // Written as a negation so that a NaN step also leaves the bands as they are.
    if (!(step > 0)) {
        return bands;
    }
    target = std::clamp(target, 0.0f, 1.0f);
    const float s = std::min(step, kLargestStep);
    return {ease(bands.low, target, s, kLow, reduce), ease(bands.mid, target, s, kMid, reduce),
            ease(bands.high, target, s, kHigh, reduce)};
}

OrbHover orbHover(float envelope)
{
    const float e = std::isnan(envelope) ? 0.0f : std::clamp(envelope, 0.0f, 1.0f);
    const float hover = std::min(1.0f, 2.0f * 0.7f * e);
    float intensity = std::min(0.8f, 0.64f * 0.7f * e);
    // Lowers the intensity until the product fits. An envelope of 0.5 gives hover 0.7 and
    // intensity 0.224, cut to 0.14 / 0.7 = 0.2. The test avoids dividing by zero in silence.
    if (hover > 0) {
        intensity = std::min(intensity, 0.14f / hover);
    }
    return {hover, intensity};
}

std::optional<float> VisualClock::advance(double date, float level, bool reduce)
{
    if (lastDate && *lastDate == date && lastLevel && *lastLevel == level && lastReduce == reduce) {
        return std::nullopt;
    }
    float step;
    // The very first frame has no date to measure from and gets 1/60. A changed level or flag at
    // the same date gets 1/30, so it still has an effect.
    if (!lastDate || *lastDate == date) {
        step = lastLevel ? kLevelTick : kFirstStep;
    } else {
        // Subtracted in double and only then narrowed, which keeps small steps exact for large
        // dates. A date that goes backwards gives 0.
        step = std::clamp(float(date - *lastDate), 0.0f, kLargestStep);
    }
    lastDate = date;
    lastLevel = level;
    lastReduce = reduce;
    return step;
}

float VisualClock::follow(float target, float step, bool reduce)
{
    if (step > 0) {
        envelope = ease(envelope, target, std::min(step, kLargestStep), kEnvelope, reduce);
    }
    float speed = 0;
    if (!reduce) {
        // Runs from 0.02 in silence, a slow drift, to 1.82 at a full envelope.
        speed = envelope > 0 ? 0.02f + 1.8f * std::min(envelope, 1.0f) : 0.02f;
    }
    time += step * speed;
    return speed;
}

SiriWaveFrame SiriWaveMotion::frame(double date, const QList<float>& levels, bool reduce)
{
    const float level = currentLevel(levels);
    const auto step = clock.advance(date, level, reduce);
    if (!step) {
        return cached;
    }
    const float target = siriGate(level);
    bands = SiriBandLevels::smoothed(bands, target, *step, reduce);
    clock.follow(target, *step, reduce);
    cached = {clock.time, bands.low, bands.mid, bands.high};
    return cached;
}

OrbFrame OrbMotion::frame(double date, const QList<float>& levels, bool reduce)
{
    const float level = currentLevel(levels);
    const auto step = clock.advance(date, level, reduce);
    if (!step) {
        return cached;
    }
    const float target = siriGate(level);
    // Must precede orbHover(), which reads the envelope updated here.
    const float speed = clock.follow(target, *step, reduce);
    rot += *step * speed;
    const OrbHover hover = orbHover(clock.envelope);
    cached = {clock.time, rot, hover.hover, hover.hoverIntensity};
    return cached;
}
