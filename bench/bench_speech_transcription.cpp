// Transcription on the real recognizer: the real-time factor of the whole road (the
// transcriber's chunking, windows and clean-up over the PocketSphinx package) against the
// plain PocketSphinx decoder on the same samples, and the memory of a 10-minute take: its peak
// and what stays once the transcript is delivered.

#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "speech/WhisperTranscriber.h"

#include "BarePocketSphinx.h"
#include "ProcessMemory.h"
#include "SpeechRecordings.h"
#include "TaskOutcome.h"
#include "VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

const QString model = QStringLiteral("base.en");
constexpr double sampleRate = 16000.0;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The transcriber after a real "download" and load, shared by every benchmark.
struct Road {
    QTemporaryDir folder;
    VirtualClock clock;
    platform::linux_::PocketSphinxSpeechPackage package;
    WhisperTranscriber transcriber{package, clock, folder.filePath(QStringLiteral("huggingface"))};
    std::vector<std::vector<float>> recordings;
    double recordedSeconds = 0.0;

    Road()
    {
        for (const SpeechRecording& recording : speechRecordings()) {
            recordings.push_back(loadRecordingSamples(recording));
            recordedSeconds += double(recordings.back().size()) / sampleRate;
        }
        auto loaded = observe(transcriber.load(model));
        clock.runUntil([&] { return loaded->done; }, 600.0);
        if (!loaded->succeeded()) {
            std::fprintf(stderr, "model load failed: %s\n", qPrintable(loaded->errorText()));
            std::abort();
        }
    }

    QString transcribe(std::vector<float> samples)
    {
        auto outcome = observe(transcriber.transcribe(std::move(samples), model, {}));
        clock.runUntil([&] { return outcome->done; }, 3600.0);
        return outcome->succeeded() ? *outcome->value : QString();
    }
};

Road& road()
{
    static Road shared;
    return shared;
}

BarePocketSphinx& bare()
{
    static BarePocketSphinx shared;
    return shared;
}

// The plain decoder with the search settings the package uses, to tell the road's own cost
// from the gain of the lighter search.
BarePocketSphinx& bareWithPackageSearch()
{
    static BarePocketSphinx shared(BarePocketSphinx::packageSearch());
    return shared;
}

double bareSeconds(BarePocketSphinx& decoder, const std::vector<std::vector<float>>& recordings)
{
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<float>& samples : recordings) {
        benchmark::DoNotOptimize(decoder.decode(samples));
    }
    return secondsSince(start);
}

double pipelineSeconds(Road& r)
{
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<float>& samples : r.recordings) {
        benchmark::DoNotOptimize(r.transcribe(samples));
    }
    return secondsSince(start);
}

// Each iteration runs both on all recordings, alternating, so that the machine's load weighs
// on both alike.
void pipelineAgainstBareDecoder(benchmark::State& state)
{
    Road& r = road();
    double bareTotal = 0.0;
    double sameSearchTotal = 0.0;
    double pipelineTotal = 0.0;
    for (auto _ : state) {
        bareTotal += bareSeconds(bare(), r.recordings);
        sameSearchTotal += bareSeconds(bareWithPackageSearch(), r.recordings);
        pipelineTotal += pipelineSeconds(r);
    }
    const double audio = r.recordedSeconds * double(state.iterations());
    state.counters["rtf_bare"] = bareTotal / audio;
    state.counters["rtf_bare_same_search"] = sameSearchTotal / audio;
    state.counters["rtf_pipeline"] = pipelineTotal / audio;
    state.counters["pipeline_over_bare"] = pipelineTotal / bareTotal;
    state.counters["pipeline_over_same_search"] = pipelineTotal / sameSearchTotal;
}

std::vector<float> tenMinutes()
{
    std::vector<float> take;
    const std::vector<float> joined = joinedRecordings(speechRecordings(), 0.5);
    while (take.size() < std::size_t(600 * sampleRate)) {
        take.insert(take.end(), joined.begin(), joined.end());
    }
    take.resize(std::size_t(600 * sampleRate));
    return take;
}

// The resident size of the process with the model loaded and the take in memory ("idle"), its
// peak while the 10-minute take is transcribed, and what it holds a few seconds after the
// transcript is delivered ("settled").
void tenMinuteTakePeakMemory(benchmark::State& state)
{
    Road& r = road();
    const std::vector<float> take = tenMinutes();

    double seconds = 0.0;
    double idle = 0.0;
    double peak = 0.0;
    double settled = 0.0;
    for (auto _ : state) {
        idle = residentMebibytes();
        resetPeakResidentMemory();
        std::vector<float> copy = take;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r.transcribe(std::move(copy)));
        seconds += secondsSince(start);
        peak = peakResidentMebibytes();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        settled = residentMebibytes();
    }
    state.counters["rtf"] = seconds / (600.0 * double(state.iterations()));
    state.counters["idle_rss_MiB"] = idle;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["settled_rss_MiB"] = settled;
    state.counters["growth_MiB"] = peak - idle;
    state.counters["settled_over_idle"] = settled / idle;
}

// The plain decoder on the same 10-minute take, for the peak a transcription is measured
// against. Meaningful alone in its process: --benchmark_filter=bareDecoderTenMinutePeakMemory.
void bareDecoderTenMinutePeakMemory(benchmark::State& state)
{
    const std::vector<float> take = tenMinutes();
    double peak = 0.0;
    for (auto _ : state) {
        BarePocketSphinx decoder(BarePocketSphinx::packageSearch());
        benchmark::DoNotOptimize(decoder.decode(take));
        peak = peakResidentMebibytes();
    }
    state.counters["peak_rss_MiB"] = peak;
}

}  // namespace

BENCHMARK(pipelineAgainstBareDecoder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(tenMinuteTakePeakMemory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(bareDecoderTenMinutePeakMemory)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
