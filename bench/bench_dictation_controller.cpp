// The controller's own cost on the road of a take, with doubles around it: from the press to
// listening, and from the stop to the text handed to the application in front, with a
// transcriber whose package answers at once.

#include "../tests/dictation/DictationHarness.h"

#include <QCoreApplication>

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
        h.reply({"Hello world."});
        h.controller->handleTogglePress();
        h.clock.runPending();
        h.hear(speech);
        const qsizetype pasted = h.keyEvents.posted.size();
        state.ResumeTiming();

        h.controller->handleTogglePress();
        if (!h.settle() || h.keyEvents.posted.size() != pasted + 1) {
            state.SkipWithError("the text was not pasted");
            return;
        }
    }
}

}  // namespace

BENCHMARK(pressToListening)->Unit(benchmark::kMicrosecond);
// With the history off, and on (its file is saved on the main thread at every take).
BENCHMARK(stopToInsertedText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
