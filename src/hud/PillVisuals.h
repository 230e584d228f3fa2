#pragma once

#include "hud/VisualMotion.h"

#include <QImage>
#include <QSizeF>

#include <optional>
#include <vector>

// The drawings inside the pill, on the CPU. Each draws over a canvas that covers the visual's
// area from 0, 0 (a premultiplied ARGB image in device pixels, scale of them to a point); sizes
// are in points. They write the pixels themselves: a frame repaints them
// sixty times a second, and the general path rasterizer costs many times more for these
// shapes than one pass over the pixels does.

// What lies under a visual: its pixels, and their one colour (premultiplied ARGB) when they are
// all alike, as under the bars.
struct PillBackground {
    QImage pixels;
    std::optional<quint32> plain;

    static PillBackground of(QImage pixels);
};

namespace WaveformBars {
// The bar heights (0...1) as vertical bars, their ends fading, over the background (an image
// of the canvas's size). Over a plain background only the bars' columns are written: the rest
// of the canvas must hold the background already, as it does after an earlier frame of the
// same size and bar count.
void draw(QImage& canvas, const PillBackground& under, double scale, const QSizeF& size,
          const std::vector<float>& heights);
}

namespace SiriWaveDrawing {
// Three ribbons, one per band, over the black area: their height follows the band levels and
// they travel with the frame's time.
void draw(QImage& canvas, double scale, const QSizeF& size, const SiriWaveFrame& frame);
}

namespace VoiceOrbDrawing {
// A glowing sphere in a square of the diameter: it swells with hover × hoverIntensity, and its
// inner light turns with rot and drifts with time.
void draw(QImage& canvas, double scale, double diameter, const OrbFrame& frame);
}
