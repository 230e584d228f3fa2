// Replacement rules on whole transcripts: a thousand rules on a dictated page must stay well
// inside the pause between speaking and the pasted text, and grow with the text, not faster.
// The controller passes its one rule list for every take, each take with a new transcript:
// "applyReplacements" does the same (the transcripts differ from call to call), and
// "applyReplacementsFirstCall" times a call right after the list changed.
// "largeVocabulary" runs ten thousand rules, half of them phrases that begin with everyday
// words, on transcripts of 200 to 6,400 words (a dictated page is about 1,600): the pass runs on a table of the rules' words, so it must stay well under
// a frame and grow with the transcript, not with the rules. "largeVocabularyByExpression" is
// the same pass through the engine's combined expression, the way it was run before.

#include "DocumentFixtures.h"

#include "speech/ReplacementExpression.h"
#include "speech/VocabularyStore.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <array>

namespace {

const QStringList kCommonWords = {"so",    "the",    "meeting", "moved",  "to",     "Thursday,", "and",
                                  "we",    "need",   "the",     "draft",  "before", "noon.",     "Also",
                                  "ask",   "Priya",  "about",   "the",    "budget", "numbers."};

// Dictation-like text in which about one word in twenty is the find text of a rule; each
// variant names other rules.
QString transcriptOfWords(int words, const QList<VocabularyReplacement>& rules, int variant = 0)
{
    QString text;
    text.reserve(words * 8);
    for (int i = 0; i < words; ++i) {
        text += (i % 20 == 7) ? rules[(i * 31 + variant * 7919) % rules.size()].from
                              : kCommonWords[i % kCommonWords.size()];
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
    const int rules = state.range(1) > 0 ? int(state.range(1)) : 1000;
    const std::array<QList<VocabularyReplacement>, 2> lists = {replacementRulesOf(rules, 7),
                                                               replacementRulesOf(rules, 11)};
    const std::array<QStringList, 2> texts = {transcriptsOfWords(int(state.range(0)), lists[0]),
                                              transcriptsOfWords(int(state.range(0)), lists[1])};
    qsizetype take = 0;
    for (auto _ : state) {
        const size_t list = size_t(take % 2);
        benchmark::DoNotOptimize(VocabularyStore::applyReplacements(texts[list][take / 2 % kTranscripts], lists[list]));
        ++take;
    }
}

// A large vocabulary as a user builds it: half of its rules are phrases that begin with an
// everyday word, so that nearly every word of a transcript begins some rule.
QList<VocabularyReplacement> phraseRulesOf(int count)
{
    QList<VocabularyReplacement> rules = replacementRulesOf(count);
    for (qsizetype i = 0; i < rules.size(); i += 2) {
        rules[i].from = QString(kCommonWords[i / 2 % kCommonWords.size()]).remove(u',').remove(u'.') + u' ' +
                        rules[i].from;
    }
    return rules;
}

// range(0) rules, range(1) words.
void largeVocabulary(benchmark::State& state)
{
    const QList<VocabularyReplacement> rules = phraseRulesOf(int(state.range(0)));
    const QStringList texts = transcriptsOfWords(int(state.range(1)), rules);
    // The list is prepared once after an edit; "applyReplacementsFirstCall" times that.
    benchmark::DoNotOptimize(VocabularyStore::applyReplacements(texts[0], rules));
    qsizetype take = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VocabularyStore::applyReplacements(texts[take++ % kTranscripts], rules));
    }
    state.SetComplexityN(state.range(1));
}

void largeVocabularyByExpression(benchmark::State& state)
{
    const QList<VocabularyReplacement> rules = phraseRulesOf(int(state.range(0)));
    const QStringList texts = transcriptsOfWords(int(state.range(1)), rules);
    qsizetype take = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            applyReplacementsWith(texts[take++ % kTranscripts], rules, ReplacementExpressionForm::dispatched));
    }
}

}  // namespace

BENCHMARK(largeVocabulary)
    ->ArgNames({"rules", "words"})
    ->Args({1000, 1600})
    ->Args({10000, 200})
    ->Args({10000, 1600})
    ->Args({10000, 6400})
    ->Args({100000, 1600})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(largeVocabulary)
    ->Name("largeVocabularyGrowth")
    ->ArgNames({"rules", "words"})
    ->Args({10000, 400})
    ->Args({10000, 1600})
    ->Args({10000, 6400})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// A call of the expression form on a page against ten thousand rules takes seconds.
BENCHMARK(largeVocabularyByExpression)
    ->ArgNames({"rules", "words"})
    ->Args({1000, 1600})
    ->Args({10000, 200})
    ->Args({10000, 1600})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(applyReplacements)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(applyReplacementsFirstCall)
    ->ArgNames({"words", "rules"})
    ->Args({1000, 1000})
    ->Args({10000, 1000})
    ->Args({1600, 10000})
    ->Args({1600, 100000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
