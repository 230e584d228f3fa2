/*
 * Judges a take by its sound and by its words. The audio checks exist twice, as functions over a
 * whole take and as RunningSpeechChecks, which keeps the same sums while samples arrive through
 * add(); thresholds, frame length and order of addition must stay equal in both, or their results
 * drift apart. The transcript checks first reduce a text to bare lower-case words, then compare
 * that form with the stock phrases and the subtitle prefix. Word splitting and counting share one
 * walk over the text, so they cannot disagree.
 */
#include "core/SpeechChecks.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>

namespace {

// The sums below are kept in single precision and added in sample order on purpose: the
// thresholds were tuned against exactly that arithmetic.

char32_t scalarAt(const QString& text, qsizetype index)
{
    const QChar first = text.at(index);
    // A character beyond U+FFFF takes two QChars, which are joined here; a lone surrogate, or one
    // at the end of the text, is returned as it stands.
    if (first.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(first, text.at(index + 1));
    }
    return first.unicode();
}

bool isFinite(float sample)
{
    return std::isfinite(sample);
}

}  // namespace

// Calls onWord(start, length) for every piece of text between whitespace clusters.
template <typename OnWord>
void forEachWord(const QString& text, OnWord onWord)
{
    // Walking by clusters keeps a mark together with its base and takes a CR LF pair as one
    // separator.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype wordStart = 0;
    qsizetype clusterStart = 0;
    for (qsizetype clusterEnd = clusters.toNextBoundary(); clusterEnd != -1;
         clusterEnd = clusters.toNextBoundary()) {
        if (u_isUWhiteSpace(static_cast<UChar32>(scalarAt(text, clusterStart)))) {
            // Nothing lies between two adjacent separators, so no empty word is reported: in "a
            // b" the second blank finds clusterStart and wordStart both at 2.
            if (clusterStart > wordStart) {
                onWord(wordStart, clusterStart - wordStart);
            }
            wordStart = clusterEnd;
        }
        clusterStart = clusterEnd;
    }
    // The last word has no separator after it and is reported here; after trailing whitespace
    // wordStart equals the size and nothing is left.
    if (text.size() > wordStart) {
        onWord(wordStart, text.size() - wordStart);
    }
}

QStringList splitIntoWords(const QString& text)
{
    QStringList words;
    forEachWord(text, [&](qsizetype start, qsizetype length) { words.append(text.mid(start, length)); });
    return words;
}

int wordCount(const QString& text)
{
    int count = 0;
    forEachWord(text, [&](qsizetype, qsizetype) { ++count; });
    return count;
}

float rootMeanSquare(std::span<const float> samples)
{
    float sumOfSquares = 0;
    float count = 0;
    for (const float sample : samples) {
        if (!isFinite(sample)) {
            continue;
        }
        sumOfSquares += sample * sample;
        count += 1;
    }
    // Silence by absence: an empty take, or one with no finite sample, would otherwise divide 0 by
    // 0 and give NaN.
    if (count == 0) {
        return 0;
    }
    return std::sqrt(sumOfSquares / count);
}

bool hasSignal(std::span<const float> samples)
{
    float peak = 0;
    float sumOfSquares = 0;
    float count = 0;
    for (const float sample : samples) {
        if (!isFinite(sample)) {
            continue;
        }
        peak = std::max(peak, std::fabs(sample));
        sumOfSquares += sample * sample;
        count += 1;
    }
    if (count == 0) {
        return false;
    }
    // Either limit is enough. A short click can pass by its peak alone, and a steady level of
    // 0.002 passes by its RMS although its peak stays below 0.005.
    return peak >= 0.005f || std::sqrt(sumOfSquares / count) >= 0.001f;
}

VoicedDuration voicedDuration(std::span<const float> samples, int sampleRate)
{
    if (sampleRate <= 0) {
        return {};
    }
    // A fiftieth of a second: 320 samples at 16,000 a second. Below 50 the division would give 0,
    // so the length is held at 1.
    const qsizetype frameLength = sampleRate < 50 ? 1 : sampleRate / 50;
    const auto divisor = static_cast<float>(frameLength);
    // A partial frame at the end is left out: 1,000 samples at 16,000 a second make 3 frames, and
    // the last 40 samples do not count. If all 3 are voiced, the result is 960 samples or 0.06 s.
    const qsizetype wholeFrames = static_cast<qsizetype>(samples.size()) / frameLength;
    qint64 voicedFrames = 0;
    for (qsizetype frame = 0; frame < wholeFrames; ++frame) {
        float sumOfSquares = 0;
        for (const float sample : samples.subspan(frame * frameLength, frameLength)) {
            if (isFinite(sample)) {
                sumOfSquares += sample * sample;
            }
        }
        // The divisor is the full frame length, so a skipped NaN or infinity weighs as silence
        // here, while rootMeanSquare divides by the finite samples alone.
        if (std::sqrt(sumOfSquares / divisor) >= 0.003f) {
            ++voicedFrames;
        }
    }
    const qint64 voicedSamples = voicedFrames * frameLength;
    return {voicedSamples, static_cast<double>(voicedSamples) / sampleRate};
}

RunningSpeechChecks::RunningSpeechChecks(int sampleRate)
    : sampleRate_(sampleRate), frameLength_(sampleRate < 50 ? 1 : sampleRate / 50)
{
}

void RunningSpeechChecks::add(std::span<const float> samples)
{
    for (const float sample : samples) {
        if (isFinite(sample)) {
            peak_ = std::max(peak_, std::fabs(sample));
            sumOfSquares_ += sample * sample;
            finiteCount_ += 1;
            frameSum_ += sample * sample;
        }
        // The fill counts non-finite samples too, which keeps the frames aligned with those of the
        // whole take. It carries over between calls: blocks of 500 and 140 samples complete two
        // frames of 320, just as one block of 640 does. A frame still unfilled at the end is not
        // counted.
        if (++frameFill_ == frameLength_) {
            if (std::sqrt(frameSum_ / static_cast<float>(frameLength_)) >= 0.003f) {
                ++voicedFrames_;
            }
            frameSum_ = 0;
            frameFill_ = 0;
        }
    }
}

float RunningSpeechChecks::rootMeanSquare() const
{
    return finiteCount_ == 0 ? 0 : std::sqrt(sumOfSquares_ / finiteCount_);
}

bool RunningSpeechChecks::hasSignal() const
{
    return finiteCount_ != 0 && (peak_ >= 0.005f || std::sqrt(sumOfSquares_ / finiteCount_) >= 0.001f);
}

VoicedDuration RunningSpeechChecks::voicedDuration() const
{
    if (sampleRate_ <= 0) {
        return {};
    }
    const qint64 voicedSamples = voicedFrames_ * frameLength_;
    return {voicedSamples, static_cast<double>(voicedSamples) / sampleRate_};
}

const QSet<QString>& hallucinationPhrases()
{
    static const QSet<QString> phrases = {
        QStringLiteral("thank you"), QStringLiteral("thanks for watching"), QStringLiteral("thank you for watching"),
        QStringLiteral("you"),       QStringLiteral("bye"),
    };
    return phrases;
}

QString normalizeForHallucinationCheck(const QString& text)
{
    icu::UnicodeString lowered(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    lowered.toLower(icu::Locale("en_US_POSIX"));

    constexpr uint32_t kept = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    QString result;
    result.reserve(lowered.length());
    bool pendingSpace = false;
    for (int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
        const UChar32 scalar = lowered.char32At(i);
        if (scalar == U' ') {
            // A space is only noted here and written once a kept character follows, so runs shrink
            // to one and none stands at either end: "  Thank   you. " becomes "thank you".
            pendingSpace = !result.isEmpty();
            continue;
        }
        if ((U_GET_GC_MASK(scalar) & kept) == 0) {
            continue;
        }
        if (pendingSpace) {
            result.append(QLatin1Char(' '));
            pendingSpace = false;
        }
        result.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&scalar), 1));
    }
    return result;
}

namespace {

// Compared by characters: "subtitles bý" written with a combining accent does not begin
// with "subtitles by", just as the precomposed one does not.
bool beginsWithSubtitlesBy(const QString& normalized)
{
    static const QString prefix = QStringLiteral("subtitles by");
    if (!normalized.startsWith(prefix)) {
        return false;
    }
    if (normalized.size() == prefix.size()) {
        return true;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, normalized);
    // A combining mark after the prefix joins its last letter, and position 12 then lies inside a
    // cluster.
    clusters.setPosition(prefix.size());
    return clusters.isAtBoundary();
}

}  // namespace

bool isHallucination(const QString& text)
{
    const QString normalized = normalizeForHallucinationCheck(text);
    // The whole normalized text must equal a stock phrase: "Thank you." matches, "Thank you all"
    // does not. Only the subtitle test accepts further words.
    return normalized.isEmpty() || hallucinationPhrases().contains(normalized) || beginsWithSubtitlesBy(normalized);
}

bool keepsStockPhrase(float rms, double seconds)
{
    constexpr float keepRms = 0.01f;
    constexpr double keepSeconds = 2.0;
    // Both limits are inclusive and both must be met: an RMS of 0.01 over 2.0 s keeps the phrase,
    // a louder take of 1.9 s does not.
    return rms >= keepRms && seconds >= keepSeconds;
}
