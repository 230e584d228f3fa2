#pragma once

#include "hud/VisualMotion.h"

#include <QSizeF>

#include <vector>

class QPainter;

// The drawings inside the pill, on the CPU. Each draws into the painter's coordinates, from
// 0, 0, in points.

namespace WaveformBars {
// The bar heights (0...1) as vertical bars, their ends fading.
void draw(QPainter& painter, const QSizeF& size, const std::vector<float>& heights);
}

namespace SiriWaveDrawing {
// Three ribbons, one per band, over the black area: their height follows the band levels and
// they travel with the frame's time.
void draw(QPainter& painter, const QSizeF& size, const SiriWaveFrame& frame);
}

namespace VoiceOrbDrawing {
// A glowing sphere in a square of the diameter: it swells with hover × hoverIntensity, and its
// inner light turns with rot and drifts with time.
void draw(QPainter& painter, double diameter, const OrbFrame& frame);
}
