#include "hud/PillVisuals.h"

#include "hud/WaveformSmoother.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace WaveformBars {

void draw(QPainter& painter, const QSizeF& size, const std::vector<float>& heights)
{
    const auto layout = WaveformBarLayout::of(int(heights.size()), size.width(), size.height());
    if (!layout) {
        return;
    }
    // One brush for every bar: the gradient runs over each bar's own box, and the edge fade is
    // the painter's opacity.
    QLinearGradient gradient(0.5, 0, 0.5, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.42f));
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.9f));
    gradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.42f));
    // Plain rectangles on the pixel grid: a bar is a point and a half wide, so its rounded ends
    // would be a fraction of a pixel, and rounded shapes cost the rasterizer many times more.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    const double baseOpacity = painter.opacity();
    for (int i = 0; i < layout->count; ++i) {
        const WaveformBarLayout::Bar bar = layout->bar(i, heights[std::size_t(i)], size.height());
        painter.setOpacity(baseOpacity * layout->alpha(i));
        painter.fillRect(QRectF(bar.x, bar.y, bar.width, bar.height), gradient);
    }
    painter.restore();
}

}  // namespace WaveformBars

namespace SiriWaveDrawing {

namespace {

struct Ribbon {
    QColor colour;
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

void drawRibbon(QPainter& painter, const QSizeF& size, const Ribbon& ribbon, float level, float time)
{
    constexpr int points = 48;
    const double middle = size.height() / 2;
    const double amplitude = (0.06 + 0.9 * double(level)) * (middle - 4);
    const double phase = ribbon.phase + ribbon.speed * time * 2 * std::numbers::pi;
    QPainterPath path;
    std::array<QPointF, points + 1> upper;
    for (int i = 0; i <= points; ++i) {
        const double x = double(i) / points;
        const double y = std::sin(x * ribbon.frequency * 2 * std::numbers::pi + phase) * taper(x) * amplitude;
        upper[std::size_t(i)] = QPointF(x * size.width(), middle - std::abs(y));
    }
    path.moveTo(upper[0]);
    for (int i = 1; i <= points; ++i) {
        path.lineTo(upper[std::size_t(i)]);
    }
    for (int i = points; i >= 0; --i) {
        path.lineTo(upper[std::size_t(i)].x(), 2 * middle - upper[std::size_t(i)].y());
    }
    path.closeSubpath();

    QLinearGradient fill(0, middle - amplitude, 0, middle + amplitude);
    QColor edge = ribbon.colour;
    edge.setAlphaF(0.15f);
    QColor core = ribbon.colour;
    core.setAlphaF(0.75f);
    fill.setColorAt(0, edge);
    fill.setColorAt(0.5, core);
    fill.setColorAt(1, edge);
    painter.setBrush(fill);
    painter.drawPath(path);
}

}  // namespace

void draw(QPainter& painter, const QSizeF& size, const SiriWaveFrame& frame)
{
    static const std::array<Ribbon, 3> ribbons{{
        {QColor(64, 156, 255), 1.2, 0.9, 0.0},
        {QColor(236, 72, 176), 1.7, -1.3, 1.9},
        {QColor(72, 230, 214), 2.3, 1.7, 4.1},
    }};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    drawRibbon(painter, size, ribbons[0], frame.lowLevel, frame.time);
    drawRibbon(painter, size, ribbons[1], frame.midLevel, frame.time);
    drawRibbon(painter, size, ribbons[2], frame.highLevel, frame.time);
    // The resting line, so the wave never vanishes entirely.
    QLinearGradient line(0, 0, size.width(), 0);
    line.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
    line.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.55f));
    line.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.setBrush(line);
    painter.drawRect(QRectF(0, size.height() / 2 - 0.5, size.width(), 1));
    painter.restore();
}

}  // namespace SiriWaveDrawing

namespace VoiceOrbDrawing {

void draw(QPainter& painter, double diameter, const OrbFrame& frame)
{
    const QPointF centre(diameter / 2, diameter / 2);
    const double swell = 1 + 0.9 * double(frame.hover * frame.hoverIntensity);
    const double radius = diameter * 0.3 * swell;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The glow around the sphere.
    QRadialGradient glow(centre, diameter / 2);
    glow.setColorAt(0.0, QColor(120, 150, 255, int(90 + 120 * frame.hover)));
    glow.setColorAt(radius / (diameter / 2), QColor(90, 110, 255, int(40 + 60 * frame.hover)));
    glow.setColorAt(1.0, QColor(40, 40, 120, 0));
    painter.setBrush(glow);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);

    // The sphere, lit from a point that turns with rot.
    const double angle = double(frame.rot) * 2 * std::numbers::pi;
    const QPointF light = centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.45;
    QRadialGradient body(centre, radius, light);
    body.setColorAt(0.0, QColor(255, 255, 255));
    body.setColorAt(0.35, QColor(150, 190, 255));
    body.setColorAt(0.8, QColor(110, 70, 230));
    body.setColorAt(1.0, QColor(50, 30, 140));
    painter.setBrush(body);
    painter.drawEllipse(centre, radius, radius);

    // A second, warmer light drifting the other way with time; drawn over the sphere's own
    // disc, so it never leaves the sphere.
    const double drift = double(frame.time) * 2 * std::numbers::pi * 0.7;
    const QPointF warm = centre + QPointF(std::cos(-drift), std::sin(-drift * 1.3)) * radius * 0.4;
    QRadialGradient accent(warm, radius * 0.7);
    accent.setColorAt(0.0, QColor(255, 120, 200, 150));
    accent.setColorAt(1.0, QColor(255, 120, 200, 0));
    painter.setBrush(accent);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

}  // namespace VoiceOrbDrawing
