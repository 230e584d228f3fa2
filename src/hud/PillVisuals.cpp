#include "hud/PillVisuals.h"

#include "hud/WaveformSmoother.h"

#include <QImage>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>

// The loops over a row of pixels are built twice, for processors with AVX2 and for any other,
// and the loader picks one: with AVX2 they blend eight pixels at a time, which is what keeps
// a frame of the wave or the orb within a small share of a core.
#define PILL_ROW_LOOP __attribute__((target_clones("avx2", "default")))

namespace {

// A premultiplied ARGB pixel, as QImage::Format_ARGB32_Premultiplied keeps it.
using Pixel = quint32;

// A channel of 0...255, rounded; the hot loops call this, so no library rounding.
inline quint32 byte(double value)
{
    return value <= 0 ? 0u : value >= 255 ? 255u : quint32(value + 0.5);
}

Pixel pack(double alpha, double red, double green, double blue)
{
    return byte(alpha) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// A colour (channels 0...255) at an opacity (0...1), premultiplied.
Pixel premultiplied(double red, double green, double blue, double opacity)
{
    const double a = std::clamp(opacity, 0.0, 1.0);
    return pack(255 * a, red * a, green * a, blue * a);
}

// White at an opacity, premultiplied: every channel is the alpha.
Pixel premultipliedWhite(double opacity)
{
    return byte(255 * opacity) * 0x01010101u;
}

// Every channel × factor / 255, rounded exactly; two channels per multiplication.
inline Pixel scaled(Pixel pixel, quint32 factor)
{
    quint32 redBlue = (pixel & 0xff00ffu) * factor;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    quint32 alphaGreen = ((pixel >> 8) & 0xff00ffu) * factor;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return alphaGreen | redBlue;
}

// Source over destination; a transparent source leaves the destination as it is.
inline void blendOver(Pixel& destination, Pixel source)
{
    destination = source + scaled(destination, 255 - (source >> 24));
}

// By value, so that a loop over them stays free of branches.
inline float lesser(float a, float b)
{
    return a < b ? a : b;
}

inline int lesser(int a, int b)
{
    return a < b ? a : b;
}

inline float within01(float value)
{
    const float atMost1 = value < 1.0f ? value : 1.0f;
    return atMost1 > 0.0f ? atMost1 : 0.0f;
}

// A coverage of 0...1 as a factor for scaled().
inline quint32 coverageFactor(float coverage)
{
    return quint32(int(within01(coverage) * 255 + 0.5f));
}

class Canvas {
public:
    Canvas(QImage& image, double scale)
        : bits_(image.bits()), stride_(image.bytesPerLine()), width(image.width()), height(image.height()),
          scale(scale)
    {
    }
    Pixel* row(int y) const { return reinterpret_cast<Pixel*>(bits_ + qsizetype(y) * stride_); }

private:
    uchar* bits_;
    qsizetype stride_;

public:
    const int width;
    const int height;
    const double scale;
};

// The first pixel whose centre lies at or after a place in pixels, within 0...limit.
int pixelFrom(double place, int limit)
{
    return std::clamp(int(std::ceil(place - 0.5)), 0, limit);
}

// A gradient's colours at evenly spaced places from 0 to 1, the stops interpolated
// premultiplied as the painter's gradients do.
constexpr int kRampSize = 512;
using Ramp = std::array<Pixel, kRampSize>;

struct Stop {
    double at;
    double red, green, blue, opacity;
};

// A ramp looked up by the place, or by the square of the place (so that a pixel finds its
// place on a round gradient without a square root).
enum class RampIndex { place, squareOfPlace };

void fillRamp(Ramp& ramp, std::initializer_list<Stop> stops, RampIndex index = RampIndex::place)
{
    const Stop* segment = stops.begin();
    for (int i = 0; i < kRampSize; ++i) {
        const double at = double(i) / (kRampSize - 1);
        const double t = index == RampIndex::place ? at : std::sqrt(at);
        while (segment + 2 < stops.end() && t > segment[1].at) {
            ++segment;
        }
        const Stop& from = segment[0];
        const Stop& to = segment[1];
        const double span = to.at - from.at;
        const double f = span > 0 ? std::clamp((t - from.at) / span, 0.0, 1.0) : 1.0;
        const auto mix = [f](double a, double b) { return a + (b - a) * f; };
        const double a = mix(from.opacity, to.opacity);
        ramp[std::size_t(i)] = pack(255 * a, mix(from.red * from.opacity, to.red * to.opacity),
                                    mix(from.green * from.opacity, to.green * to.opacity),
                                    mix(from.blue * from.opacity, to.blue * to.opacity));
    }
}

// The entry nearest a place counted in entries: at most the last, and an index below the first
// (a rounding just under 0) wraps rather than reads outside. Written so that a row loop using
// it stays a vector loop.
inline int rampIndex(float entries)
{
    return lesser(int(entries + 0.5f), kRampSize - 1) & (kRampSize - 1);
}

// --- Row loops ---

// Each pixel its own colour over the pixel under it, into a row of its own.
PILL_ROW_LOOP void blendRowOnto(Pixel* __restrict row, const Pixel* __restrict under, const Pixel* __restrict colours,
                                int count)
{
    for (int x = 0; x < count; ++x) {
        row[x] = colours[x] + scaled(under[x], 255 - (colours[x] >> 24));
    }
}

// One colour, each pixel covered by the part of the row within its column's reach of the
// middle line; above is the middle line's distance below the row's top edge, below the row's
// bottom edge's distance below the middle line.
PILL_ROW_LOOP void blendWithinReach(Pixel* __restrict row, const float* __restrict reach, float above, float below,
                                    Pixel colour, int count)
{
    for (int x = 0; x < count; ++x) {
        const float covered = lesser(above, reach[x]) + lesser(below, reach[x]);
        blendOver(row[x], scaled(colour, coverageFactor(covered)));
    }
}

// One colour over every pixel.
PILL_ROW_LOOP void blendColour(Pixel* __restrict row, Pixel colour, int count)
{
    const quint32 rest = 255 - (colour >> 24);
    for (int x = 0; x < count; ++x) {
        row[x] = colour + scaled(row[x], rest);
    }
}

// Each pixel its own colour, all at one coverage.
PILL_ROW_LOOP void blendScaled(Pixel* __restrict row, const Pixel* __restrict colours, quint32 factor, int count)
{
    for (int x = 0; x < count; ++x) {
        blendOver(row[x], scaled(colours[x], factor));
    }
}

}  // namespace

PillBackground PillBackground::of(QImage pixels)
{
    PillBackground background{std::move(pixels), std::nullopt};
    const QImage& image = background.pixels;
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied) {
        return background;
    }
    const Pixel first = reinterpret_cast<const Pixel*>(image.constScanLine(0))[0];
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const Pixel*>(image.constScanLine(y));
        if (!std::all_of(row, row + image.width(), [first](Pixel p) { return p == first; })) {
            return background;
        }
    }
    background.plain = first;
    return background;
}

namespace WaveformBars {

namespace {

// The bars' colours on one row: the white runs over each bar's own height, fainter at both
// ends than in the middle; a bar that does not reach the row is transparent on it.
PILL_ROW_LOOP void barColours(Pixel* __restrict colours, const float* __restrict top,
                              const float* __restrict perPoint, const float* __restrict opacity,
                              const int* __restrict firstRow, const int* __restrict endRow, int y, float centre,
                              int count)
{
    for (int i = 0; i < count; ++i) {
        const float t = within01((centre - top[i]) * perPoint[i]);
        const float alpha = opacity[i] * (0.42f + 0.48f * (1 - std::abs(2 * t - 1)));
        const Pixel white = quint32(int(alpha * 255 + 0.5f)) * 0x01010101u;
        colours[i] = y >= firstRow[i] && y < endRow[i] ? white : 0u;
    }
}

}  // namespace

void draw(QImage& image, const PillBackground& background, double scale, const QSizeF& size,
          const std::vector<float>& heights)
{
    const Canvas canvas(image, scale);
    const QImage& under = background.pixels;
    const auto underRow = [&under](int y) { return reinterpret_cast<const Pixel*>(under.constScanLine(y)); };
    const auto copyRow = [&](int y, int x0, int x1) {
        std::memcpy(canvas.row(y) + x0, underRow(y) + x0, std::size_t(x1 - x0) * sizeof(Pixel));
    };
    const auto layout = WaveformBarLayout::of(int(heights.size()), size.width(), size.height());
    if (!layout || canvas.width <= 0) {
        for (int y = 0; y < canvas.height; ++y) {
            copyRow(y, 0, canvas.width);
        }
        return;
    }
    // Plain rectangles on the pixel grid: a bar is a point and a half wide, so rounded ends
    // would be a fraction of a pixel.
    const double s = canvas.scale;
    const int count = layout->count;
    QVarLengthArray<float, 256> top(count);
    QVarLengthArray<float, 256> perPoint(count);
    QVarLengthArray<float, 256> opacity(count);
    QVarLengthArray<int, 256> firstRow(count);
    QVarLengthArray<int, 256> endRow(count);
    QVarLengthArray<int, 256> firstColumn(count);
    QVarLengthArray<int, 256> endColumn(count);
    for (int i = 0; i < count; ++i) {
        const WaveformBarLayout::Bar bar = layout->bar(i, heights[std::size_t(i)], size.height());
        firstColumn[i] = std::clamp(int(bar.x * s + 0.5), 0, canvas.width);
        endColumn[i] = std::clamp(int((bar.x + bar.width) * s + 0.5), firstColumn[i], canvas.width);
        top[i] = float(bar.y);
        perPoint[i] = float(1 / bar.height);
        opacity[i] = float(layout->alpha(i));
        firstRow[i] = std::clamp(int(bar.y * s + 0.5), 0, canvas.height);
        endRow[i] = std::clamp(int((bar.y + bar.height) * s + 0.5), firstRow[i], canvas.height);
    }
    QVarLengthArray<Pixel, 256> colours(count);
    if (background.plain) {
        // Over one colour a bar's pixel depends on its alpha alone, and the gaps between the
        // bars keep the background: only the bars' columns are written, with the background
        // where a bar does not reach.
        const Pixel plain = *background.plain;
        std::array<Pixel, 256> over;
        for (quint32 a = 0; a < 256; ++a) {
            over[a] = a * 0x01010101u + scaled(plain, 255 - a);
        }
        for (int y = 0; y < canvas.height; ++y) {
            Pixel* row = canvas.row(y);
            barColours(colours.data(), top.data(), perPoint.data(), opacity.data(), firstRow.data(), endRow.data(), y,
                       float((y + 0.5) / s), count);
            for (int i = 0; i < count; ++i) {
                const Pixel pixel = over[colours[i] & 0xffu];
                for (int x = firstColumn[i]; x < endColumn[i]; ++x) {
                    row[x] = pixel;
                }
            }
        }
        return;
    }
    // The bars in groups side by side, each group's columns running on to the next group's:
    // a row blends only the groups with a bar on it and copies the rest.
    constexpr int group = 8;
    const int groups = (count + group - 1) / group;
    QVarLengthArray<int, 64> groupFrom(groups);
    QVarLengthArray<int, 64> groupTo(groups);
    QVarLengthArray<int, 64> groupFirstRow(groups);
    QVarLengthArray<int, 64> groupEndRow(groups);
    for (int g = 0; g < groups; ++g) {
        groupFrom[g] = g == 0 ? 0 : firstColumn[g * group];
        groupTo[g] = g + 1 == groups ? canvas.width : firstColumn[(g + 1) * group];
        groupFirstRow[g] = canvas.height;
        groupEndRow[g] = 0;
        for (int i = g * group; i < std::min(count, (g + 1) * group); ++i) {
            groupFirstRow[g] = std::min(groupFirstRow[g], firstRow[i]);
            groupEndRow[g] = std::max(groupEndRow[g], endRow[i]);
        }
    }
    QVarLengthArray<Pixel, 2048> source(canvas.width);  // the bars' colours of a row, the gaps transparent
    std::fill(source.begin(), source.end(), 0u);
    for (int y = 0; y < canvas.height; ++y) {
        bool coloured = false;
        for (int g = 0; g < groups; ++g) {
            if (y < groupFirstRow[g] || y >= groupEndRow[g]) {
                copyRow(y, groupFrom[g], groupTo[g]);
                continue;
            }
            if (!coloured) {
                barColours(colours.data(), top.data(), perPoint.data(), opacity.data(), firstRow.data(),
                           endRow.data(), y, float((y + 0.5) / s), count);
                coloured = true;
            }
            for (int i = g * group; i < std::min(count, (g + 1) * group); ++i) {
                for (int x = firstColumn[i]; x < endColumn[i]; ++x) {
                    source[x] = colours[i];
                }
            }
            blendRowOnto(canvas.row(y) + groupFrom[g], underRow(y) + groupFrom[g], source.data() + groupFrom[g],
                         groupTo[g] - groupFrom[g]);
        }
    }
}

}  // namespace WaveformBars

namespace SiriWaveDrawing {

namespace {

struct Ribbon {
    double red, green, blue;
    double frequency;  // waves across the area
    double speed;      // phase per unit of time
    double phase;
};

// Zero at both ends, one in the middle: keeps the ribbons pinned at the pill's sides.
double taper(double x)
{
    const double t = 2 * x - 1;
    return std::pow(1 - t * t, 2.0);
}

// The ribbon is mirrored about the middle line: its half height is a polyline through evenly
// spaced points, and each pixel is covered by the part of it within the ribbon.
void drawRibbon(const Canvas& canvas, const QSizeF& size, const Ribbon& ribbon, float level, float time,
                QVarLengthArray<float, 2048>& reach)
{
    constexpr int points = 48;
    const double s = canvas.scale;
    const double middle = size.height() / 2;
    const double amplitude = (0.06 + 0.9 * double(level)) * (middle - 4);
    if (!(amplitude > 0)) {
        return;
    }
    const double phase = ribbon.phase + ribbon.speed * time * 2 * std::numbers::pi;
    std::array<double, points + 1> half;
    for (int i = 0; i <= points; ++i) {
        const double x = double(i) / points;
        half[std::size_t(i)] =
            std::abs(std::sin(x * ribbon.frequency * 2 * std::numbers::pi + phase) * taper(x) * amplitude);
    }
    // The reach of every column, and the least and most of it in each run of columns: a row
    // blends a run only where it reaches the row, and at one coverage where it covers it all.
    constexpr int run = 8;
    const int runs = (canvas.width + run - 1) / run;
    QVarLengthArray<float, 256> runLeast(runs);
    QVarLengthArray<float, 256> runMost(runs);
    std::fill(runLeast.begin(), runLeast.end(), std::numeric_limits<float>::max());
    std::fill(runMost.begin(), runMost.end(), 0.0f);
    for (int x = 0; x < canvas.width; ++x) {
        const double u = (x + 0.5) / s / size.width() * points;
        if (u >= points) {
            reach[x] = 0;
        } else {
            const int i = int(u);
            reach[x] = float(
                (half[std::size_t(i)] + (half[std::size_t(i) + 1] - half[std::size_t(i)]) * (u - i)) * s);
        }
        runLeast[x / run] = std::min(runLeast[x / run], reach[x]);
        runMost[x / run] = std::max(runMost[x / run], reach[x]);
    }
    const float widest = *std::max_element(runMost.begin(), runMost.end());
    const double line = middle * s;
    const int from = std::clamp(int(std::floor(line - widest)), 0, canvas.height);
    const int to = std::clamp(int(std::ceil(line + widest)), from, canvas.height);
    enum class Cover { none, part, whole };
    for (int y = from; y < to; ++y) {
        // The fill fades from the middle line out to the amplitude.
        const double t = std::clamp(((y + 0.5) / s - (middle - amplitude)) / (2 * amplitude), 0.0, 1.0);
        const Pixel colour =
            premultiplied(ribbon.red, ribbon.green, ribbon.blue, 0.15 + 0.6 * (1 - std::abs(2 * t - 1)));
        const float above = float(line - y);
        const float below = float(y + 1 - line);
        // A column covers part of the row if its reach passes the row's nearer edge, and all of
        // it if its reach passes the farther one.
        const float nearer = std::max({-above, -below, 0.0f});
        const float farther = std::max(above, below);
        const auto coverOf = [&](int r) {
            return runLeast[r] >= farther ? Cover::whole : runMost[r] > nearer ? Cover::part : Cover::none;
        };
        Pixel* pixels = canvas.row(y);
        for (int r = 0; r < runs;) {
            const Cover cover = coverOf(r);
            const int first = r;
            while (r < runs && coverOf(r) == cover) {
                ++r;
            }
            const int x0 = first * run;
            const int x1 = std::min(r * run, canvas.width);
            if (cover == Cover::whole) {
                blendColour(pixels + x0, colour, x1 - x0);
            } else if (cover == Cover::part) {
                blendWithinReach(pixels + x0, reach.data() + x0, above, below, colour, x1 - x0);
            }
        }
    }
}

}  // namespace

void draw(QImage& image, double scale, const QSizeF& size, const SiriWaveFrame& frame)
{
    static constexpr std::array<Ribbon, 3> ribbons{{
        {64, 156, 255, 1.2, 0.9, 0.0},
        {236, 72, 176, 1.7, -1.3, 1.9},
        {72, 230, 214, 2.3, 1.7, 4.1},
    }};
    const Canvas canvas(image, scale);
    QVarLengthArray<float, 2048> reach(canvas.width);
    drawRibbon(canvas, size, ribbons[0], frame.lowLevel, frame.time, reach);
    drawRibbon(canvas, size, ribbons[1], frame.midLevel, frame.time, reach);
    drawRibbon(canvas, size, ribbons[2], frame.highLevel, frame.time, reach);
    // The resting line, a point high, so the wave never vanishes entirely: white, fading
    // towards both sides.
    const double s = canvas.scale;
    QVarLengthArray<Pixel, 2048> white(canvas.width);
    for (int x = 0; x < canvas.width; ++x) {
        const double t = (x + 0.5) / s / size.width();
        white[x] = t >= 1 ? 0u : premultipliedWhite(0.55 * (1 - std::abs(2 * t - 1)));
    }
    const double top = (size.height() / 2 - 0.5) * s;
    const double bottom = (size.height() / 2 + 0.5) * s;
    for (int y = std::max(0, int(std::floor(top))); y < std::min(canvas.height, int(std::ceil(bottom))); ++y) {
        const double covered = std::min(bottom, y + 1.0) - std::max(top, double(y));
        blendScaled(canvas.row(y), white.data(), coverageFactor(float(covered)), canvas.width);
    }
}

}  // namespace SiriWaveDrawing

namespace VoiceOrbDrawing {

namespace {

// The glow on a row: a round gradient about the centre, transparent at its rim and beyond.
PILL_ROW_LOOP void blendGlow(Pixel* __restrict row, float firstX, float step, float centre, float dySquared,
                             const Pixel* __restrict glow, float index, int count)
{
    for (int x = 0; x < count; ++x) {
        const float dx = firstX + x * step - centre;
        const int i = rampIndex((dx * dx + dySquared) * index);
        blendOver(row[x], glow[i]);
    }
}

struct Sphere {
    float centre, radius, scale;
    float lightX, lightY, toCentreX, toCentreY, quadratic;
    float warmX, warmY, warmIndex;
};

// The sphere on a row: lit from the light, the warm light over it, both cut to its disc with
// the rim's pixels covered in part.
PILL_ROW_LOOP void blendSphere(Pixel* __restrict row, float firstX, float step, float py, const Sphere& sphere,
                               const Pixel* __restrict body, const Pixel* __restrict warm, int count)
{
    const Sphere o = sphere;
    const float dy = py - o.centre;
    const float fromLightY = py - o.lightY;
    const float warmY = py - o.warmY;
    for (int x = 0; x < count; ++x) {
        const float px = firstX + x * step;
        const float dx = px - o.centre;
        const quint32 factor = coverageFactor((o.radius - std::sqrt(dx * dx + dy * dy)) * o.scale + 0.5f);
        // The gradient's circles grow from the light to the rim; the pixel's circle is the
        // root of a quadratic whose first coefficient is negative (the light is inside).
        const float fromLightX = px - o.lightX;
        const float b = fromLightX * o.toCentreX + fromLightY * o.toCentreY;
        const float c = fromLightX * fromLightX + fromLightY * fromLightY;
        const float discriminant = b * b - o.quadratic * c;
        const float t = (b - std::sqrt(discriminant > 0.0f ? discriminant : 0.0f)) / o.quadratic;
        const int i = rampIndex(t * (kRampSize - 1));
        const float wx = px - o.warmX;
        const int w = rampIndex((wx * wx + warmY * warmY) * o.warmIndex);
        Pixel pixel = row[x];
        blendOver(pixel, scaled(body[i], factor));
        blendOver(pixel, scaled(warm[w], factor));
        row[x] = pixel;
    }
}

}  // namespace

void draw(QImage& image, double scale, double diameter, const OrbFrame& frame)
{
    if (!(diameter > 0) || !(scale > 0)) {
        return;
    }
    const Canvas canvas(image, scale);
    const double s = canvas.scale;
    const double half = diameter / 2;
    const double swell = 1 + 0.9 * double(frame.hover * frame.hoverIntensity);
    const double radius = diameter * 0.3 * swell;

    // The glow around the sphere; the last entry of each round ramp stands for every place
    // beyond it.
    Ramp glow;
    fillRamp(glow,
             {{0.0, 120, 150, 255, int(90 + 120 * frame.hover) / 255.0},
              {radius / half, 90, 110, 255, int(40 + 60 * frame.hover) / 255.0},
              {1.0, 40, 40, 120, 0.0}},
             RampIndex::squareOfPlace);
    // The sphere, lit from a point that turns with rot.
    static const Ramp body = [] {
        Ramp ramp;
        fillRamp(ramp, {{0.0, 255, 255, 255, 1}, {0.35, 150, 190, 255, 1}, {0.8, 110, 70, 230, 1}, {1.0, 50, 30, 140, 1}});
        return ramp;
    }();
    const double angle = double(frame.rot) * 2 * std::numbers::pi;
    const double lightX = half + std::cos(angle) * radius * 0.45;
    const double lightY = half + std::sin(angle) * radius * 0.45;
    // A second, warmer light drifting the other way with time, kept on the sphere's disc.
    static const Ramp warm = [] {
        Ramp ramp;
        fillRamp(ramp, {{0.0, 255, 120, 200, 150 / 255.0}, {1.0, 255, 120, 200, 0.0}}, RampIndex::squareOfPlace);
        return ramp;
    }();
    const double drift = double(frame.time) * 2 * std::numbers::pi * 0.7;
    const double warmRadius = radius * 0.7;
    const Sphere sphere{float(half),
                        float(radius),
                        float(s),
                        float(lightX),
                        float(lightY),
                        float(half - lightX),
                        float(half - lightY),
                        float((half - lightX) * (half - lightX) + (half - lightY) * (half - lightY) - radius * radius),
                        float(half + std::cos(-drift) * radius * 0.4),
                        float(half + std::sin(-drift * 1.3) * radius * 0.4),
                        float((kRampSize - 1) / (warmRadius * warmRadius))};

    const double rim = radius + 0.5 / s;  // the outermost pixel centre the disc touches
    const float step = float(1 / s);
    for (int y = 0; y < canvas.height; ++y) {
        const double py = (y + 0.5) / s;
        const double dySquared = (py - half) * (py - half);
        if (dySquared >= half * half) {
            continue;
        }
        Pixel* row = canvas.row(y);
        const double across = std::sqrt(half * half - dySquared);
        const int x0 = pixelFrom((half - across) * s, canvas.width);
        const int x1 = pixelFrom((half + across) * s, canvas.width);
        blendGlow(row + x0, float((x0 + 0.5) / s), step, float(half), float(dySquared), glow.data(),
                  float((kRampSize - 1) / (half * half)), x1 - x0);
        if (dySquared < rim * rim) {
            const double chord = std::sqrt(rim * rim - dySquared);
            const int from = pixelFrom((half - chord) * s, canvas.width);
            const int to = pixelFrom((half + chord) * s, canvas.width);
            blendSphere(row + from, float((from + 0.5) / s), step, float(py), sphere, body.data(), warm.data(),
                        to - from);
        }
    }
}

}  // namespace VoiceOrbDrawing
