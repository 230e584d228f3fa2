// The start cue: from the call of playStartCue until its playback stream has started playing on
// the sound server (reported by the stream itself), and how much of that the calling (main)
// thread spends in the call. Needs a running PulseAudio server (run under scripts/test-desktop)
// and skips itself without one.

#include "hud/CueSoundLibrary.h"
#include "platform/FileSystem.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/SoundTheme.h"
#include "platform/QtClock.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

QString resourceFolder()
{
    const QString source = qEnvironmentVariable("SORBELIN_SOURCE_DIR");
    return (source.isEmpty() ? QStringLiteral(SORBELIN_SOURCE_FOLDER) : source) + QStringLiteral("/resources");
}

void playStartCueUntilPlaying(benchmark::State& state)
{
    platform::QtClock clock;
    auto connection = std::make_shared<platform::linux_::PulseConnection>(clock);
    if (!connection->sources().listed) {
        state.SkipWithError("no sound server (run under scripts/test-desktop)");
        return;
    }
    platform::linux_::PulseSoundPlayer player(connection);
    std::atomic<int> started{0};
    player.setStartedObserver([&started] { started.fetch_add(1); });
    platform::MemoryUserDefaults defaults;
    defaults.setString(QStringLiteral("kib.cueStart"), QStringLiteral("kib:tick"));
    platform::LocalFileSystem files;
    CueSoundLibrary cues({defaults, files, player, resourceFolder(), platform::linux_::soundThemeFolder()});
    cues.preloadCues();

    double callSeconds = 0;
    double longest = 0;
    for (auto _ : state) {
        const int before = started.load();
        const auto begin = Clock::now();
        cues.playStartCue();
        const auto returned = Clock::now();
        while (started.load() == before && Clock::now() - begin < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (started.load() == before) {
            state.SkipWithError("the stream never started");
            break;
        }
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        callSeconds += std::chrono::duration<double>(returned - begin).count();
        // One cue at a time, as takes play them.
        state.PauseTiming();
        while (player.playingCount() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["main_thread_ms"] = benchmark::Counter(callSeconds * 1000 / n);
    state.counters["slowest_ms"] = benchmark::Counter(longest * 1000);
}
BENCHMARK(playStartCueUntilPlaying)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
