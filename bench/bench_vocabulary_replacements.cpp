// Replacement rules on whole transcripts: a thousand rules on a dictated page must stay well
// inside the pause between speaking and the pasted text, and grow with the text, not faster.
// The controller passes its one rule list for every take, each take with a new transcript:
// "applyReplacements" does the same (the transcripts differ from call to call), and
// "applyReplacementsFirstCall" times a call right after the list changed.

#include "DocumentFixtures.h"

#include "speech/VocabularyStore.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <array>

namespace {

// Dictation-like text in which about one word in twenty is the find text of a rule; each
// variant names other rules.
QString transcriptOfWords(int words, const QList<VocabularyReplacement>& rules, int variant = 0)
{
    static const QStringList common = {"so",   "the",    "meeting", "moved", "to",   "Thursday,", "and",
                                       "we",   "need",   "the",     "draft", "before", "noon.",   "Also",
                                       "ask",  "Priya",  "about",   "the",   "budget", "numbers."};
    QString text;
    text.reserve(words * 8);
    for (int i = 0; i < words; ++i) {
        text += (i % 20 == 7) ? rules[(i * 31 + variant * 7919) % rules.size()].from : common[i % common.size()];
        text += u' ';
    }
    return text;
}

constexpr int kTranscripts = 8;

QStringList transcriptsOfWords(int words, const QList<VocabularyReplacement>& rules)
{
    QStringList texts;
    for (int variant = 0; variant < kTranscripts; ++variant) {
        texts.append(transcriptOfWords(words, rules, variant));
    }
    return texts;
}

void applyReplacements(benchmark::State& state)
{
    const QList<VocabularyReplacement> rules = replacementRulesOf(1000);
    const QStringList texts = transcriptsOfWords(int(state.range(0)), rules);
    qsizetype take = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VocabularyStore::applyReplacements(texts[take++ % kTranscripts], rules));
    }
    state.SetComplexityN(state.range(0));
}

// Two lists of the same size taken in turn: every call sees a list other than the last one.
void applyReplacementsFirstCall(benchmark::State& state)
{
    const std::array<QList<VocabularyReplacement>, 2> lists = {replacementRulesOf(1000, 7), replacementRulesOf(1000, 11)};
    const std::array<QStringList, 2> texts = {transcriptsOfWords(int(state.range(0)), lists[0]),
                                              transcriptsOfWords(int(state.range(0)), lists[1])};
    qsizetype take = 0;
    for (auto _ : state) {
        const size_t list = size_t(take % 2);
        benchmark::DoNotOptimize(VocabularyStore::applyReplacements(texts[list][take / 2 % kTranscripts], lists[list]));
        ++take;
    }
}

}  // namespace

BENCHMARK(applyReplacements)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(applyReplacementsFirstCall)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
