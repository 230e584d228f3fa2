// Clean-up of whole transcripts: the cost must grow no faster than the text.

#include "speech/WhisperTranscriber.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

// Dictation-like text with the odd marker, noise tag and stray whitespace a model writes.
QString transcriptOfWords(int words)
{
    static const QStringList vocabulary = {
        "so",   "the",     "meeting", "moved", "to",  "Thursday,", "and", "we",    "need",   "the",
        "draft", "before", "noon.",   "Also", "ask", "Priya",     "about", "the", "budget", "numbers."};
    QString text;
    text.reserve(words * 8);
    for (int i = 0; i < words; ++i) {
        if (i % 97 == 0) {
            text += QStringLiteral("<|0.00|> ");
        }
        if (i % 211 == 0) {
            text += QStringLiteral("[BLANK_AUDIO]  ");
        }
        text += vocabulary[i % vocabulary.size()];
        text += (i % 13 == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return text + QStringLiteral("<|endoftext|>");
}

void cleanTranscript(benchmark::State& state)
{
    const QString text = transcriptOfWords(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(WhisperTranscriber::cleanTranscript(text));
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(cleanTranscript)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
