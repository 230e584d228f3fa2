// The controller's own cost on the road of a take, with doubles around it: from the press to
// listening, and from the stop to the text handed to the application in front, with a
// transcriber whose package answers at once.

#include "../tests/dictation/DictationHarness.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

#include <time.h>

#include <benchmark/benchmark.h>

namespace {

// The lines are formatted as always; writing them out is not the controller's cost.
class DiscardingLogSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord&) override {}
};

void pressToListening(benchmark::State& state)
{
    DictationHarness h;
    if (!h.start()) {
        state.SkipWithError("the model did not load");
        return;
    }
    for (auto _ : state) {
        h.controller->handleTogglePress();
        h.clock.runPending();
        if (!h.controller->status().is(KibStatus::Kind::listening)) {
            state.SkipWithError("the take did not start");
            return;
        }
        state.PauseTiming();
        h.controller->cancelTake();
        h.clock.runPending();
        state.ResumeTiming();
    }
}

// Untimed: a take that listens to the speech, with its transcript queued.
void listenTo(DictationHarness& h, const std::vector<float>& speech)
{
    h.reply({"Hello world."});
    h.pressToggle();
    h.hear(speech);
}

void stopToInsertedText(benchmark::State& state)
{
    DictationHarness h;
    if (!h.start()) {
        state.SkipWithError("the model did not load");
        return;
    }
    h.controller->setHistoryEnabled(state.range(0) != 0);
    const std::vector<float> speech = speechSamples(3.0);
    for (auto _ : state) {
        state.PauseTiming();
        listenTo(h, speech);
        const qsizetype pasted = h.keyEvents.posted.size();
        state.ResumeTiming();

        h.controller->handleTogglePress();
        if (!h.settle() || h.keyEvents.posted.size() != pasted + 1) {
            state.SkipWithError("the text was not pasted");
            return;
        }
    }
}

// The longest single stretch the main thread runs from the stop of a take to the end of its
// road (each press, each turn of posted work), with the take's length in seconds as argument.
// The transcriber answers at once, so what is left is the controller's own work on the take.
void longestMainThreadRunAtTheStop(benchmark::State& state)
{
    DictationHarness h;
    if (!h.start()) {
        state.SkipWithError("the model did not load");
        return;
    }
    h.controller->setHistoryEnabled(false);
    const std::vector<float> speech = speechSamples(double(state.range(0)));
    // The main thread's own processor time per stretch: on a busy machine the wall time of a
    // stretch also counts the time other threads had the processor.
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    double longest = 0;
    double longestWall = 0;
    const auto timed = [&](const auto& step) {
        const double start = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        step();
        longest = std::max(longest, threadSeconds() - start);
        longestWall =
            std::max(longestWall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    };
    for (auto _ : state) {
        state.PauseTiming();
        listenTo(h, speech);
        state.ResumeTiming();
        timed([&] { h.controller->handleTogglePress(); });
        for (int turn = 0; turn < 100'000; ++turn) {
            timed([&] { h.clock.runPending(); });
            const KibStatus& status = h.controller->status();
            if (!status.is(KibStatus::Kind::transcribing) && !status.is(KibStatus::Kind::listening)) {
                break;
            }
            h.clock.advance(0.001);
            // Work on other threads goes on meanwhile.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
        }
    }
    state.counters["longest_main_thread_run_ms"] = longest * 1000.0;
    state.counters["longest_wall_ms"] = longestWall * 1000.0;
}

}  // namespace

BENCHMARK(pressToListening)->Unit(benchmark::kMicrosecond);
// With the history off, and on (its file is saved on the main thread at every take).
BENCHMARK(stopToInsertedText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(longestMainThreadRunAtTheStop)->Arg(5)->Arg(600)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("XCTestConfigurationFilePath", "benchmark");
    QCoreApplication app(argc, argv);
    platform::installLogSink(std::make_shared<DiscardingLogSink>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
