#pragma once

#include "core/SpeechSampleRate.h"
#include "platform/Cancellation.h"
#include "platform/Log.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

// One transcript from a take of any length: the take is cut into overlapping chunks at quiet
// points, each chunk is transcribed on its own, chunks without speech and stock phrases made up
// from near-silence are dropped, and the texts are merged with the repeated overlap words
// removed. A pass that looks as if it lost speech is run again with finer chunks.
//
// Everything here blocks while the window operation runs; callers run it off the main thread.
namespace LongTakeTranscription {

struct ChunkSettings {
    double chunkSeconds = 0;
    double cutSearchFromSeconds = 0;
    double overlapSeconds = 0;
    int sampleRate = 0;
    double energyFrameSeconds = 0;
    double quietWindowSeconds = 0;

    static ChunkSettings standard(int sampleRate = kSpeechSampleRate);
    static ChunkSettings retry(int sampleRate = kSpeechSampleRate);
};

// Samples [start, end) of the take.
struct SampleRange {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype length() const { return end - start; }
    friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

struct Pass {
    QString text;
    // Chunk ranges cut, skipped ones included.
    int chunks = 0;
    // Transcribed chunks with at least 1 s of voiced speech that gave no word.
    int silentSpeechChunks = 0;
    QString label;
};

struct Result {
    QString text;
    int chunks = 0;
    bool retried = false;
};

// A chunk's samples to its text. Blocks; may throw, which ends the whole transcription.
using Window = std::function<QString(std::span<const float> chunk)>;

// cancel, when given, is looked at before every chunk; once set, CancellationError ends the call.
Result transcribe(std::span<const float> samples, int sampleRate, const Window& window,
                  const platform::CancelFlag* cancel = nullptr);
Pass runPass(const QString& label, const ChunkSettings& settings, std::span<const float> samples,
             const Window& window, const platform::CancelFlag* cancel = nullptr);

std::vector<SampleRange> chunkRanges(std::span<const float> samples, const ChunkSettings& settings);
// The middle of the quietest window of energy frames between searchStart and nominalEnd;
// nominalEnd when not one whole frame fits.
qsizetype quietCut(std::span<const float> samples, qsizetype searchStart, qsizetype nominalEnd,
                   const ChunkSettings& settings);

QString mergeChunkTexts(const QStringList& texts);
// Appends the chunk's words to merged, leaving out its first words where they repeat the end
// of merged; returns how many were left out.
int appendRemovingOverlap(const QStringList& chunkWords, QStringList& merged);
// Lower-cased, letters, marks and numbers only.
QString normalizedWord(const QString& word);
// Levenshtein distance over grapheme clusters.
int editDistance(const QString& a, const QString& b);

const platform::Logger& log();

}  // namespace LongTakeTranscription
