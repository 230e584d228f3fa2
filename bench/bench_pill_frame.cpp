// One animation frame of the listening pill in each style: the smoothing step of its visual and
// painting the pill where a frame repaints it (the visual's area, backdrop and all; the caption
// is repainted only when its text changes) into an offscreen image at device pixel ratio 2, as
// a frame on a high-density screen costs. The counter core_percent_at_60fps is the per cent of
// one core that 60 such frames a second take, counted over the whole process, since the
// painter may hand large fills to worker threads. Goals: under 2% for classic and mini, under
// 6% for the wave and the orb. The hidden pill schedules no work at all (scheduled_work stays 0).

#include "VirtualClock.h"

#include "hud/ListeningHUDView.h"
#include "hud/ListeningPanel.h"
#include "hud/PanelListeningHUD.h"
#include "platform/FloatingPanels.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// The microphone's level window as the controller copies it in at 30 frames a second: 40
// values of speech-like loudness, sliding by one or two values per copy.
QList<float> levelWindow(int frame)
{
    QList<float> levels;
    const int newest = frame / 2 + frame / 7;
    for (int i = newest - 39; i <= newest; ++i) {
        levels.append(float(0.45 + 0.35 * std::sin(i * 0.7) * std::sin(i * 0.13)));
    }
    return levels;
}

void BM_PillFrame(benchmark::State& state)
{
    const auto style = RecordingWindowStyle(state.range(0));
    VirtualClock clock;
    platform::MemoryUserDefaults defaults;
    platform::PlainFloatingPanels panels;
    PanelListeningHUD hud({clock, defaults, panels, panels});
    hud.present(style);
    ListeningHUDView& view = *hud.panel().view();
    const qreal ratio = 2;
    QImage image(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    int frame = 0;
    double date = 100;
    for (auto _ : state) {
        if (frame % 2 == 0) {
            hud.model().setLevels(levelWindow(frame));
        }
        date += 1.0 / 60;
        ++frame;
        QPainter painter(&image);
        // What one frame repaints on screen: the window system's buffer is cleared under the
        // visual's part of the pill, and the pill paints that part, backdrop and all.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(view.visualRect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        view.paintContent(painter, view.visualRect(), date);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(recordingWindowStyleRawValue(style).toStdString());
    // CPU seconds per frame × 60 frames × 100: the per cent of one core (the report prints it
    // with the "s" of an inverted rate after it).
    state.counters["core_percent_at_60fps"] = benchmark::Counter(
        double(state.iterations()) / 6000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PillFrame)
    ->Arg(int(RecordingWindowStyle::classic))
    ->Arg(int(RecordingWindowStyle::mini))
    ->Arg(int(RecordingWindowStyle::siriWave))
    ->Arg(int(RecordingWindowStyle::orb))
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// A hidden pill: the level timer still writes into its model, but nothing is scheduled and
// nothing is painted.
void BM_HiddenPill(benchmark::State& state)
{
    VirtualClock clock;
    platform::MemoryUserDefaults defaults;
    platform::PlainFloatingPanels panels;
    PanelListeningHUD hud({clock, defaults, panels, panels});
    hud.present(RecordingWindowStyle::orb);
    hud.hide();
    int frame = 0;
    for (auto _ : state) {
        hud.model().setLevels(levelWindow(frame++));
        clock.advance(1.0 / 30);
    }
    state.counters["scheduled_work"] = clock.pendingCount();
}
BENCHMARK(BM_HiddenPill)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
