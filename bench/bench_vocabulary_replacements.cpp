// Replacement rules on whole transcripts: a thousand rules on a dictated page must stay well
// inside the pause between speaking and the pasted text, and grow with the text, not faster.

#include "speech/VocabularyStore.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <random>

namespace {

// Made-up product names, jargon and phrases: one, two or three words, some with punctuation.
QList<VocabularyReplacement> rulesOf(int count)
{
    static const QString consonants = QStringLiteral("bcdfghjklmnprstvwxz");
    static const QString vowels = QStringLiteral("aeiouy");
    std::mt19937 random(7);
    auto word = [&] {
        QString w;
        const int syllables = 2 + int(random() % 3);
        for (int i = 0; i < syllables; ++i) {
            w += consonants[random() % consonants.size()];
            w += vowels[random() % vowels.size()];
        }
        return w;
    };
    QList<VocabularyReplacement> rules;
    for (int i = 0; i < count; ++i) {
        QString from = word();
        if (i % 5 == 0) {
            from += QStringLiteral(" ") + word();
        }
        if (i % 17 == 0) {
            from += QStringLiteral(".js");
        }
        const QString to = (i % 10 == 0) ? QString() : from.toUpper();
        rules.append({QUuid::createUuid(), from, to});
    }
    return rules;
}

// Dictation-like text in which about one word in twenty is the find text of a rule.
QString transcriptOfWords(int words, const QList<VocabularyReplacement>& rules)
{
    static const QStringList common = {"so",   "the",    "meeting", "moved", "to",   "Thursday,", "and",
                                       "we",   "need",   "the",     "draft", "before", "noon.",   "Also",
                                       "ask",  "Priya",  "about",   "the",   "budget", "numbers."};
    QString text;
    text.reserve(words * 8);
    for (int i = 0; i < words; ++i) {
        text += (i % 20 == 7) ? rules[(i * 31) % rules.size()].from : common[i % common.size()];
        text += u' ';
    }
    return text;
}

void applyReplacements(benchmark::State& state)
{
    const QList<VocabularyReplacement> rules = rulesOf(1000);
    const QString text = transcriptOfWords(int(state.range(0)), rules);
    for (auto _ : state) {
        benchmark::DoNotOptimize(VocabularyStore::applyReplacements(text, rules));
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(applyReplacements)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);


BENCHMARK_MAIN();
