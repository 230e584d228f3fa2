// Custom words on the real recognizer: what building the prompt of a long vocabulary costs, cold
// and kept between takes, and what the words do to the text. The figures of the second are
// counters, not times: how many custom words come out right without a vocabulary, with the one
// word of the clip and with all nine words of the clips (a reading of Debian's recordings, and
// sentences with names the dictionary lacks spoken by flite); the word error rate over Debian's
// recordings with no vocabulary and with ten unrelated words, and how many of those recordings
// come out other than without a vocabulary; how many of all the clips do with a vocabulary of
// words that sound like common ones ("Their", "Bee"); and how many windows the check for prompt
// junk decoded again.

#include "platform/linux/PocketSphinxPipeline.h"
#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "platform/linux/PocketSphinxVocabulary.h"
#include "speech/WhisperTranscriber.h"

#include "CapturingLogSink.h"
#include "ProcessMemory.h"
#include "SpeechRecordings.h"
#include "TaskOutcome.h"
#include "VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const QString model = QStringLiteral("base.en");

struct Clip {
    QString name;
    std::vector<float> samples;
    QString reference;
    // The custom word the clip says.
    QString word;
};

// The transcriber after a real "download" and load.
struct Road {
    QTemporaryDir folder;
    VirtualClock clock;
    platform::linux_::PocketSphinxSpeechPackage package;
    WhisperTranscriber transcriber{package, clock, folder.filePath(QStringLiteral("huggingface"))};

    Road()
    {
        auto loaded = observe(transcriber.load(model));
        clock.runUntil([&] { return loaded->done; }, 600.0);
        if (!loaded->succeeded()) {
            std::fprintf(stderr, "model load failed: %s\n", qPrintable(loaded->errorText()));
            std::abort();
        }
    }

    QString transcribe(std::vector<float> samples, const QStringList& vocabulary)
    {
        auto outcome = observe(transcriber.transcribe(std::move(samples), model, vocabulary));
        clock.runUntil([&] { return outcome->done; }, 3600.0);
        return outcome->succeeded() ? *outcome->value : QString();
    }

    QString dictionaryPath() const
    {
        return *WhisperTranscriber::findLocalModelFolder(transcriber.modelsBaseFolder(), model) +
               QStringLiteral("/TextDecoder.mlmodelc/cmudict-en-us.dict");
    }
};

Road& road()
{
    static Road shared;
    return shared;
}

// Debian's recordings with their transcriptions: goforward and the LibriVox readings, and the
// five card names.
std::vector<Clip> debianClips()
{
    std::vector<Clip> clips;
    for (const SpeechRecording& recording : speechRecordings()) {
        clips.push_back({recording.name, loadRecordingSamples(recording), recording.reference, {}});
    }
    const QString cards = speechRecordingsFolder() + QStringLiteral("/cards/");
    QFile list(cards + QStringLiteral("cards.transcription"));
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\(([^)]+)\\)\\s*$"));
        QTextStream in(&list);
        while (!in.atEnd()) {
            const QRegularExpressionMatch match = line.match(in.readLine().trimmed());
            if (match.hasMatch()) {
                const SpeechRecording recording{match.captured(2), cards + match.captured(2) + QStringLiteral(".wav"),
                                                normalizedWords(match.captured(1)).join(u' ')};
                clips.push_back({recording.name, loadRecordingSamples(recording), recording.reference, {}});
            }
        }
    }
    return clips;
}

// Sentences with a name the recognizer's dictionary lacks, spoken by flite's US-English voice.
std::vector<Clip> spokenNames(const QString& folder)
{
    struct Sentence {
        const char* text;
        const char* word;
    };
    const Sentence sentences[] = {
        {"Please deploy the new service on Kubernetes before lunch.", "Kubernetes"},
        {"Sorbelin types what you say into any window.", "Sorbelin"},
        {"The meeting with Okonkwo starts at nine tomorrow.", "Okonkwo"},
        {"Grafana shows the server load for the last hour.", "Grafana"},
        {"Our team moved the database to Postgres last week.", "Postgres"},
        {"We describe the whole network in Terraform now.", "Terraform"},
        {"The servers are set up with Ansible every night.", "Ansible"},
        {"Marshal Zhukov led the army across the river.", "Zhukov"},
    };
    std::vector<Clip> clips;
    for (const Sentence& sentence : sentences) {
        const QString text = QString::fromUtf8(sentence.text);
        if (std::optional<std::vector<float>> samples = spokenByFlite(text, folder)) {
            clips.push_back({QString::fromUtf8(sentence.word), std::move(*samples), normalizedWords(text).join(u' '),
                             QString::fromUtf8(sentence.word)});
        }
    }
    return clips;
}

// A vocabulary of two hundred words: names the dictionary has, and invented product names it
// lacks.
QStringList longVocabulary(int round)
{
    QStringList words;
    const char* syllables[] = {"zor", "bel", "kin", "tra", "vex", "mun", "dal", "qui", "ros", "fen"};
    for (int i = 0; i < 100; ++i) {
        words << QStringLiteral("%1%2%3%4")
                     .arg(QString::fromUtf8(syllables[i % 10]), QString::fromUtf8(syllables[(i / 10) % 10]),
                          QString::fromUtf8(syllables[(i + round) % 10]))
                     .arg(round);
    }
    const char* names[] = {"Dashwood", "Boston", "Jenkins", "Nakamura", "Siobhan", "Reykjavik", "Wojciech",
                           "Linux", "Python", "Ubuntu"};
    for (int i = 0; i < 100; ++i) {
        words << QString::fromUtf8(names[i % 10]) + (i < 10 ? QString() : QString::number(i));
    }
    return words;
}

void promptForTwoHundredWordsCold(benchmark::State& state)
{
    const QString dictionary = road().dictionaryPath();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto vocabulary = std::make_unique<platform::linux_::PocketSphinxVocabulary>(dictionary);
        const QStringList words = longVocabulary(++round);
        state.ResumeTiming();
        benchmark::DoNotOptimize(WhisperTranscriber::promptTokens(*vocabulary, words));
        state.PauseTiming();
        vocabulary.reset();
        state.ResumeTiming();
    }
}

void promptForTwoHundredWordsKept(benchmark::State& state)
{
    platform::linux_::PocketSphinxVocabulary vocabulary(road().dictionaryPath());
    const QStringList words = longVocabulary(1);
    WhisperTranscriber::promptTokens(vocabulary, words);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WhisperTranscriber::promptTokens(vocabulary, words));
    }
}

// spelled: written as the custom word is, letter case included; else only heard.
int wordsRight(const std::vector<Clip>& clips, const std::vector<QString>& texts, bool spelled)
{
    int right = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (normalizedWords(texts[i]).contains(clips[i].word.toLower()) &&
            (!spelled || texts[i].contains(clips[i].word))) {
            ++right;
        }
    }
    return right;
}

struct Errors {
    int edits = 0;
    int words = 0;
};

Errors errorsOver(const std::vector<Clip>& clips, const QStringList& vocabulary, std::vector<QString>& texts)
{
    Errors errors;
    for (const Clip& clip : clips) {
        const QStringList reference = normalizedWords(clip.reference);
        const QString text = road().transcribe(clip.samples, vocabulary);
        texts.push_back(text);
        errors.edits += wordEdits(reference, normalizedWords(text));
        errors.words += int(reference.size());
        std::fprintf(stderr, "  %s [%s]: %s\n", qPrintable(clip.name), qPrintable(vocabulary.join(u',').left(40)),
                     qPrintable(text));
    }
    return errors;
}

void customWordsInTheText(benchmark::State& state)
{
    Road& r = road();
    QTemporaryDir spoken;
    std::vector<Clip> names = spokenNames(spoken.path());
    std::vector<Clip> debian = debianClips();
    Clip dashwood;
    for (const Clip& clip : debian) {
        if (clip.name == QStringLiteral("sense_and_sensibility_01_austen_64kb-0870")) {
            dashwood = clip;
            dashwood.word = QStringLiteral("Dashwood");
        }
    }
    std::vector<Clip> withWords = names;
    withWords.insert(withWords.begin(), dashwood);
    const QStringList tenUnrelated{QStringLiteral("Kubernetes"), QStringLiteral("Grafana"),  QStringLiteral("Sorbelin"),
                                   QStringLiteral("Terraform"),  QStringLiteral("Ansible"),  QStringLiteral("Zhukov"),
                                   QStringLiteral("Okonkwo"),    QStringLiteral("Postgres"), QStringLiteral("Nginx"),
                                   QStringLiteral("TensorFlow")};
    QStringList allWords;
    for (const Clip& clip : withWords) {
        allWords << clip.word;
    }
    // Each sounds like a word of the recordings: there, be, to, for, week, night, whole, made.
    const QStringList soundAlikes{QStringLiteral("Their"), QStringLiteral("Bee"),    QStringLiteral("Two"),
                                  QStringLiteral("Fore"),  QStringLiteral("Weak"),   QStringLiteral("Knight"),
                                  QStringLiteral("Hole"),  QStringLiteral("Maid")};
    for (auto _ : state) {
        ScopedLogCapture log;
        std::vector<QString> plain;
        std::vector<QString> prompted;
        std::vector<QString> promptedWithAll;
        double plainSeconds = 0.0;
        double firstSeconds = 0.0;
        double againSeconds = 0.0;
        const auto timed = [&](double& total, const Clip& clip, const QStringList& vocabulary) {
            const auto start = std::chrono::steady_clock::now();
            QString text = r.transcribe(clip.samples, vocabulary);
            total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return text;
        };
        for (const Clip& clip : withWords) {
            plain.push_back(timed(plainSeconds, clip, {}));
            // The first take of a vocabulary builds its search in the decoder; the next reuses it.
            prompted.push_back(timed(firstSeconds, clip, {clip.word}));
            timed(againSeconds, clip, {clip.word});
            promptedWithAll.push_back(r.transcribe(clip.samples, allWords));
            std::fprintf(stderr, "%s\n  without:   %s\n  with:      %s\n  with all:  %s\n", qPrintable(clip.word),
                         qPrintable(plain.back()), qPrintable(prompted.back()), qPrintable(promptedWithAll.back()));
        }
        state.counters["words"] = double(withWords.size());
        state.counters["heard_without"] = wordsRight(withWords, plain, false);
        state.counters["heard_with"] = wordsRight(withWords, prompted, false);
        state.counters["spelled_without"] = wordsRight(withWords, plain, true);
        state.counters["spelled_with"] = wordsRight(withWords, prompted, true);
        state.counters["heard_with_all"] = wordsRight(withWords, promptedWithAll, false);
        state.counters["spelled_with_all"] = wordsRight(withWords, promptedWithAll, true);
        state.counters["s_plain_take"] = plainSeconds / double(withWords.size());
        state.counters["s_first_take_of_words"] = firstSeconds / double(withWords.size());
        state.counters["s_next_take_of_words"] = againSeconds / double(withWords.size());
        std::vector<QString> unsteered;
        std::vector<QString> steered;
        const Errors none = errorsOver(debian, {}, unsteered);
        const Errors ten = errorsOver(debian, tenUnrelated, steered);
        int changed = 0;
        for (std::size_t i = 0; i < unsteered.size(); ++i) {
            changed += steered[i] != unsteered[i] ? 1 : 0;
        }
        state.counters["clips_changed_by_ten_words"] = changed;
        std::vector<QString> alike;
        errorsOver(debian, soundAlikes, alike);
        for (const Clip& clip : names) {
            alike.push_back(r.transcribe(clip.samples, soundAlikes));
        }
        changed = 0;
        for (std::size_t i = 0; i < debian.size(); ++i) {
            changed += alike[i] != unsteered[i] ? 1 : 0;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            // plain[0] is the reading with "Dashwood"
            changed += alike[debian.size() + i] != plain[i + 1] ? 1 : 0;
            std::fprintf(stderr, "  %s [sound-alikes]: %s\n", qPrintable(names[i].name), qPrintable(alike[debian.size() + i]));
        }
        state.counters["clips"] = double(debian.size());
        state.counters["sound_alike_clips"] = double(debian.size() + names.size());
        state.counters["clips_changed_by_sound_alikes"] = changed;
        state.counters["windows_decoded_again"] = double(
            log->lines().filter(QStringLiteral("looked like prompt junk")).size());
        state.counters["edits_no_vocabulary"] = none.edits;
        state.counters["edits_ten_words"] = ten.edits;
        state.counters["wer_no_vocabulary"] = double(none.edits) / none.words;
        state.counters["wer_ten_words"] = double(ten.edits) / ten.words;
    }
}

// What a decoder holds once it has served a vocabulary: its second search, kept for the next
// take with the same words. One decoder, so that the growth is that decoder's.
void memoryOfAVocabularySearch(benchmark::State& state)
{
    const QString folder = QFileInfo(road().dictionaryPath()).absolutePath() + QStringLiteral("/..");
    const std::vector<float> samples = loadRecordingSamples(speechRecordings().front());
    double plain = 0.0;
    double steered = 0.0;
    for (auto _ : state) {
        platform::linux_::PocketSphinxPipeline pipeline(QDir(folder).canonicalPath(), 1);
        benchmark::DoNotOptimize(pipeline.transcribe(samples, {}));
        plain = residentMebibytes();
        platform::DecodingOptions options;
        options.promptTokens = pipeline.tokenizer()->encode(QStringLiteral(" Kubernetes, Grafana, Dashwood"));
        benchmark::DoNotOptimize(pipeline.transcribe(samples, options));
        steered = residentMebibytes();
    }
    state.counters["rss_plain_MiB"] = plain;
    state.counters["growth_MiB"] = steered - plain;
}

}  // namespace

BENCHMARK(memoryOfAVocabularySearch)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(promptForTwoHundredWordsCold)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(promptForTwoHundredWordsKept)->Unit(benchmark::kMillisecond);
BENCHMARK(customWordsInTheText)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
