#pragma once

// The recordings of human speech that Debian's pocketsphinx-testdata ships, with their
// transcriptions, and the word error rate to score a transcript against them.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct SpeechRecording {
    QString name;
    QString path;
    // Lower-case words, no punctuation.
    QString reference;
};

// The folder of the recordings; empty when the package is not installed.
QString speechRecordingsFolder();
// goforward.raw (16 kHz s16le mono) first, then the librivox WAV files in their list's order.
std::vector<SpeechRecording> speechRecordings();
// The first WAV recording, the kind of file a user chooses to transcribe; none without the package.
std::optional<SpeechRecording> firstWavRecording();
// 16 kHz mono samples of a recording: raw s16le files are read directly, WAV files (16-bit
// PCM, 16 kHz mono) by their data chunk.
std::vector<float> loadRecordingSamples(const SpeechRecording& recording);
// The text spoken by flite's US-English voice (16 kHz mono), made in the folder; none when flite
// is not installed or fails.
std::optional<std::vector<float>> spokenByFlite(const QString& text, const QString& folder);
// Every recording's samples one after another, with the given seconds of silence between.
std::vector<float> joinedRecordings(const std::vector<SpeechRecording>& recordings, double gapSeconds);

// Lower-cases, drops punctuation and splits on white space.
QStringList normalizedWords(const QString& text);
// Word-level edit distance over the reference's word count.
double wordErrorRate(const QString& reference, const QString& hypothesis);
// Edit distance in words.
int wordEdits(const QStringList& reference, const QStringList& hypothesis);
// Aligns the sentences, one after another, with the hypothesis at the least edit distance and
// counts for each sentence how many of its words the hypothesis has in their place.
std::vector<int> wordsFoundPerSentence(const std::vector<QStringList>& sentences, const QStringList& hypothesis);
