// Vocabularies a hostile user could make, on the real recognizer: a hundred thousand words the
// recognizer's dictionary cannot hold after a near-full prompt, ten entries of a name and
// 200,000 letters followed by ten thousand such words, three quarters of a million of them, and
// as many in another script.
// For each: how long the prompt takes to work out on a new tokenizer and again on the same one;
// and the first take after the start of Debian's reading that says "Dashwood", recorded at the
// speed it is spoken and again handed over at once, and a second take, each from the stop to
// the pasted text with the main thread's longest turn, against the same takes without custom
// words.

#include "../tests/dictation/ActionHarness.h"
#include "LongVocabulary.h"
#include "MainThreadTurns.h"

#include "SpeechRecordings.h"

#include "platform/linux/PocketSphinxModelLayout.h"
#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "platform/linux/PocketSphinxVocabulary.h"
#include "speech/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>


#include <benchmark/benchmark.h>

namespace {

using Clock = std::chrono::steady_clock;

// Counts the lines and keeps none.
class CountingLogSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord&) override { lines.fetch_add(1); }
    std::atomic<long> lines{0};
};

const std::shared_ptr<CountingLogSink>& logSink()
{
    static const auto sink = std::make_shared<CountingLogSink>();
    return sink;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}


QString installedDictionary()
{
    return QDir(platform::linux_::PocketSphinxSpeechPackage::defaultInstalledModel())
        .filePath(QString::fromUtf8(platform::linux_::dictionaryFile));
}

// Plain words of the dictionary, spread over it.
QStringList dictionaryWords()
{
    QFile file(installedDictionary());
    QStringList words;
    if (!file.open(QIODevice::ReadOnly)) {
        return words;
    }
    for (int line = 0; !file.atEnd(); ++line) {
        const QString word = QString::fromUtf8(file.readLine()).section(u' ', 0, 0);
        if (line % 1000 == 0 && word.size() >= 4 &&
            std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'a' && c <= u'z'; })) {
            words << word;
        }
    }
    return words;
}

const std::vector<HostileVocabulary>& vocabularies()
{
    static const std::vector<HostileVocabulary> made = hostileVocabularies(dictionaryWords());
    return made;
}

const HostileVocabulary& vocabulary(const benchmark::State& state)
{
    return vocabularies()[std::size_t(state.range(0))];
}

void promptWorkedOut(benchmark::State& state)
{
    const HostileVocabulary& chosen = vocabulary(state);
    state.SetLabel(chosen.name);
    double first = 0;
    double again = 0;
    std::size_t tokens = 0;
    long lines = 0;
    for (auto _ : state) {
        const platform::linux_::PocketSphinxVocabulary tokenizer(installedDictionary());
        const long linesBefore = logSink()->lines.load();
        const auto start = Clock::now();
        const auto prompt = WhisperTranscriber::promptTokens(tokenizer, chosen.words);
        const auto between = Clock::now();
        const auto second = WhisperTranscriber::promptTokens(tokenizer, chosen.words);
        const auto end = Clock::now();
        first = seconds(between - start);
        again = seconds(end - between);
        tokens = prompt ? prompt->size() : 0;
        lines = logSink()->lines.load() - linesBefore;
        if (second != prompt) {
            state.SkipWithError("the same vocabulary gave other tokens");
        }
    }
    state.counters["first_ms"] = first * 1000.0;
    state.counters["again_ms"] = again * 1000.0;
    state.counters["tokens"] = double(tokens);
    state.counters["entries"] = double(chosen.words.size());
    state.counters["log_lines"] = double(lines);
}


// Turns the main loop, each turn timed, with virtual time kept up with the wall's, so that the
// watchdogs act as they would; between turns the step runs (the microphone's next buffer).
template <typename Done, typename Between>
bool turnUntil(ActionHarness& h, Stretches& stretches, double limitSeconds, const Done& done, const Between& between)
{
    const auto start = Clock::now();
    auto last = start;
    while (seconds(Clock::now() - start) < limitSeconds) {
        stretches.timed([&] { h.clock.runPending(); });
        if (done()) {
            return true;
        }
        between();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto now = Clock::now();
        h.clock.advance(seconds(now - last));
        last = now;
    }
    return false;
}


struct Take {
    QString text;
    Stretches stretches;
    double stopToText = 0;
};

// A take whose microphone hands over its buffers at the pace of speech, or all of them at once
// as soon as it listens, so that the take is stopped while its prompt is still worked out.
Take dictate(ActionHarness& h, const std::vector<float>& speech, bool atOnce)
{
    Take take;
    take.stretches.timed([&] { h.controller->handleTogglePress(); });
    turnUntil(h, take.stretches, 60.0, [&] { return h.controller->status().is(KibStatus::Kind::listening); }, [] {});
    constexpr std::size_t buffer = 1024;
    const auto recording = Clock::now();
    std::size_t heard = 0;
    const auto hear = [&] {
        const auto due = atOnce ? speech.size() : std::size_t(seconds(Clock::now() - recording) * 16000.0);
        while (heard < speech.size() && heard <= due) {
            const std::size_t end = std::min(speech.size(), heard + buffer);
            h.audioInput.lastStream().deliver(std::vector<float>(speech.begin() + heard, speech.begin() + end));
            heard = end;
        }
    };
    turnUntil(h, take.stretches, 600.0, [&] { return heard >= speech.size(); }, hear);
    const auto stopped = Clock::now();
    take.stretches.timed([&] { h.controller->handleTogglePress(); });
    turnUntil(h, take.stretches, 600.0, [&] { return ended(h); }, [] {});
    take.stopToText = seconds(Clock::now() - stopped);
    take.text = h.pasteboard.text();
    return take;
}

// The controller on the real recognizer, started with the vocabulary document and its model
// loaded; none when that failed.
std::unique_ptr<ActionHarness> started(platform::SpeechPackage& package, const QByteArray& document, double& start)
{
    auto h = std::make_unique<ActionHarness>();
    QFile file(h->folder.filePath(QStringLiteral("vocabulary.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()) {
        return nullptr;
    }
    file.close();
    DictationControllerServices services = h->services();
    services.pasteboard = &h->pasteboard;
    services.openPanel = &h->openPanel;
    services.audioFiles = &h->files;
    services.foregroundWindows = &h->windows;
    services.hotkeyRecorder = &h->recorder;
    services.makeTranscriber = [&package, clock = &h->clock, models = h->folder.filePath(QStringLiteral("models"))] {
        return std::make_unique<WhisperTranscriber>(package, *clock, models);
    };
    const auto starting = Clock::now();
    h->startWith(std::move(services), false);
    start = seconds(Clock::now() - starting);
    if (!h->clock.runUntil([&] { return h->controller->modelReady(); }, 600.0)) {
        return nullptr;
    }
    h->clock.runPending();
    h->controller->registerHotkeys();
    h->controller->setHistoryEnabled(false);
    return h;
}

void takeWithVocabulary(benchmark::State& state)
{
    const HostileVocabulary& chosen = vocabulary(state);
    state.SetLabel(chosen.name);
    std::optional<SpeechRecording> reading;
    for (const SpeechRecording& recording : speechRecordings()) {
        if (recording.name.endsWith(QStringLiteral("0870"))) {
            reading = recording;
        }
    }
    if (!reading) {
        state.SkipWithError("pocketsphinx-testdata is needed");
        return;
    }
    const std::vector<float> speech = loadRecordingSamples(*reading);
    const QByteArray document = vocabularyDocument(chosen.words);
    Take spoken, kept, atOnce;
    double start = 0;
    for (auto _ : state) {
        platform::linux_::PocketSphinxSpeechPackage package;
        {
            const std::unique_ptr<ActionHarness> h = started(package, document, start);
            if (!h) {
                state.SkipWithError("the controller did not start");
                return;
            }
            spoken = dictate(*h, speech, false);
            kept = dictate(*h, speech, false);
        }
        double again = 0;
        const std::unique_ptr<ActionHarness> h = started(package, document, again);
        if (!h) {
            state.SkipWithError("the controller did not start");
            return;
        }
        atOnce = dictate(*h, speech, true);
    }
    const auto report = [&](const char* name, const Take& take) {
        state.counters[std::string(name) + "_stop_to_text_ms"] = take.stopToText * 1000.0;
        state.counters[std::string(name) + "_longest_main_ms"] = take.stretches.processor * 1000.0;
        state.counters[std::string(name) + "_longest_main_wall_ms"] = take.stretches.wall * 1000.0;
    };
    report("spoken", spoken);
    report("kept", kept);
    report("at_once", atOnce);
    state.counters["controller_made_ms"] = start * 1000.0;
    state.counters["document_mb"] = double(document.size()) / 1e6;
    const bool dashwood = !chosen.words.isEmpty();
    const auto right = [&](const Take& take) {
        return take.text.contains(QStringLiteral("Dashwood")) == dashwood &&
               take.text.contains(QStringLiteral("ashwood"), Qt::CaseInsensitive);
    };
    state.counters["texts_right"] = right(spoken) && right(kept) && right(atOnce) ? 1 : 0;
    std::fprintf(stderr, "%s\n  spoken: %s\n  kept: %s\n  at once: %s\n", chosen.name, qPrintable(spoken.text),
                 qPrintable(kept.text), qPrintable(atOnce.text));
}

void eachVocabulary(benchmark::internal::Benchmark* benchmark)
{
    for (int i = 0; i < 6; ++i) {
        benchmark->Arg(i);
    }
}

}  // namespace

BENCHMARK(promptWorkedOut)->Apply(eachVocabulary)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(takeWithVocabulary)->Apply(eachVocabulary)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    qputenv("XCTestConfigurationFilePath", "benchmark");
    QCoreApplication app(argc, argv);
    platform::installLogSink(logSink());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
