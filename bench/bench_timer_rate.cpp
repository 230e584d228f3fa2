// The rate of the application's repeating timers on a real event loop that has other work on
// it, as the main thread has during a take: ticks_per_second of every(1/30) and every(1/60),
// and the listening pill on the desktop: its animation (frames_per_second, the paints of its
// view while nothing else repaints it) and the controller's copy of the levels into it
// (level_copies_per_second). Goals: 30 and 60 ticks a second; the pill at 60 frames and 30
// level copies. Run on a desktop (scripts/test-desktop); without a display the pill is painted
// by the offscreen platform.

#include "hud/ListeningHUDView.h"
#include "hud/ListeningPanel.h"
#include "hud/PanelListeningHUD.h"
#include "platform/FloatingPanels.h"
#include "platform/QtClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11FloatingPanels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr int kWindowMilliseconds = 2000;

// Other work on the main thread: every 7 ms, 2 ms of it (a history row laid out, a document
// read), so that a tick now and then waits for the loop.
class BusyLoop {
public:
    BusyLoop()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            QElapsedTimer spent;
            spent.start();
            volatile double sink = 0;
            while (spent.nsecsElapsed() < 2'000'000) {
                sink = sink + std::sqrt(double(spent.nsecsElapsed()));
            }
        });
        timer_.start(7);
    }

private:
    QTimer timer_;
};

void runLoopFor(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void BM_RepeatingTimerRate(benchmark::State& state)
{
    const int rate = int(state.range(0));
    platform::QtClock clock;
    BusyLoop busy;
    double perSecond = 0;
    for (auto _ : state) {
        int ticks = 0;
        auto timer = clock.every(1.0 / rate, [&] { ++ticks; });
        runLoopFor(kWindowMilliseconds);
        timer.cancel();
        perSecond = ticks * 1000.0 / kWindowMilliseconds;
    }
    state.counters["ticks_per_second"] = perSecond;
}
BENCHMARK(BM_RepeatingTimerRate)->Arg(30)->Arg(60)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

QList<float> levelWindow(int copy)
{
    QList<float> levels;
    for (int i = copy - 39; i <= copy; ++i) {
        levels.append(float(0.45 + 0.35 * std::sin(i * 0.7) * std::sin(i * 0.13)));
    }
    return levels;
}

// The pill in its first style and in the one that paints the most (the orb).
void BM_PillFrameRate(benchmark::State& state)
{
    const auto style = RecordingWindowStyle(state.range(0));
    platform::QtClock clock;
    platform::MemoryUserDefaults defaults;
    platform::linux_::X11FloatingPanels panels;
    platform::PlainFloatingPanels motion;
    PanelListeningHUD hud({clock, defaults, panels, motion});
    hud.present(style);
    runLoopFor(500);  // mapped and faded in
    PaintCounter counter;
    hud.panel().view()->installEventFilter(&counter);
    BusyLoop busy;
    double frames = 0;
    double copies = 0;
    for (auto _ : state) {
        // The pill's own frames first, alone: a level copy repaints the pill too.
        counter.paints = 0;
        runLoopFor(kWindowMilliseconds);
        frames = counter.paints * 1000.0 / kWindowMilliseconds;
        int copied = 0;
        // As the controller copies the microphone's levels: a tick that posts the copy.
        auto levelTimer = clock.every(1.0 / 30, [&] {
            clock.post([&] { hud.model().setLevels(levelWindow(++copied)); });
        });
        runLoopFor(kWindowMilliseconds);
        levelTimer.cancel();
        copies = copied * 1000.0 / kWindowMilliseconds;
    }
    hud.panel().view()->removeEventFilter(&counter);
    hud.hide();
    state.SetLabel(recordingWindowStyleRawValue(style).toStdString());
    state.counters["frames_per_second"] = frames;
    state.counters["level_copies_per_second"] = copies;
}
BENCHMARK(BM_PillFrameRate)
    ->Arg(int(RecordingWindowStyle::classic))
    ->Arg(int(RecordingWindowStyle::orb))
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
