#pragma once

#include "core/SpeechSampleRate.h"
#include "platform/Cancellation.h"
#include "platform/Log.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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

// A window's text, with what it has to log written only when the pass reaches its chunk, so
// that the log reads as if the chunks had been transcribed one after another.
struct WindowText {
    QString text;
    std::function<void()> log;
};
// A window that gives up, with CancellationError, soon after abandon is set.
using CancellableWindow =
    std::function<WindowText(std::span<const float> chunk, const platform::CancelFlag& abandon)>;

// Where one pass gets the window texts of its chunks: transcribed on the spot, side by side,
// or while the take was still being recorded.
class ChunkDecoder {
public:
    virtual ~ChunkDecoder() = default;
    // Before the first text(): the ranges the pass transcribes, in order (chunks without speech
    // energy are left out).
    virtual void prepare(std::span<const float> samples, const std::vector<SampleRange>& ranges) = 0;
    // The window's text of prepared range index, asked for each index in turn. Blocks; throws
    // what the window throws.
    virtual QString text(std::size_t index) = 0;
};
// The chunk decoder of a pass ("standard" or "retry").
using ChunkDecoders = std::function<std::unique_ptr<ChunkDecoder>(const QString& label, const ChunkSettings&)>;

// Transcribes the chunks one after another, each when the pass asks for it.
std::unique_ptr<ChunkDecoder> chunksInTurn(Window window);
// Transcribes the chunks side by side on up to `threads` threads of its own, all from the
// start. Dropping it abandons the chunks nobody asked for yet.
std::unique_ptr<ChunkDecoder> chunksSideBySide(CancellableWindow window, int threads);

// cancel, when given, is looked at before every chunk; once set, CancellationError ends the call.
Result transcribe(std::span<const float> samples, int sampleRate, const Window& window,
                  const platform::CancelFlag* cancel = nullptr);
Result transcribe(std::span<const float> samples, int sampleRate, const ChunkDecoders& decoders,
                  const platform::CancelFlag* cancel = nullptr);
Pass runPass(const QString& label, const ChunkSettings& settings, std::span<const float> samples,
             const Window& window, const platform::CancelFlag* cancel = nullptr);
Pass runPass(const QString& label, const ChunkSettings& settings, std::span<const float> samples,
             ChunkDecoder& decoder, const platform::CancelFlag* cancel = nullptr);

std::vector<SampleRange> chunkRanges(std::span<const float> samples, const ChunkSettings& settings);

// The ranges of a take still being recorded, of which `known` is the beginning so far.
struct SettledRanges {
    // The first ranges of chunkRanges for every take that begins with `known`.
    std::vector<SampleRange> ranges;
    // Where the range after them begins, when the take turns out to have one.
    qsizetype nextStart = 0;
};
// from: where to begin the walk, 0 or the start of a range settled before.
SettledRanges settledRanges(std::span<const float> known, const ChunkSettings& settings, qsizetype from = 0);
// The earliest end that a range beginning at start can get from the samples after it; a range
// that the take's end cuts short ends at the take's end.
qsizetype earliestRangeEnd(qsizetype start, const ChunkSettings& settings);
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
