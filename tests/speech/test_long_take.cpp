/*
 * Pins down how a long recording is split, transcribed and put together again. chunkRanges cuts
 * the samples into overlapping ranges at quiet spots, a window operation turns a range with speech
 * into text, and mergeChunkTexts joins the texts without the words repeated in the overlap.
 * transcribe runs these steps with the standard settings and, when the result has too few words
 * for the amount of speech, once more with the finer retry settings. The tests feed tones and
 * silence of known level and read back ranges, window calls, text and log lines.
 */
#include "speech/LongTakeTranscription.h"

#include "CapturingLogSink.h"

#include <QtTest>

#include <random>
#include <stdexcept>
#include <string>

using namespace LongTakeTranscription;

namespace {

constexpr int rate = 16000;

// Speech-like energy: a square wave of the amplitude (its RMS and peak are the amplitude).
std::vector<float> tone(double seconds, float amplitude)
{
    // With one level throughout, no stretch of a tone is quieter than another, so a cut is drawn
    // to a place only by silence joined in.
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (i % 2 == 0) ? amplitude : -amplitude;
    }
    return samples;
}

std::vector<float> silence(double seconds)
{
    return std::vector<float>(size_t(seconds * rate), 0.0f);
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

QString words(const QString& stem, int count, int from = 1)
{
    QStringList list;
    for (int i = from; i < from + count; ++i) {
        list << stem + QString::number(i);
    }
    return list.join(u' ');
}

// A window operation that answers from a list, one answer a call, and remembers the chunks.
struct ScriptedWindow {
    explicit ScriptedWindow(QStringList answers) : answers(std::move(answers)) {}

    QStringList answers;
    QList<qsizetype> chunkLengths;

    // The returned callable points to this object, which must outlive it. Once the list is used up
    // it answers with an empty string, as for a chunk without words. chunkLengths gets one entry a
    // call, so tests can tell how often the window was asked.
    Window operation()
    {
        return [this](std::span<const float> chunk) {
            chunkLengths << qsizetype(chunk.size());
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }
};

using Ranges = std::vector<SampleRange>;

}  // namespace

// Must stand at global scope, outside the unnamed namespace. It makes the vector known to Qt's
// type system, so that it can be a column of chunkRanges_data.
Q_DECLARE_METATYPE(Ranges)

class TestLongTake : public QObject {
    Q_OBJECT

private slots:
    // The sample counts expected further down follow from these values, so a change here moves
    // them too. At 16000 samples a second the energy frame is 800 samples and the quiet window
    // 4800.
    void settingsOfThePasses()
    {
        const ChunkSettings standard = ChunkSettings::standard();
        QCOMPARE(standard.chunkSeconds, 27.0);
        QCOMPARE(standard.cutSearchFromSeconds, 18.0);
        const ChunkSettings retry = ChunkSettings::retry();
        QCOMPARE(retry.chunkSeconds, 14.0);
        QCOMPARE(retry.cutSearchFromSeconds, 8.0);
        for (const ChunkSettings& s : {standard, retry}) {
            QCOMPARE(s.overlapSeconds, 1.0);
            QCOMPARE(s.sampleRate, 16000);
            QCOMPARE(s.energyFrameSeconds, 0.05);
            QCOMPARE(s.quietWindowSeconds, 0.3);
        }
    }

    // A cut is the middle of the quietest 0.3 s window between 18 s and 27 s of a chunk. The range
    // ends half an overlap after it, and the next begins half an overlap before it. In 30 s of
    // silence the chosen window starts at 427200 and its middle is 429600, so the first range ends
    // at 437600 and the second starts at 421600. A range may thus be a little longer than
    // chunkSeconds.
    void chunkRanges_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<bool>("retryPass");
        QTest::addColumn<Ranges>("expected");

        QTest::newRow("empty take") << std::vector<float>{} << false << Ranges{};
        QTest::newRow("one sample") << std::vector<float>{0.5f} << false << Ranges{{0, 1}};
        QTest::newRow("exactly one chunk") << silence(27) << false << Ranges{{0, 432000}};
        // Silence ties everywhere, and the last window of the search wins.
        QTest::newRow("30 s of silence") << silence(30) << false << Ranges{{0, 437600}, {421600, 480000}};
        // A cut in this silence would put the range's end at 437600, beyond the 432001 samples
        // there are, so the take stays whole.
        QTest::newRow("one sample over a chunk stays one range")
            << joined({silence(27), {0.0f}}) << false << Ranges{{0, 432001}};
        // The quiet 0.3 s begins at 20.05 s, frame 41 of the search from 18 s.
        QTest::newRow("cut in the pause") << joined({tone(20.05, 0.1f), silence(0.3), tone(19.65, 0.1f)}) << false
                                          << Ranges{{0, 331200}, {315200, 640000}};
        // The pause lasts from 10 s to 12 s, and the search begins at 18 s. Within its span the
        // tone is level, so the tie goes to the last window, as in silence.
        QTest::newRow("pause before the search span is not used")
            << joined({tone(10, 0.1f), silence(2), tone(28, 0.1f)}) << false
            << Ranges{{0, 437600}, {421600, 640000}};
        // The same arithmetic with 14 s chunks: the last window ends at 224000, its middle is
        // 221600, and half an overlap more gives 229600. The next range starts at 213600 and
        // repeats this from there.
        QTest::newRow("retry pass, 30 s of silence")
            << silence(30) << true << Ranges{{0, 229600}, {213600, 443200}, {427200, 480000}};
    }

    void chunkRanges()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(bool, retryPass);
        QFETCH(Ranges, expected);
        const ChunkSettings settings = retryPass ? ChunkSettings::retry() : ChunkSettings::standard();
        const Ranges ranges = LongTakeTranscription::chunkRanges(samples, settings);
        QCOMPARE(ranges.size(), expected.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            QCOMPARE(ranges[i].start, expected[i].start);
            QCOMPARE(ranges[i].end, expected[i].end);
        }
    }

    // The end of the text so far is compared with the start of the next one. A match drops the
    // words from the later text, so the earlier spelling and punctuation stay, as with "colour"
    // before "color", which are one edit apart. An overlap of a single word needs at least four
    // letters, so that a chance "cat" is not lost.
    void mergeRemovesRepeatedOverlapWords_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("merged");

        QTest::newRow("three repeated words") << QStringList{"we went to the store today", "the store today and left"}
                                              << "we went to the store today and left";
        QTest::newRow("compared without case and punctuation")
            << QStringList{"Meet me at The Store, today.", "the store today then"}
            << "Meet me at The Store, today. then";
        QTest::newRow("one short word is not removed") << QStringList{"I saw the cat", "cat ran off"}
                                                       << "I saw the cat cat ran off";
        QTest::newRow("one four-letter word is removed") << QStringList{"look at this", "this works"}
                                                         << "look at this works";
        QTest::newRow("near words of five letters or more")
            << QStringList{"pick a colour", "color for the wall"} << "pick a colour for the wall";
        QTest::newRow("near words need five letters") << QStringList{"two cats", "cat food"} << "two cats cat food";
        QTest::newRow("two letters apart is no near word")
            << QStringList{"bright colours", "color wheel"} << "bright colours color wheel";
        // "-" has no letters and normalizes to nothing. Each possible overlap would begin with it
        // in the second text, so none is accepted and "we left" stays twice.
        QTest::newRow("a punctuation-only word blocks its candidates")
            << QStringList{"and then - we left", "- we left early"} << "and then - we left - we left early";
        QTest::newRow("longest matching overlap wins")
            << QStringList{"yes yes yes", "yes yes yes no"} << "yes yes yes no";
        // Nine words are repeated, but with eight compared the end w2 to w9 is held against the
        // start w1 to w8, which does not match. Shorter overlaps fail in the same way, so nothing
        // is removed.
        QTest::newRow("at most eight words are compared")
            << QStringList{words("w", 9), words("w", 9) + " end"} << words("w", 9) + " " + words("w", 9) + " end";
        QTest::newRow("texts without words are skipped")
            << QStringList{"hello there", "", " \n ", "there friend"} << "hello there friend";
        QTest::newRow("whitespace becomes single spaces") << QStringList{"one\ttwo\n three"} << "one two three";
        QTest::newRow("nothing") << QStringList{} << "";
    }

    void mergeRemovesRepeatedOverlapWords()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, merged);
        QCOMPARE(mergeChunkTexts(texts), merged);
    }

    void wordsAndDistances()
    {
        QCOMPARE(normalizedWord("Hello,"), QString("hello"));
        QCOMPARE(normalizedWord("don't"), QString("dont"));
        QCOMPARE(normalizedWord("42nd"), QString("42nd"));
        QCOMPARE(normalizedWord(QString::fromUtf8("Ünïcode!")), QString::fromUtf8("ünïcode"));
        // The combining accent is kept although it is no letter by itself; dropping it would leave
        // a plain e.
        QCOMPARE(normalizedWord(QString::fromUtf8("e\u0301")), QString::fromUtf8("e\u0301"));
        QCOMPARE(normalizedWord(QString::fromUtf8("—")), QString());

        QCOMPARE(editDistance("kitten", "sitting"), 3);
        QCOMPARE(editDistance("", "abc"), 3);
        QCOMPARE(editDistance("same", "same"), 0);
        // A letter with a combining accent is one character.
        QCOMPARE(editDistance(QString::fromUtf8("e\u0301x"), "x"), 1);
        // The thumb and its skin tone are two code points and four UTF-16 units, but count as one
        // character to delete.
        QCOMPARE(editDistance(QString::fromUtf8("👍🏽a"), "a"), 1);
    }

    void shortTakeIsOneChunk()
    {
        ScopedLogCapture log;
        ScriptedWindow window{{"  hello world \n"}};
        const std::vector<float> take = tone(5, 0.1f);
        const Result result = LongTakeTranscription::transcribe(take, rate, window.operation());
        QCOMPARE(result.text, QString("hello world"));
        QCOMPARE(result.chunks, 1);
        QVERIFY(!result.retried);
        QCOMPARE(window.chunkLengths, QList<qsizetype>{qsizetype(take.size())});
        QCOMPARE(log->lines(), (QStringList{"take/default: standard chunk 1/1 start=0.0s len=5.0s speech=5.0s words=2",
                                            "take/default: take transcribed chunks=1 words=2 speech=5.0s retried=false"}));
    }

    // The middle of the pause is at 20.2 s, so the windows get 331200 samples and 640000 - 315200
    // = 324800. "the cut here" comes from both and is kept once. The 25 merged words are enough
    // for about 40 s of speech, so no retry adds further calls.
    void longTakeIsTranscribedChunkByChunk()
    {
        ScriptedWindow window{{words("a", 12) + " the cut here", "the cut here " + words("b", 10)}};
        const std::vector<float> take = joined({tone(20.05, 0.1f), silence(0.3), tone(19.65, 0.1f)});
        const Result result = LongTakeTranscription::transcribe(take, rate, window.operation());
        QCOMPARE(result.text, words("a", 12) + " the cut here " + words("b", 10));
        QCOMPARE(result.chunks, 2);
        QCOMPARE(window.chunkLengths, (QList<qsizetype>{331200, 324800}));
    }

    // A chunk needs both level and duration to be decoded: 3 s at amplitude 0.0009 is too faint,
    // and 0.18 s at 0.1 is too short. Without speech there is also nothing to retry for.
    void chunksWithoutSpeechEnergyAreSkipped_data()
    {
        QTest::addColumn<std::vector<float>>("take");
        QTest::newRow("silence") << silence(3);
        QTest::newRow("below the signal floor") << tone(3, 0.0009f);
        QTest::newRow("under 0.2 s voiced") << joined({tone(0.18, 0.1f), silence(2)});
    }

    void chunksWithoutSpeechEnergyAreSkipped()
    {
        QFETCH(std::vector<float>, take);
        ScopedLogCapture log;
        ScriptedWindow window{{"never asked"}};
        const Result result = LongTakeTranscription::transcribe(take, rate, window.operation());
        QCOMPARE(result.text, QString());
        QVERIFY(window.chunkLengths.isEmpty());
        QVERIFY(!result.retried);
        QVERIFY(log->lines().first().startsWith("take/default: standard chunk 1/1 start=0.0s len="));
        QVERIFY(log->lines().first().endsWith("s skipped: no speech energy"));
    }

    // A stock phrase is dropped when its chunk is quiet, or loud but shorter than 2 s; "Thank you
    // very much" stays although it begins like one. Dropping leaves no words, which forces a retry
    // if there was at least a second of speech: so for 1.9 s, but not for 0.5 s.
    void stockPhrases_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("retried");

        QTest::newRow("quiet chunk: dropped") << 3.0 << 0.005f << "Thank you." << "" << true;
        QTest::newRow("loud and 2 s long: kept") << 2.0 << 0.02f << "Thank you." << "Thank you." << false;
        QTest::newRow("loud but shorter than 2 s: dropped") << 1.9 << 0.02f << "Thank you." << "" << true;
        QTest::newRow("subtitles credit in a quiet chunk") << 3.0 << 0.005f << "Subtitles by the community" << ""
                                                           << true;
        QTest::newRow("no stock phrase in a quiet chunk") << 3.0 << 0.005f << "Thank you very much"
                                                          << "Thank you very much" << false;
        QTest::newRow("under 1 s of speech without words: no retry") << 0.5 << 0.005f << "Bye!" << "" << false;
    }

    void stockPhrases()
    {
        QFETCH(double, seconds);
        QFETCH(float, amplitude);
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QFETCH(bool, retried);
        ScopedLogCapture log;
        // The answer is listed twice because a dropped phrase can lead to a second pass. The takes
        // are shorter than a retry chunk, so each pass asks once.
        ScriptedWindow window{{answer, answer}};
        const Result result = LongTakeTranscription::transcribe(tone(seconds, amplitude), rate, window.operation());
        QCOMPARE(result.text, expected);
        QCOMPARE(result.retried, retried);
        QCOMPARE(log->contains("standard chunk 1/1 dropped stock phrase"), expected.isEmpty());
    }

    // Three seconds of speech without a single word are enough for a retry, although the word rate
    // is not judged in a take this short. The second answer goes to the retry pass, which wins
    // with 4 words against 0.
    void speechWithoutWordsForcesTheRetry()
    {
        ScopedLogCapture log;
        ScriptedWindow window{{"", "now it is heard"}};
        const Result result = LongTakeTranscription::transcribe(tone(3, 0.1f), rate, window.operation());
        QVERIFY(result.retried);
        QCOMPARE(result.text, QString("now it is heard"));
        QVERIFY(log->lines().contains(
            "take/error: transcript looks short: words=0 speech=3.0s emptyChunks=1; retrying in finer chunks"));
        QVERIFY(log->lines().contains("take/default: retry words=4 first=0 using=retry"));
    }

    // The 20 s take is one standard chunk but two of the 14 s retry chunks, so the first answer
    // goes to the standard pass and the other two to the retry. A tie of 9 to 9 keeps the standard
    // text.
    void retryPassIsKeptOnlyWithMoreWords_data()
    {
        QTest::addColumn<QString>("retryFirst");
        QTest::addColumn<QString>("retrySecond");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("summary");

        // 9 words in 20 s of speech: 0.45 words a second is too few.
        QTest::newRow("retry has more words") << words("a", 5) << words("b", 5) << words("a", 5) + " " + words("b", 5)
                                              << "retry words=10 first=9 using=retry";
        QTest::newRow("equal counts keep the first pass") << words("a", 5) << words("b", 4) << words("s", 9)
                                                          << "retry words=9 first=9 using=standard";
    }

    void retryPassIsKeptOnlyWithMoreWords()
    {
        QFETCH(QString, retryFirst);
        QFETCH(QString, retrySecond);
        QFETCH(QString, expected);
        QFETCH(QString, summary);
        ScopedLogCapture log;
        ScriptedWindow window{{words("s", 9), retryFirst, retrySecond}};
        const Result result = LongTakeTranscription::transcribe(tone(20, 0.1f), rate, window.operation());
        QCOMPARE(result.text, expected);
        QVERIFY(result.retried);
        QCOMPARE(window.chunkLengths.size(), 3);
        QVERIFY(log->lines().contains(
            "take/error: transcript looks short: words=9 speech=20.0s emptyChunks=0; retrying in finer chunks"));
        QVERIFY(log->lines().contains("take/default: " + summary));
        // The chunk count belongs to the pass that was kept, while retried is true either way.
        QCOMPARE(result.chunks, summary.endsWith("retry") ? 2 : 1);
    }

    // Both rows sit at a limit: 10 words in 20 s is exactly 0.5 a second and passes, and 14.9 s is
    // just short of the 15 s from which the word rate is judged.
    void enoughWordsOrLittleSpeechAcceptsTheFirstPass_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("wordCount");
        QTest::newRow("half a word a second") << 20.0 << 10;
        QTest::newRow("under 15 s of speech") << 14.9 << 1;
    }

    void enoughWordsOrLittleSpeechAcceptsTheFirstPass()
    {
        QFETCH(double, seconds);
        QFETCH(int, wordCount);
        ScriptedWindow window{{words("w", wordCount)}};
        const Result result = LongTakeTranscription::transcribe(tone(seconds, 0.1f), rate, window.operation());
        QVERIFY(!result.retried);
        QCOMPARE(window.chunkLengths.size(), 1);
    }

    // The 40 s tone makes two chunks. An exception from the second window passes out of transcribe
    // and no retry follows, so calls stays at 2. A cancel during the first window lets that window
    // finish, but the flag is seen before the second is asked, so calls stays at 1.
    void windowErrorsAndCancellationEndTheTake()
    {
        const std::vector<float> take = tone(40, 0.1f);
        int calls = 0;
        const Window failing = [&](std::span<const float>) -> QString {
            if (++calls == 2) {
                throw std::runtime_error("decoder failed");
            }
            return "some words here";
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, LongTakeTranscription::transcribe(take, rate, failing));
        QCOMPARE(calls, 2);

        platform::CancelFlag cancel;
        calls = 0;
        const Window cancelling = [&](std::span<const float>) {
            ++calls;
            cancel.cancel();
            return QString("some words here");
        };
        QVERIFY_THROWS_EXCEPTION(platform::CancellationError,
                                 LongTakeTranscription::transcribe(take, rate, cancelling, &cancel));
        QCOMPARE(calls, 1);
    }

    // The earliest end is reached: the quietest window is the first of the search.
    void earliestRangeEndIsReached()
    {
        const std::vector<float> take = joined({tone(18, 0.1f), silence(0.3), tone(11.7, 0.1f)});
        const Ranges ranges = LongTakeTranscription::chunkRanges(take, ChunkSettings::standard());
        QCOMPARE(ranges.front().end, earliestRangeEnd(0, ChunkSettings::standard()));
        // The pause starts at 288000, where the search begins; half a window (2400) and half an
        // overlap (8000) more make 298400.
        QCOMPARE(ranges.front().end, qsizetype(298'400));
    }

    // A take still being recorded: the ranges called settled are those of every take that goes
    // on from it, and the next range begins where it says.
    void settledRangesAreThoseOfEveryLongerTake()
    {
        // Speech with pauses at uneven places, so that the quiet cuts fall unevenly.
        std::vector<float> take;
        std::mt19937 random(14);
        while (take.size() < size_t(140 * rate)) {
            const std::vector<float> part = (random() % 3 == 0) ? silence(0.2 + (random() % 10) * 0.1)
                                                                : tone(0.5 + (random() % 40) * 0.1, 0.05f + (random() % 5) * 0.02f);
            take.insert(take.end(), part.begin(), part.end());
        }
        for (const ChunkSettings& settings : {ChunkSettings::standard(rate), ChunkSettings::retry(rate)}) {
            // The step is no multiple of the 800-sample energy frame, so the prefixes end at
            // changing places within a frame. The first prefix is empty.
            for (size_t known = 0; known < take.size(); known += 5'123) {
                const std::span<const float> prefix = std::span<const float>(take).first(known);
                const SettledRanges settled = settledRanges(prefix, settings);
                // Walking on from a settled range's start gives the rest.
                if (!settled.ranges.empty()) {
                    const SettledRanges rest = settledRanges(prefix, settings, settled.ranges.back().start);
                    QCOMPARE(rest.ranges.size(), size_t(1));
                    QCOMPARE(rest.ranges.front(), settled.ranges.back());
                    QCOMPARE(rest.nextStart, settled.nextStart);
                }
                // The take may stop at once, one sample later, after half a second, after 18.75 s
                // or at its full length, and the settled ranges must hold for each. Totals beyond
                // the take are skipped, since first() must not exceed the span.
                for (const size_t total : {known, known + 1, known + 8'000, known + 300'000, take.size()}) {
                    if (total > take.size()) {
                        continue;
                    }
                    const Ranges all = LongTakeTranscription::chunkRanges(std::span<const float>(take).first(total), settings);
                    QVERIFY(all.size() >= settled.ranges.size());
                    QVERIFY(std::equal(settled.ranges.begin(), settled.ranges.end(), all.begin()));
                    if (all.size() > settled.ranges.size()) {
                        // What a stream of the next range may be fed before its cut is known.
                        const SampleRange& next = all[settled.ranges.size()];
                        QCOMPARE(next.start, settled.nextStart);
                        // The last range ends with the take, which can come before
                        // earliestRangeEnd; hence the minimum.
                        QVERIFY(next.end >= std::min(qsizetype(total), earliestRangeEnd(next.start, settings)));
                    }
                }
            }
        }
    }

    // Side by side the chunks give the pass, its log and its first error exactly as one after
    // another.
    void chunksSideBySideKeepThePassAsInTurn_data()
    {
        QTest::addColumn<QList<int>>("failingChunks");
        QTest::newRow("no failure") << QList<int>{};
        QTest::newRow("the second of four fails") << QList<int>{2};
        QTest::newRow("the third and the second fail") << QList<int>{3, 2};
    }

    void chunksSideBySideKeepThePassAsInTurn()
    {
        QFETCH(QList<int>, failingChunks);
        // Four chunks with a silent one in the middle, so that the gate is kept too.
        const std::vector<float> take =
            joined({tone(26, 0.1f), silence(1), tone(26, 0.1f), silence(27), tone(26, 0.1f), silence(1), tone(10, 0.1f)});
        const auto chunkNumber = [&](std::span<const float> chunk) {
            // The number comes from where the chunk starts in take, so the chunk must be a view
            // into take and not a copy. A start at 421600 gives 421600 / 320000 = 1, plus 1 is 2.
            // This way it does not depend on the order of calls, which may vary side by side.
            return int((chunk.data() - take.data()) / (20 * rate)) + 1;
        };
        const auto answer = [&](std::span<const float> chunk) {
            const int n = chunkNumber(chunk);
            if (failingChunks.contains(n)) {
                throw std::runtime_error("chunk " + std::to_string(n) + " failed");
            }
            return words(QStringLiteral("c%1w").arg(n), 5);
        };
        // Captures the log separately for each run and turns a failure into its message, so that
        // failed and successful runs can be compared in the same way.
        const auto run = [&](const ChunkDecoders& decoders, QStringList& lines) -> QString {
            ScopedLogCapture log;
            QString outcome;
            try {
                outcome = LongTakeTranscription::transcribe(take, rate, decoders).text;
            } catch (const std::runtime_error& error) {
                outcome = QString::fromStdString(error.what());
            }
            lines = log->lines();
            return outcome;
        };
        QStringList inTurnLines;
        const QString inTurn = run(
            [&](const QString&, const ChunkSettings&) {
                return chunksInTurn([&](std::span<const float> chunk) {
                    const QString text = answer(chunk);
                    log().notice("window of chunk %ld", chunkNumber(chunk));
                    return text;
                });
            },
            inTurnLines);
        QStringList sideBySideLines;
        const QString sideBySide = run(
            [&](const QString&, const ChunkSettings&) {
                return chunksSideBySide(
                    [&](std::span<const float> chunk, const platform::CancelFlag&) {
                        const int n = chunkNumber(chunk);
                        // The line is handed back as an action instead of being logged here, since
                        // windows running at the same time may finish in any order while the lines
                        // must match those of the pass in turn. n is captured by value because the
                        // action can run after this call has returned.
                        return WindowText{answer(chunk), [n] { log().notice("window of chunk %ld", n); }};
                    },
                    3);
            },
            sideBySideLines);
        QCOMPARE(sideBySide, inTurn);
        QCOMPARE(sideBySideLines, inTurnLines);
        QVERIFY(inTurnLines.size() >= 2);  // at least the first chunk's window and its line
        if (!failingChunks.isEmpty()) {
            // When chunks 2 and 3 both fail, 3 may do so first side by side, yet the error
            // reported must be that of the earlier chunk.
            QCOMPARE(inTurn, QStringLiteral("chunk 2 failed"));
        }
    }
};

QTEST_GUILESS_MAIN(TestLongTake)
#include "test_long_take.moc"
