// The main window: the time from "Settings…" to the window on screen, the first time (the
// window and its views are made) and after (the window is kept and shown again), and the
// resident memory that the first window adds. Goals: under 150 ms, under 30 ms, under 15 MB.
//
// Runs on the test desktop's X server (make bench), with the controller on doubles: what is
// measured is the windows' own work.

#include "../tests/windows/WindowsHarness.h"

#include "ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <benchmark/benchmark.h>

namespace {

class DiscardingLogSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord&) override {}
};

// "Settings…" until the window is exposed on the screen.
bool settingsToShown(WindowsHarness& w)
{
    openGeneralSettings(w.mainWindow);
    return QTest::qWaitForWindowExposed(w.mainWindow.window(), 5000);
}

void closeAndSettle(WindowsHarness& w)
{
    w.mainWindow.window()->close();
    w.controller().setMainSection(MainWindowSection::home);
    QCoreApplication::processEvents();
}

void firstSettingsToShown(benchmark::State& state)
{
    double addedMebibytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<WindowsHarness>();
        if (!w->start()) {
            state.SkipWithError("the model did not load");
            return;
        }
        QCoreApplication::processEvents();
        const double before = residentMebibytes();
        state.ResumeTiming();

        if (!settingsToShown(*w)) {
            state.SkipWithError("the window did not show");
            return;
        }

        state.PauseTiming();
        QCoreApplication::processEvents();
        addedMebibytes = residentMebibytes() - before;
        w.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["first_window_MB"] = addedMebibytes;
}

void laterSettingsToShown(benchmark::State& state)
{
    WindowsHarness w;
    if (!w.start() || !settingsToShown(w)) {
        state.SkipWithError("the window did not show");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        closeAndSettle(w);
        state.ResumeTiming();
        if (!settingsToShown(w)) {
            state.SkipWithError("the window did not show");
            return;
        }
    }
}

}  // namespace

BENCHMARK(firstSettingsToShown)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(laterSettingsToShown)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    qputenv("XCTestConfigurationFilePath", "benchmark");
    QApplication app(argc, argv);
    platform::installLogSink(std::make_shared<DiscardingLogSink>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
