#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <span>

// Checks on a take's samples (32-bit floats, mono, normally 16,000 a second) and on its
// transcript. Samples that are infinite or NaN are ignored by every audio check. All of these
// are pure and may be called from any thread.

// The words of a text: the pieces between whitespace characters (grapheme clusters whose first
// scalar has the Unicode White_Space property), empty pieces dropped.
QStringList splitIntoWords(const QString& text);
// The number of words of a text, counted as splitIntoWords splits them.
int wordCount(const QString& text);

// The root mean square of the finite samples; 0 when there is none.
float rootMeanSquare(std::span<const float> samples);

// Whether a take carries any signal at all: a peak of 0.005 or an RMS of 0.001.
bool hasSignal(std::span<const float> samples);

struct VoicedDuration {
    qint64 samples = 0;
    double seconds = 0;
};

// How much of a take is voiced, in whole 20 ms frames whose RMS reaches 0.003. A sample rate
// of 0 or below gives nothing voiced: there is no time to measure the frames in.
VoicedDuration voicedDuration(std::span<const float> samples, int sampleRate);

// rootMeanSquare, hasSignal and voicedDuration of a take summed as its samples arrive, with the
// same single-precision sums in the same sample order, so the results are those of the whole
// take exactly, and the end of a take has nothing left to add up.
class RunningSpeechChecks {
public:
    explicit RunningSpeechChecks(int sampleRate = 16000);
    void add(std::span<const float> samples);

    float rootMeanSquare() const;
    bool hasSignal() const;
    VoicedDuration voicedDuration() const;

private:
    int sampleRate_;
    qsizetype frameLength_;
    float sumOfSquares_ = 0;
    float finiteCount_ = 0;
    float peak_ = 0;
    float frameSum_ = 0;
    qsizetype frameFill_ = 0;
    qint64 voicedFrames_ = 0;
};

// The stock phrases a speech model makes up from silence or noise, normalized.
const QSet<QString>& hallucinationPhrases();
// Lower-cased, only letters, marks, numbers and single spaces, trimmed.
QString normalizeForHallucinationCheck(const QString& text);
// True for a stock phrase, a text that begins with "subtitles by", or one that is empty once
// normalized.
bool isHallucination(const QString& text);
// A stock phrase stands only in audio loud (RMS 0.01) and long (2 s) enough to have been said
// on purpose.
bool keepsStockPhrase(float rms, double seconds);
