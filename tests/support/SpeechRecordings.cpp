/*
 * Loads recorded or synthesised speech as float samples and scores transcripts against the known
 * words. Files go through loadRecordingSamples(), which hands raw bytes or a WAV file's data chunk
 * to fromPcm16(); nothing resamples or checks the format, so the input must already be 16 kHz mono
 * with 16-bit samples. wordErrorRate() normalizes both texts itself, while wordEdits() and
 * wordsFoundPerSentence() compare words exactly as given, so their callers normalize first if case
 * or punctuation may differ.
 */
#include "SpeechRecordings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

const QString folder = QStringLiteral("/usr/share/pocketsphinx/test/data");

// Scales to the range from -1 to just under 1: -32768 becomes -1.0 and 16384 becomes 0.5. An odd
// last byte is dropped. The copy keeps the machine's byte order, so little-endian files need a
// little-endian machine.
std::vector<float> fromPcm16(const QByteArray& bytes)
{
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value;
        std::memcpy(&value, bytes.constData() + 2 * i, 2);
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

// The data chunk of a RIFF WAVE file; empty when there is none.
QByteArray waveData(const QByteArray& file)
{
    // Chunks start after the 12 bytes of "RIFF", size and "WAVE". Each begins with a 4-byte name
    // and a 4-byte size, so a 16-byte format chunk puts the next one at 12 + 8 + 16 = 36.
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        std::uint32_t size;
        std::memcpy(&size, file.constData() + at + 4, 4);
        if (file.mid(at, 4) == "data") {
            // A size that reaches past the end of the file is cut to the bytes present.
            return file.mid(at + 8, std::min<qsizetype>(size, file.size() - at - 8));
        }
        // Chunks of odd size carry a padding byte that the size leaves out: size 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace

QString speechRecordingsFolder()
{
    return QFile::exists(folder + QStringLiteral("/goforward.raw")) ? folder : QString();
}

std::vector<SpeechRecording> speechRecordings()
{
    std::vector<SpeechRecording> recordings;
    if (speechRecordingsFolder().isEmpty()) {
        return recordings;
    }
    recordings.push_back({QStringLiteral("goforward"), folder + QStringLiteral("/goforward.raw"),
                          QStringLiteral("go forward ten meters")});
    QFile list(folder + QStringLiteral("/librivox/transcription"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return recordings;
    }
    // Lines look like "<s> words </s> (file-id)".
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\(([^)]+)\\)\\s*$"));
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QRegularExpressionMatch match = line.match(in.readLine().trimmed());
        if (!match.hasMatch()) {
            continue;
        }
        const QString id = match.captured(2);
        recordings.push_back({id, folder + QStringLiteral("/librivox/") + id + QStringLiteral(".wav"),
                              normalizedWords(match.captured(1)).join(QLatin1Char(' '))});
    }
    return recordings;
}

std::optional<std::vector<float>> spokenByFlite(const QString& text, const QString& folder)
{
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    if (flite.isEmpty()) {
        return std::nullopt;
    }
    // Numbers the files so that calls with the same folder don't overwrite each other's. The
    // folder here is the parameter, which hides the constant above.
    static int made = 0;
    const QString path = QDir(folder).filePath(QStringLiteral("spoken-%1.wav").arg(++made));
    // A negative result means flite could not start or crashed, so this covers those cases and a
    // failing exit code.
    if (QProcess::execute(flite, {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text,
                                  QStringLiteral("-o"), path}) != 0) {
        return std::nullopt;
    }
    std::vector<float> samples = loadRecordingSamples({QStringLiteral("spoken"), path, text});
    if (samples.empty()) {
        return std::nullopt;
    }
    return samples;
}

std::vector<float> loadRecordingSamples(const SpeechRecording& recording)
{
    QFile file(recording.path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return fromPcm16(recording.path.endsWith(QStringLiteral(".wav")) ? waveData(bytes) : bytes);
}

std::vector<float> joinedRecordings(const std::vector<SpeechRecording>& recordings, double gapSeconds)
{
    std::vector<float> joined;
    const auto gap = static_cast<std::size_t>(gapSeconds * 16000.0);
    for (const SpeechRecording& recording : recordings) {
        const std::vector<float> samples = loadRecordingSamples(recording);
        joined.insert(joined.end(), samples.begin(), samples.end());
        // Silence follows the last recording too. A gap of 0.5 seconds is 8000 zeros, and a
        // recording that can't be read leaves just its gap.
        joined.insert(joined.end(), gap, 0.0f);
    }
    return joined;
}

QStringList normalizedWords(const QString& text)
{
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9' ]+"));
    QString plain = text.toLower();
    // Anything but a-z, digits, apostrophes and spaces splits words: "Don't stop-now!" gives
    // don't, stop, now.
    plain.replace(notWord, QStringLiteral(" "));
    return plain.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Keeps two rows of the edit table; previous[j] is the cost of turning the reference words handled
// so far into the first j hypothesis words. For "go forward" against "go" the rows are 0 1, then 1
// 0, then 2 1, and the result is 1.
int wordEdits(const QStringList& reference, const QStringList& hypothesis)
{
    std::vector<int> previous(static_cast<std::size_t>(hypothesis.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int substitution = previous[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

double wordErrorRate(const QString& reference, const QString& hypothesis)
{
    const QStringList words = normalizedWords(reference);
    // Avoids a division by zero. Otherwise the rate can exceed 1: one reference word against three
    // that include it gives 2.0.
    if (words.isEmpty()) {
        return normalizedWords(hypothesis).isEmpty() ? 0.0 : 1.0;
    }
    return static_cast<double>(wordEdits(words, normalizedWords(hypothesis))) / static_cast<double>(words.size());
}

std::vector<int> wordsFoundPerSentence(const std::vector<QStringList>& sentences, const QStringList& hypothesis)
{
    QStringList reference;
    std::vector<std::size_t> sentenceOf;
    for (std::size_t s = 0; s < sentences.size(); ++s) {
        reference << sentences[s];
        sentenceOf.insert(sentenceOf.end(), static_cast<std::size_t>(sentences[s].size()), s);
    }
    const auto rows = static_cast<std::size_t>(reference.size()) + 1;
    const auto columns = static_cast<std::size_t>(hypothesis.size()) + 1;
    std::vector<int> cost(rows * columns);
    const auto at = [columns](std::size_t i, std::size_t j) { return i * columns + j; };
    for (std::size_t i = 0; i < rows; ++i) {
        cost[at(i, 0)] = static_cast<int>(i);
    }
    for (std::size_t j = 0; j < columns; ++j) {
        cost[at(0, j)] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i < rows; ++i) {
        for (std::size_t j = 1; j < columns; ++j) {
            const int same = reference[i - 1] == hypothesis[j - 1] ? 0 : 1;
            cost[at(i, j)] = std::min({cost[at(i - 1, j)] + 1, cost[at(i, j - 1)] + 1, cost[at(i - 1, j - 1)] + same});
        }
    }
    std::vector<int> found(sentences.size(), 0);
    std::size_t i = rows - 1;
    std::size_t j = columns - 1;
    // Walks back from the end of the table along one cheapest path, trying the diagonal first. For
    // {go forward} and {ten meters} against "go ten meters" it matches meters and ten, skips
    // forward, matches go and returns {1, 2}. Once either index is 0, no pairs are left to match.
    while (i > 0 && j > 0) {
        const int same = reference[i - 1] == hypothesis[j - 1] ? 0 : 1;
        if (cost[at(i, j)] == cost[at(i - 1, j - 1)] + same) {
            // A diagonal step is a match or a substitution, and only a match adds 1.
            found[sentenceOf[i - 1]] += 1 - same;
            --i;
            --j;
        } else if (cost[at(i, j)] == cost[at(i - 1, j)] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return found;
}

std::optional<SpeechRecording> firstWavRecording()
{
    for (const SpeechRecording& recording : speechRecordings()) {
        if (recording.path.endsWith(QStringLiteral(".wav"))) {
            return recording;
        }
    }
    return std::nullopt;
}
