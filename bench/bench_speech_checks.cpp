// The audio checks run over whole takes on the main thread at the end of a take, so each must
// stay a single cheap pass: measured on a five-minute take at 16 kHz.

#include "core/SpeechChecks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Built on the first call and shared by the three audio benchmarks; the first call comes before
// their timed loops, so generating the samples is never measured.
const std::vector<float>& fiveMinuteTake()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(16000 * 300);
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Half-second blocks of 8000 samples, every third one silent from the first on: 0 to
            // 0.5 s is zeros, 0.5 to 1.5 s is tone, so 200 of the 300 seconds carry sound, peaking
            // near 0.05.
            s[i] = 0.05f * std::sin(static_cast<float>(i) * 0.07f) * ((i / 8000) % 3 == 0 ? 0.0f : 1.0f);
        }
        return s;
    }();
    return samples;
}

void BM_RootMeanSquare(benchmark::State& state)
{
    const auto& samples = fiveMinuteTake();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rootMeanSquare(samples));
    }
    // Counts samples as items, so the report also gives samples per second: 4,800,000 per
    // iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}

void BM_HasSignal(benchmark::State& state)
{
    const auto& samples = fiveMinuteTake();
    for (auto _ : state) {
        benchmark::DoNotOptimize(hasSignal(samples));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}

void BM_VoicedDuration(benchmark::State& state)
{
    const auto& samples = fiveMinuteTake();
    for (auto _ : state) {
        // The rate has to match the 16000 samples per second the take is built with.
        benchmark::DoNotOptimize(voicedDuration(samples, 16000));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}

void BM_WordCount(benchmark::State& state)
{
    QString text;
    for (int i = 0; i < 1000; ++i) {
        // The trailing space keeps repeats apart; 1000 of them make 5000 space-separated words in
        // 31,000 characters.
        text += QStringLiteral("the meeting moved to Thursday, ");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(wordCount(text));
    }
}

}  // namespace

BENCHMARK(BM_RootMeanSquare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasSignal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicedDuration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordCount)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
