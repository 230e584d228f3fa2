#pragma once

#include <QList>

#include <array>
#include <optional>
#include <vector>

// The level functions shared by the bars and the wave and orb visuals. A level is the square
// root of min(1, 12 × RMS) of a buffer, as the capture reports it.

// The RMS of the audio behind a level, in decibels relative to full scale; −120 for silence.
float levelToDecibels(float level);
// A level as a target from 0 to 1: 0 up to the gate (0.26), then rising with the loudness
// from −45 dB and reaching 1 at −40 dB.
float siriGate(float level);

// The values of the newest level window that arrived since the previous one: the window grew,
// or slid by a few values; anything else counts as one new value.
QList<float> newLevelsSince(const QList<float>& old, const QList<float>& now);

// Turns the coarse stream of level windows into 120 eased bar heights per display frame: new
// values pass a gated follower into a short history, a fractional play head scrolls towards
// the newest sample, and the resampled history is blurred and eased. Single precision
// throughout; dates are seconds on the monotonic clock.
struct WaveformSmoother {
    static constexpr int barCount = 120;
    static constexpr int historyLimit = 152;

    std::vector<float> samples;
    float playhead = 0;
    float envelope = 0;
    std::vector<float> displayed = std::vector<float>(barCount, 0.0f);
    QList<float> lastSnapshot;
    std::optional<double> lastDate;

    // The heights for the frame at the date; the same date twice changes nothing.
    const std::vector<float>& step(double date, const QList<float>& levels);

    static float follow(float envelope, float level);
    void push(float level);
    std::array<float, barCount> resample() const;
    static std::array<float, barCount> gauss(const std::array<float, barCount>& values);
};

// Where the bars go on a canvas, in points.
struct WaveformBarLayout {
    int count = 0;
    double barWidth = 0;
    double step = 0;
    double usableHeight = 0;

    // None when there is nothing to draw (one bar or fewer, or a canvas of a point or less).
    static std::optional<WaveformBarLayout> of(int count, double width, double height);
    // Bar i at a height from 0 to 1 (not a number counts as 0), centred vertically.
    struct Bar {
        double x, y, width, height;
    };
    Bar bar(int index, float value, double canvasHeight) const;
    // 0.92 in the middle, falling smoothly to 0.28 at both ends.
    double alpha(int index) const;
};
