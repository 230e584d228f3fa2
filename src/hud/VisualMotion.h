#pragma once

#include <QList>

#include <optional>

// The control values of the wave and orb visuals, a few per display frame, smoothed from the
// newest microphone level. Single precision; dates are seconds on the monotonic clock. Under
// Reduce Motion the values follow the level more slowly and time stands still.

// The newest level of a window, 0 for none or not a number, within 0...1.
float currentLevel(const QList<float>& levels);

struct SiriBandLevels {
    float low = 0;
    float mid = 0;
    float high = 0;
    friend bool operator==(const SiriBandLevels&, const SiriBandLevels&) = default;

    // Each band moved towards the target over the step, the high band the slowest.
    static SiriBandLevels smoothed(SiriBandLevels bands, float target, float step, bool reduce);
};

struct SiriWaveFrame {
    float time = 0;
    float lowLevel = 0;
    float midLevel = 0;
    float highLevel = 0;
    friend bool operator==(const SiriWaveFrame&, const SiriWaveFrame&) = default;
};

struct OrbFrame {
    float time = 0;
    float rot = 0;
    float hover = 0;
    float hoverIntensity = 0;
    friend bool operator==(const OrbFrame&, const OrbFrame&) = default;
};

struct OrbHover {
    float hover = 0;
    float hoverIntensity = 0;
};
// How far the orb swells and how strongly; their product never exceeds 0.14.
OrbHover orbHover(float envelope);

// What both motions keep between frames.
struct VisualClock {
    float envelope = 0;
    float time = 0;
    std::optional<double> lastDate;
    std::optional<float> lastLevel;
    bool lastReduce = false;

    // The time step of a frame, or none when the same frame is asked again; records the
    // frame's date, level and flag.
    std::optional<float> advance(double date, float level, bool reduce);
    // Moves the envelope towards the target and time along with it; returns the speed.
    float follow(float target, float step, bool reduce);
};

class SiriWaveMotion {
public:
    SiriWaveFrame frame(double date, const QList<float>& levels, bool reduce);

    SiriBandLevels bands;
    VisualClock clock;
    SiriWaveFrame cached;
};

class OrbMotion {
public:
    OrbFrame frame(double date, const QList<float>& levels, bool reduce);

    VisualClock clock;
    float rot = 0;
    OrbFrame cached;
};
