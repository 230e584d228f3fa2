// The time from the stop to the transcript on the real recognizer, for takes decoded while they
// are recorded, side by side with the plain decoder's time for the same audio decoded after the
// stop; and the time of a 10-minute file. The take's audio reaches the transcriber in the
// capture's buffers at the pace of a microphone (a 600 s take at three times that pace, which
// only leaves the decoding less time to keep up), and the main loop's longest turn meanwhile
// is recorded, with the process's resident memory: before, at its peak, and settled a few
// seconds after the transcript.

#include "platform/QtClock.h"
#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "speech/WhisperTranscriber.h"

#include "BarePocketSphinx.h"
#include "ProcessMemory.h"
#include "SpeechRecordings.h"
#include "TaskOutcome.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const QString model = QStringLiteral("base.en");
constexpr double sampleRate = 16000.0;
constexpr std::size_t bufferSamples = 1024;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double gapSeconds = 0.5;

std::vector<float> takeOf(double seconds)
{
    const std::vector<float> joined = joinedRecordings(speechRecordings(), gapSeconds);
    std::vector<float> take;
    while (take.size() < std::size_t(seconds * sampleRate)) {
        take.insert(take.end(), joined.begin(), joined.end());
    }
    take.resize(std::size_t(seconds * sampleRate));
    return take;
}

// The words of every recording that begins inside the take; one the take's end cuts off counts
// whole, for the live take and the decoding after the stop alike.
QString referenceOf(double seconds)
{
    QStringList words;
    double at = 0;
    while (at < seconds) {
        for (const SpeechRecording& recording : speechRecordings()) {
            if (at >= seconds) {
                break;
            }
            words << recording.reference;
            at += double(loadRecordingSamples(recording).size()) / sampleRate + gapSeconds;
        }
    }
    return words.join(u' ');
}

struct Road {
    QTemporaryDir folder;
    platform::QtClock clock;
    platform::linux_::PocketSphinxSpeechPackage package;
    WhisperTranscriber transcriber{package, clock, folder.filePath(QStringLiteral("huggingface"))};
    // The longest gap between two turns of a 1 ms timer on the main loop, in seconds.
    double longestTurn = 0.0;

    Road()
    {
        auto loaded = observe(transcriber.load(model));
        runUntil([&] { return loaded->done; });
        if (!loaded->succeeded()) {
            std::fprintf(stderr, "model load failed: %s\n", qPrintable(loaded->errorText()));
            std::abort();
        }
    }

    template <typename Done>
    void runUntil(Done done)
    {
        double last = now();
        platform::TimerHandle ticks = clock.every(0.001, [&] {
            const double at = now();
            longestTurn = std::max(longestTurn, at - last);
            last = at;
        });
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        ticks.cancel();
    }

    // Feeds the take to a live take at `pace` times the microphone's pace, stops, and returns
    // the seconds from the stop to the transcript.
    double stopToText(const std::vector<float>& take, double pace, QString& text)
    {
        std::shared_ptr<WhisperTranscriber::LiveTake> live = transcriber.beginLiveTake(model, {});
        std::size_t fed = 0;
        const double started = now();
        platform::TimerHandle microphone = clock.every(double(bufferSamples) / sampleRate / pace, [&] {
            // As many buffers as the time since the start calls for, as an audio thread delivers.
            const auto due = std::min(take.size(), std::size_t((now() - started) * pace * sampleRate));
            while (fed + bufferSamples <= due || (fed < due && due == take.size())) {
                const std::size_t n = std::min(bufferSamples, take.size() - fed);
                live->append(std::span<const float>(take).subspan(fed, n));
                fed += n;
            }
        });
        runUntil([&] { return fed == take.size(); });
        microphone.cancel();

        std::vector<float> samples = take;  // the capture hands its samples over by moving them
        const double stop = now();
        auto outcome = observe(transcriber.transcribe(std::move(samples), model, {}, std::move(live)));
        runUntil([&] { return outcome->done; });
        const double seconds = now() - stop;
        text = outcome->succeeded() ? *outcome->value : QString();
        return seconds;
    }

    // Runs the main loop for this long, as the application idles after a transcript.
    void idleFor(double seconds)
    {
        const double until = now() + seconds;
        runUntil([&] { return now() >= until; });
    }

    double afterTheStop(std::vector<float> samples, QString& text)
    {
        const double start = now();
        auto outcome = observe(transcriber.transcribe(std::move(samples), model, {}));
        runUntil([&] { return outcome->done; });
        text = outcome->succeeded() ? *outcome->value : QString();
        return now() - start;
    }
};

Road& road()
{
    static Road shared;
    return shared;
}

double bareSeconds(const std::vector<float>& samples)
{
    static BarePocketSphinx bare(BarePocketSphinx::packageSearch());
    const double start = now();
    benchmark::DoNotOptimize(bare.decode(samples));
    return now() - start;
}

// One run: the take is recorded, stopped and transcribed; beside it the plain decoder decodes
// the same audio after the stop.
void stopToText(benchmark::State& state)
{
    Road& r = road();
    const double seconds = double(state.range(0));
    const double pace = seconds > 60 ? 3.0 : 1.0;
    const std::vector<float> take = takeOf(seconds);
    double live = 0;
    double bare = 0;
    QString text;
    QString afterStopText;
    for (auto _ : state) {
        r.longestTurn = 0;
        // The process's resident size before the take, at its peak during it, and a few
        // seconds after its transcript.
        const double idle = residentMebibytes();
        resetPeakResidentMemory();
        live = r.stopToText(take, pace, text);
        state.counters["main_loop_longest_turn_ms"] = r.longestTurn * 1000.0;
        state.counters["peak_rss_MiB"] = peakResidentMebibytes();
        r.idleFor(3.0);
        state.counters["idle_rss_MiB"] = idle;
        state.counters["settled_rss_MiB"] = residentMebibytes();
        state.counters["settled_over_idle"] = residentMebibytes() / idle;
        bare = bareSeconds(take);
        r.afterTheStop(take, afterStopText);
        state.SetIterationTime(live);
    }
    state.counters["stop_to_text_s"] = live;
    state.counters["bare_after_stop_s"] = bare;
    state.counters["pace"] = pace;
    state.counters["same_text_as_after_stop"] = text == afterStopText ? 1 : 0;
    state.counters["words"] = double(text.split(u' ', Qt::SkipEmptyParts).size());
    state.counters["word_error_rate"] = wordErrorRate(referenceOf(seconds), text);
}

// A 10-minute file, which is transcribed whole after it is decoded.
void tenMinuteFile(benchmark::State& state)
{
    Road& r = road();
    const std::vector<float> file = takeOf(600);
    QString text;
    double seconds = 0;
    for (auto _ : state) {
        r.longestTurn = 0;
        const double idle = residentMebibytes();
        resetPeakResidentMemory();
        seconds = r.afterTheStop(file, text);
        state.SetIterationTime(seconds);
        state.counters["peak_rss_MiB"] = peakResidentMebibytes();
        r.idleFor(3.0);
        state.counters["idle_rss_MiB"] = idle;
        state.counters["settled_rss_MiB"] = residentMebibytes();
        state.counters["settled_over_idle"] = residentMebibytes() / idle;
    }
    state.counters["transcribe_s"] = seconds;
    state.counters["word_error_rate"] = wordErrorRate(referenceOf(600), text);
    state.counters["main_loop_longest_turn_ms"] = r.longestTurn * 1000.0;
    state.counters["bare_after_stop_s"] = bareSeconds(file);
}

}  // namespace

BENCHMARK(stopToText)->Arg(5)->Arg(30)->Arg(600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(tenMinuteFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
