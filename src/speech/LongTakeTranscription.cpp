/*
 * Turns a long take into text by cutting it into overlapping chunks at quiet places, decoding
 * those that hold speech and joining the texts without the words repeated in the overlaps.
 * transcribe() runs a standard pass and, when the result has too few words for the speech
 * measured, a second pass with shorter chunks, keeping the wordier one. runPass() first works out
 * the ranges and gates them by energy, then hands the decoder the surviving ranges and asks for
 * their texts in that order. settledRanges() and earliestRangeEnd() repeat the cutting rules for a
 * take still growing, so they must change together with chunkRanges() and quietCut().
 */
#include "speech/LongTakeTranscription.h"

#include "core/SpeechChecks.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace LongTakeTranscription {

namespace {

// Chunks with less voiced time than this are not decoded at all.
constexpr double minimumChunkSpeechSeconds = 0.2;
// A chunk with at least this much voiced time and no words counts as silent, and one such chunk is
// enough to cause the retry.
constexpr double silentChunkSpeechSeconds = 1.0;
constexpr double retrySpeechSeconds = 15.0;
constexpr double acceptedWordsPerSecond = 0.5;
constexpr int longestOverlapWords = 8;

qsizetype samplesIn(double seconds, int sampleRate)
{
    return qsizetype(seconds * double(sampleRate));
}

double secondsOf(qsizetype samples, int sampleRate)
{
    return double(samples) / double(sampleRate);
}

// At least one sample, because quietCut() and earliestRangeEnd() divide by it.
qsizetype frameLength(const ChunkSettings& settings)
{
    return std::max<qsizetype>(1, samplesIn(settings.energyFrameSeconds, settings.sampleRate));
}

qsizetype quietWindowFrames(const ChunkSettings& settings)
{
    // Rounded, not truncated: 0.3 / 0.05 comes out just below 6 in doubles, and truncation would
    // give a window of 5 frames.
    return std::max<qsizetype>(1, std::lround(settings.quietWindowSeconds / settings.energyFrameSeconds));
}

// Splits text into user-perceived characters, so that a letter with a combining accent counts as
// one in the length limits and the edit distance. ICU's boundaries are UTF-16 offsets, as are
// QString's, so they can be passed to mid() as they are.
QStringList graphemes(const QString& text)
{
    QStringList clusters;
    const icu::UnicodeString unicode(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator each UTF-16 unit stands alone; lengths may come out larger, but the
    // comparison still works.
    if (U_FAILURE(status)) {
        for (const QChar c : text) {
            clusters << QString(c);
        }
        return clusters;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        clusters << text.mid(start, end - start);
    }
    return clusters;
}

// Combining marks count too, otherwise normalizedWord() would strip the accents from decomposed
// text.
bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Whether the last k merged words and the first k chunk words are the same words.
bool overlapMatches(const QStringList& merged, const QStringList& chunkWords, int k)
{
    for (int i = 0; i < k; ++i) {
        // With 10 merged words and k = 3, merged words 7, 8 and 9 are compared with chunk words 0,
        // 1 and 2.
        const QString tail = normalizedWord(merged[merged.size() - k + i]);
        const QString head = normalizedWord(chunkWords[i]);
        // A word of punctuation alone normalizes to nothing and cannot prove an overlap.
        if (tail.isEmpty() || head.isEmpty()) {
            return false;
        }
        // One short word is too weak as evidence: "and" followed by "and" may really have been
        // said twice, so both stay.
        if (k == 1 && graphemes(tail).size() < 4) {
            return false;
        }
        if (tail == head) {
            continue;
        }
        // The same audio can be heard slightly differently in two chunks, so longer words may
        // differ by one edit: "colour" matches "color", while "form" and "farm" do not match.
        const bool bothLong = graphemes(tail).size() >= 5 && graphemes(head).size() >= 5;
        if (!bothLong || editDistance(tail, head) > 1) {
            return false;
        }
    }
    return true;
}

bool keepsStockPhrase(std::span<const float> chunk, const ChunkSettings& settings)
{
    // The leading :: is needed: the unqualified name would find this function, which hides the
    // global one.
    return ::keepsStockPhrase(rootMeanSquare(chunk), secondsOf(qsizetype(chunk.size()), settings.sampleRate));
}

}  // namespace

ChunkSettings ChunkSettings::standard(int sampleRate)
{
    return ChunkSettings{27.0, 18.0, 1.0, sampleRate, 0.05, 0.3};
}

ChunkSettings ChunkSettings::retry(int sampleRate)
{
    return ChunkSettings{14.0, 8.0, 1.0, sampleRate, 0.05, 0.3};
}

const platform::Logger& log()
{
    static const platform::Logger logger("take");
    return logger;
}

Result transcribe(std::span<const float> samples, int sampleRate, const Window& window,
                  const platform::CancelFlag* cancel)
{
    // The window is captured by reference, which holds because the decoders are used only during
    // this call.
    const ChunkDecoders inTurn = [&window](const QString&, const ChunkSettings&) { return chunksInTurn(window); };
    return transcribe(samples, sampleRate, inTurn, cancel);
}

Result transcribe(std::span<const float> samples, int sampleRate, const ChunkDecoders& decoders,
                  const platform::CancelFlag* cancel)
{
    const double speech = voicedDuration(samples, sampleRate).seconds;
    const ChunkSettings standardSettings = ChunkSettings::standard(sampleRate);
    const QString standardLabel = QStringLiteral("standard");
    // The decoder is a temporary that ends with this statement, so a side-by-side decoder has
    // joined its workers before a retry begins.
    const Pass standard = runPass(standardLabel, standardSettings, samples,
                                  *decoders(standardLabel, standardSettings), cancel);
    const int words = wordCount(standard.text);
    // Below 15 s of speech the word rate is not judged, which also keeps a zero out of the
    // division. At 30 s, 12 words give 0.4 per second and lead to a retry, while 15 words are just
    // enough.
    const bool enoughWords = speech < retrySpeechSeconds || double(words) / speech >= acceptedWordsPerSecond;
    if (standard.silentSpeechChunks == 0 && enoughWords) {
        log().notice("take transcribed chunks=%ld words=%ld speech=%.1fs retried=false", standard.chunks, words,
                     speech);
        return Result{standard.text, standard.chunks, false};
    }

    log().error("transcript looks short: words=%ld speech=%.1fs emptyChunks=%ld; retrying in finer chunks", words,
                speech, standard.silentSpeechChunks);
    const ChunkSettings retrySettings = ChunkSettings::retry(sampleRate);
    const QString retryLabel = QStringLiteral("retry");
    const Pass retry = runPass(retryLabel, retrySettings, samples, *decoders(retryLabel, retrySettings), cancel);
    const int retryWords = wordCount(retry.text);
    // The retry must have strictly more words to win; on a tie the standard text stays. The result
    // is marked as retried either way.
    const Pass& used = retryWords > words ? retry : standard;
    log().notice("retry words=%ld first=%ld using=%{public}s", retryWords, words, used.label);
    return Result{used.text, used.chunks, true};
}

Pass runPass(const QString& label, const ChunkSettings& settings, std::span<const float> samples,
             const Window& window, const platform::CancelFlag* cancel)
{
    const std::unique_ptr<ChunkDecoder> inTurn = chunksInTurn(window);
    return runPass(label, settings, samples, *inTurn, cancel);
}

// Every range is gated before any text is asked for. Cancelling or a decoder error leaves by
// exception, so no partial pass is returned.
Pass runPass(const QString& label, const ChunkSettings& settings, std::span<const float> samples,
             ChunkDecoder& decoder, const platform::CancelFlag* cancel)
{
    const std::vector<SampleRange> ranges = chunkRanges(samples, settings);
    const int total = int(ranges.size());
    const int rate = settings.sampleRate;

    // The energy gate first, so that the decoder knows every chunk it will be asked for.
    std::vector<double> speech(ranges.size(), 0.0);
    std::vector<bool> transcribed(ranges.size(), false);
    std::vector<SampleRange> asked;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const auto chunk = samples.subspan(size_t(ranges[i].start), size_t(ranges[i].length()));
        speech[i] = voicedDuration(chunk, rate).seconds;
        // Both tests must pass; a chunk that fails is left out of the ranges given to the decoder
        // and is logged as skipped below.
        transcribed[i] = hasSignal(chunk) && speech[i] >= minimumChunkSpeechSeconds;
        if (transcribed[i]) {
            asked.push_back(ranges[i]);
        }
    }
    decoder.prepare(samples, asked);

    QStringList texts;
    int silent = 0;
    // Counts only the ranges handed to the decoder, not all chunks: if the second of four is
    // skipped, the third asks for index 1.
    size_t next = 0;
    for (int n = 1; n <= total; ++n) {
        if (cancel) {
            cancel->throwIfCancelled();
        }
        const size_t i = size_t(n - 1);
        const SampleRange& range = ranges[i];
        const double start = secondsOf(range.start, rate);
        const double length = secondsOf(range.length(), rate);
        if (!transcribed[i]) {
            log().notice("%{public}s chunk %ld/%ld start=%.1fs len=%.1fs skipped: no speech energy", label, n, total,
                         start, length);
            continue;
        }
        const auto chunk = samples.subspan(size_t(range.start), size_t(range.length()));
        QString text = decoder.text(next++).trimmed();
        // A dropped stock phrase leaves zero words, so the chunk can still count as silent below
        // and cause a retry.
        if (!text.isEmpty() && isHallucination(text) && !keepsStockPhrase(chunk, settings)) {
            log().notice("%{public}s chunk %ld/%ld dropped stock phrase", label, n, total);
            text.clear();
        }
        const int words = wordCount(text);
        if (words == 0 && speech[i] >= silentChunkSpeechSeconds) {
            ++silent;
        }
        log().notice("%{public}s chunk %ld/%ld start=%.1fs len=%.1fs speech=%.1fs words=%ld", label, n, total, start,
                     length, speech[i], words);
        if (!text.isEmpty()) {
            texts << text;
        }
    }
    return Pass{mergeChunkTexts(texts), total, silent, label};
}

// Example with 27 s chunks, a search from 18 s and 1 s of overlap, for a 60 s take: a cut at 20 s
// gives 0 to 20.5 and the next start 19.5. The search then covers 37.5 to 46.5; a cut at 40 gives
// 19.5 to 40.5, and the remaining 39.5 to 60 fits into one last chunk.
std::vector<SampleRange> chunkRanges(std::span<const float> samples, const ChunkSettings& settings)
{
    const qsizetype count = qsizetype(samples.size());
    const qsizetype chunk = samplesIn(settings.chunkSeconds, settings.sampleRate);
    const qsizetype searchFrom = samplesIn(settings.cutSearchFromSeconds, settings.sampleRate);
    const qsizetype overlap = samplesIn(settings.overlapSeconds, settings.sampleRate);
    if (count == 0) {
        return {};
    }
    if (count <= chunk) {
        return {SampleRange{0, count}};
    }
    std::vector<SampleRange> ranges;
    qsizetype start = 0;
    while (start < count) {
        if (chunk >= count - start) {
            ranges.push_back({start, count});
            break;
        }
        const qsizetype cut = quietCut(samples, start + searchFrom, start + chunk, settings);
        ranges.push_back({start, std::min(cut + overlap / 2, count)});
        // Half the overlap lies on each side of the cut. Moving by at least one sample guarantees
        // that the loop ends even when the overlap reaches back to the old start.
        start = std::max(start + 1, cut - overlap / 2);
        if (overlap >= count - start) {
            break;  // the rest lies inside the range just added
        }
    }
    return ranges;
}

// The walk resumes at from, which must be 0 or the nextStart of an earlier call with the same
// settings; any other value gives ranges that chunkRanges() would not produce.
SettledRanges settledRanges(std::span<const float> known, const ChunkSettings& settings, qsizetype from)
{
    // chunkRanges' walk, keeping only what later samples cannot change: a range is cut only once
    // the take is known to run past its nominal end, and its end is known once the samples
    // reach the cut plus half the overlap. The quiet search reads nothing past the nominal end.
    const qsizetype count = qsizetype(known.size());
    const qsizetype chunk = samplesIn(settings.chunkSeconds, settings.sampleRate);
    const qsizetype searchFrom = samplesIn(settings.cutSearchFromSeconds, settings.sampleRate);
    const qsizetype overlap = samplesIn(settings.overlapSeconds, settings.sampleRate);
    SettledRanges settled;
    qsizetype start = from;
    // Strictly greater, to match chunkRanges(): a remainder of exactly one chunk length is its
    // last range and is not cut.
    while (count > start + chunk) {
        const qsizetype cut = quietCut(known, start + searchFrom, start + chunk, settings);
        if (count < cut + overlap / 2) {
            break;
        }
        // No clamp to the sample count is needed here, since the check above has shown that the
        // end is already known.
        settled.ranges.push_back({start, cut + overlap / 2});
        start = std::max(start + 1, cut - overlap / 2);
    }
    settled.nextStart = start;
    return settled;
}

// Gives the earliest end a cut can produce, so a live stream may be fed up to here before the cut
// is known. With a 27 s chunk, a search from 18 s, a 0.3 s quiet window and 1 s of overlap, a
// chunk starting at 0 ends no sooner than 18 + 0.15 + 0.5 = 18.65 s.
qsizetype earliestRangeEnd(qsizetype start, const ChunkSettings& settings)
{
    // quietCut's first window, which every later one ends after.
    const qsizetype chunk = samplesIn(settings.chunkSeconds, settings.sampleRate);
    const qsizetype searchFrom = samplesIn(settings.cutSearchFromSeconds, settings.sampleRate);
    const qsizetype overlap = samplesIn(settings.overlapSeconds, settings.sampleRate);
    const qsizetype frame = frameLength(settings);
    // The frame count, the window and the halving must follow quietCut() exactly; a result that is
    // too late would let the stream take in samples beyond its range.
    const qsizetype frames = chunk > searchFrom ? (chunk - searchFrom) / frame : 0;
    const qsizetype cut =
        frames < 1 ? start + chunk : start + searchFrom + (std::min(frames, quietWindowFrames(settings)) * frame) / 2;
    return cut + overlap / 2;
}

// Returns the middle of the quietest window between the two positions. The samples must reach
// nominalEnd, as frames are read through a raw pointer without a bounds check.
qsizetype quietCut(std::span<const float> samples, qsizetype searchStart, qsizetype nominalEnd,
                   const ChunkSettings& settings)
{
    const qsizetype frame = frameLength(settings);
    // Samples left over after the last whole frame are not considered. When not even one frame
    // fits, the cut falls at the nominal end.
    const qsizetype frames = nominalEnd > searchStart ? (nominalEnd - searchStart) / frame : 0;
    if (frames < 1) {
        return nominalEnd;
    }
    std::vector<double> energies(size_t(frames), 0.0);
    for (qsizetype k = 0; k < frames; ++k) {
        const float* first = samples.data() + searchStart + k * frame;
        double energy = 0;
        for (qsizetype i = 0; i < frame; ++i) {
            energy += double(first[i]) * double(first[i]);
        }
        energies[size_t(k)] = energy;
    }
    // Each window is summed afresh, so that windows of equal energy compare equal and the later
    // one wins the tie; a running sum would let rounding pick a different window.
    const qsizetype window = std::min(frames, quietWindowFrames(settings));
    double quietest = std::numeric_limits<double>::infinity();
    qsizetype best = 0;
    for (qsizetype first = 0; first + window <= frames; ++first) {
        double sum = 0;
        for (qsizetype k = first; k < first + window; ++k) {
            sum += energies[size_t(k)];
        }
        if (sum <= quietest) {
            quietest = sum;
            best = first;
        }
    }
    // At 16000 Hz, with 800-sample frames and a 6-frame window, a search from 288000 whose best
    // window starts at frame 20 gives 288000 + 16000 + 2400 = 306400, or 19.15 s.
    return searchStart + best * frame + (window * frame) / 2;
}

QString mergeChunkTexts(const QStringList& texts)
{
    QStringList merged;
    for (const QString& text : texts) {
        const QStringList words = splitIntoWords(text);
        if (!words.isEmpty()) {
            appendRemovingOverlap(words, merged);
        }
    }
    return merged.join(u' ');
}

// Appends the chunk's words without those that repeat the end of the merged text and returns how
// many were left out. "we went to the market" followed by "to the market and bought" matches at k
// = 3, so only "and bought" is added.
int appendRemovingOverlap(const QStringList& chunkWords, QStringList& merged)
{
    // Zero when nothing has been merged yet, in which case the whole chunk is appended.
    const int longest = std::min({longestOverlapWords, int(merged.size()), int(chunkWords.size())});
    int overlap = 0;
    // Longest first, since stopping at a shorter match could leave part of the repeated words in
    // the text.
    for (int k = longest; k >= 1; --k) {
        if (overlapMatches(merged, chunkWords, k)) {
            overlap = k;
            break;
        }
    }
    merged.append(chunkWords.mid(overlap));
    return overlap;
}

// Lowercases and keeps only letters, marks and numbers, so "Don't," becomes "dont". Working on
// whole code points keeps characters outside the basic plane from being judged as two halves.
QString normalizedWord(const QString& word)
{
    QString kept;
    for (const char32_t scalar : word.toLower().toUcs4()) {
        if (isAlphanumeric(scalar)) {
            kept += QString::fromUcs4(&scalar, 1);
        }
    }
    return kept;
}

// Levenshtein distance over user-perceived characters, kept in two rows: previous holds the costs
// for one character less of a, current those being worked out.
int editDistance(const QString& a, const QString& b)
{
    const QStringList left = graphemes(a);
    const QStringList right = graphemes(b);
    std::vector<int> previous(size_t(right.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j) {
        // Turning an empty prefix of a into j characters of b takes j insertions.
        previous[j] = int(j);
    }
    for (qsizetype i = 1; i <= left.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= right.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (left[i - 1] == right[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        // After the swap the finished row is in previous, so the return reads the right row even
        // when a is empty and the loop never ran.
        std::swap(previous, current);
    }
    return previous.back();
}

}  // namespace LongTakeTranscription
