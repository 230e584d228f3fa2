// The main thread's longest stretch on the real recognizer with a long vocabulary (ten thousand
// made-up words and one word of 200,000 letters): for the first take after the start, a take
// whose prompt was worked out before, the first take after an edit of the vocabulary, and a
// file transcribed after another edit, each from the press (or the menu's choice) to the
// pasted text. Beside them the time from the press to listening, and whether each text is right
// (it holds the custom word the speech says, and the first takes give what a take with the
// prompt already worked out gives).

#include "../tests/dictation/ActionHarness.h"
#include "LongVocabulary.h"
#include "MainThreadTurns.h"

#include "SpeechRecordings.h"

#include "platform/linux/PocketSphinxSpeechPackage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>


#include <benchmark/benchmark.h>

namespace {

class DiscardingLogSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord&) override {}
};



// Turns the main loop, each turn timed, until the predicate holds; virtual time moves 1 ms a
// turn while the other threads work.
template <typename Done>
bool turnUntil(ActionHarness& h, Stretches& stretches, const Done& done)
{
    for (int turn = 0; turn < 200'000; ++turn) {
        stretches.timed([&] { h.clock.runPending(); });
        if (done()) {
            return true;
        }
        h.clock.advance(0.001);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
    }
    return false;
}


struct Take {
    QString text;
    Stretches stretches;
    double pressToListening = 0;
};

Take dictate(ActionHarness& h, const std::vector<float>& speech)
{
    Take take;
    const auto pressed = std::chrono::steady_clock::now();
    take.stretches.timed([&] { h.controller->handleTogglePress(); });
    turnUntil(h, take.stretches, [&] { return h.controller->status().is(KibStatus::Kind::listening); });
    take.pressToListening = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    h.hear(speech);
    take.stretches.timed([&] { h.controller->handleTogglePress(); });
    turnUntil(h, take.stretches, [&] { return ended(h); });
    take.text = h.pasteboard.text();
    return take;
}

Take transcribeFile(ActionHarness& h, const std::vector<float>& speech)
{
    Take take;
    h.openPanel.answer = QStringLiteral("/recordings/sorbelin.wav");
    h.files.script.pieces = {speech};
    take.stretches.timed([&] { h.controller->transcribeFile(); });
    turnUntil(h, take.stretches, [&] { return ended(h); });
    take.text = h.pasteboard.text();
    return take;
}

void longVocabularyTakes(benchmark::State& state)
{
    QTemporaryDir spokenFolder;
    const std::optional<std::vector<float>> speech = spokenByFlite(longVocabularySentence, spokenFolder.path());
    if (!speech) {
        state.SkipWithError("flite is needed");
        return;
    }
    const QByteArray document = longVocabularyDocument();
    Take first, kept, afterEdit, keptAfterEdit, file;
    for (auto _ : state) {
        platform::linux_::PocketSphinxSpeechPackage package;
        ActionHarness h;
        QFile vocabulary(h.folder.filePath(QStringLiteral("vocabulary.json")));
        if (!vocabulary.open(QIODevice::WriteOnly) || vocabulary.write(document) != document.size()) {
            state.SkipWithError("the vocabulary could not be written");
            return;
        }
        vocabulary.close();
        DictationControllerServices services = h.services();
        services.pasteboard = &h.pasteboard;
        services.openPanel = &h.openPanel;
        services.audioFiles = &h.files;
        services.foregroundWindows = &h.windows;
        services.hotkeyRecorder = &h.recorder;
        services.makeTranscriber = [&] {
            return std::make_unique<WhisperTranscriber>(package, h.clock, h.folder.filePath(QStringLiteral("models")));
        };
        h.startWith(std::move(services), false);
        if (!h.clock.runUntil([&] { return h.controller->modelReady(); }, 600.0)) {
            state.SkipWithError("the model did not load");
            return;
        }
        h.clock.runPending();
        h.controller->registerHotkeys();
        h.controller->setHistoryEnabled(false);

        first = dictate(h, *speech);
        kept = dictate(h, *speech);
        h.controller->addVocabularyWord(QStringLiteral("Grafana"));
        afterEdit = dictate(h, *speech);
        keptAfterEdit = dictate(h, *speech);
        h.controller->addVocabularyWord(QStringLiteral("Postgres"));
        file = transcribeFile(h, *speech);
    }
    const auto report = [&](const char* name, const Take& take) {
        state.counters[std::string(name) + "_longest_main_ms"] = take.stretches.processor * 1000.0;
        state.counters[std::string(name) + "_longest_main_wall_ms"] = take.stretches.wall * 1000.0;
    };
    report("first_take", first);
    report("kept_prompt_take", kept);
    report("first_after_edit", afterEdit);
    report("file", file);
    state.counters["first_press_to_listening_ms"] = first.pressToListening * 1000.0;
    state.counters["kept_press_to_listening_ms"] = kept.pressToListening * 1000.0;
    state.counters["after_edit_press_to_listening_ms"] = afterEdit.pressToListening * 1000.0;
    const auto right = [](const Take& take) { return take.text.contains(QStringLiteral("Sorbelin")); };
    state.counters["texts_right"] = right(first) && right(afterEdit) && right(file) && first.text == kept.text &&
                                            afterEdit.text == keptAfterEdit.text
                                        ? 1
                                        : 0;
    std::fprintf(stderr, "first: %s\nafter the edit: %s\nfile: %s\n", qPrintable(first.text),
                 qPrintable(afterEdit.text), qPrintable(file.text));
}

}  // namespace

BENCHMARK(longVocabularyTakes)->Iterations(1)->Unit(benchmark::kSecond);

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
