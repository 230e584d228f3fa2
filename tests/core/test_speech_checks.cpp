/*
 * Pins down the checks made on recorded audio and on the text recognised from it: loudness,
 * presence of a signal, voiced time, word counts and the filter for stock phrases. Each free
 * function is run over a table of rows that sit on or beside its thresholds, with NaN and infinity
 * among the samples. The last test feeds the same samples to RunningSpeechChecks in random pieces
 * and demands the results of the whole-take functions. Exact equality matters there, so the order
 * and precision of the summing are part of what is tested.
 */
#include "core/SpeechChecks.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

std::vector<float> constant(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

}  // namespace

// Several slots carry the name of the function they test. Inside the class the plain name finds
// the slot, so calls to the tested function need the leading "::".
class TestSpeechChecks : public QObject {
    Q_OBJECT

private slots:
    void wordCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blanks only") << "   " << 0;
        QTest::newRow("line break with blanks around") << "  hello \n world  " << 2;
        QTest::newRow("punctuation does not split") << "hello,world" << 1;
        // The pair "\r\n" must not produce an empty word between its two characters: a, b, c and d
        // make 4.
        QTest::newRow("tabs and paragraph breaks") << "a\tb\u2029c\r\nd" << 4;
        QTest::newRow("no-break and ideographic spaces split") << "a\u00a0b\u3000c" << 3;
        // U+200B is a format character and not a space, despite its name, so both letters stay in
        // one word.
        QTest::newRow("zero-width space is not whitespace") << "a\u200bb" << 1;
        // A combining mark joins the blank in front of it into one cluster, which still
        // separates words.
        QTest::newRow("blank carrying a combining mark") << "a \u0301b" << 2;
        QTest::newRow("accented letters stay in the word") << "cafe\u0301 ole\u0301" << 2;
        QTest::newRow("letters outside the basic plane") << "\U0001D400\U0001D401 x" << 2;
    }

    void wordCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(::wordCount(text), count);
        // Counting and splitting must follow the same rule; a change to one has to be made in the
        // other.
        QCOMPARE(splitIntoWords(text).size(), count);
    }

    void splitIntoWordsKeepsThePieces()
    {
        QCOMPARE(splitIntoWords(" one\ttwo  three\n"), QStringList({"one", "two", "three"}));
        // The combining mark goes with the blank it sits on and does not turn up at the start of
        // "b".
        QCOMPARE(splitIntoWords("a \u0301b"), QStringList({"a", "b"}));
    }

    void rootMeanSquare_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<float>("rms");
        QTest::newRow("empty") << std::vector<float>{} << 0.0f;
        // With no finite sample left the result is 0, not the NaN that 0 / 0 would give.
        QTest::newRow("only NaN and infinities") << std::vector<float>{kNaN, kInfinity, -kInfinity} << 0.0f;
        QTest::newRow("constant") << constant(100, 0.5f) << 0.5f;
        // The two finite samples give (0.25 + 0.25) / 2 = 0.25 and a root of 0.5. Dividing by all
        // four samples would give about 0.354.
        QTest::newRow("NaN among samples is ignored") << std::vector<float>{0.5f, kNaN, -0.5f, kInfinity} << 0.5f;
        // (9 + 16) / 2 = 12.5.
        QTest::newRow("three and four") << std::vector<float>{3, 4} << std::sqrt(12.5f);
    }

    void rootMeanSquare()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(float, rms);
        QCOMPARE(::rootMeanSquare(samples), rms);
    }

    void rootMeanSquareAccumulatesInSinglePrecisionInSampleOrder()
    {
        // After a loud first sample (square 2^24) a single-precision sum no longer grows by 1,
        // so a million quiet samples vanish; in the other order they all count.
        std::vector<float> loudFirst = {4096.0f};
        loudFirst.insert(loudFirst.end(), 1'000'000, 1.0f);
        // 4096 squared is 16,777,216, and adding 1 to that in a float rounds back to the same
        // value. The sum stays there, though the divisor counts all 1,000,001 samples, and the
        // result is about 4.096.
        QCOMPARE(::rootMeanSquare(loudFirst), std::sqrt(16'777'216.0f / 1'000'001.0f));

        std::vector<float> loudLast(1'000'000, 1.0f);
        loudLast.push_back(4096.0f);
        // Here the ones reach 1,000,000 exactly before the loud square is added, so the sum is
        // 17,777,216 and the result about 4.216. Summing in double, or in another order, would
        // break one of the two comparisons.
        QCOMPARE(::rootMeanSquare(loudLast), std::sqrt(17'777'216.0f / 1'000'001.0f));
    }

    void hasSignal_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<bool>("signal");
        QTest::newRow("empty") << std::vector<float>{} << false;
        QTest::newRow("only non-finite") << std::vector<float>{kNaN, kInfinity} << false;
        QTest::newRow("silence") << constant(16000, 0.0f) << false;
        // Below the peak threshold of 0.005, so it passes on its RMS alone. Either test is enough
        // for a signal.
        QTest::newRow("quiet but steady: RMS 0.004") << constant(16000, 0.004f) << true;
        QTest::newRow("below both thresholds") << constant(16000, 0.0009f) << false;
        QTest::newRow("RMS exactly 0.001") << constant(16000, 0.001f) << true;
        auto click = constant(16000, 0.0f);
        // One sample of 0.005 in 16,000 gives an RMS of about 0.00004, far below 0.001, so the
        // peak alone decides these rows.
        click[8000] = 0.005f;
        QTest::newRow("one sample at the peak threshold") << click << true;
        // Each row stores its own copy of the samples, so the vector can be changed and used
        // again.
        click[8000] = -0.005f;
        QTest::newRow("negative peak") << click << true;
        click[8000] = 0.0049f;
        QTest::newRow("one sample below the peak threshold") << click << false;
        auto loudNaN = constant(16000, 0.0f);
        loudNaN[10] = kInfinity;
        loudNaN[11] = kNaN;
        // The finite samples left are all zero, so neither the RMS nor the peak may report a
        // signal.
        QTest::newRow("infinity is not a peak") << loudNaN << false;
    }

    void hasSignal()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(bool, signal);
        QCOMPARE(::hasSignal(samples), signal);
    }

    void voicedDuration_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("voicedSamples");
        QTest::addColumn<double>("voicedSeconds");
        // A frame is the rate divided by 50, here 320 samples or 20 ms. The remaining 319 fall one
        // short of a second frame and are dropped: 320 / 16000 = 0.02 s.
        QTest::newRow("one whole frame, partial frame ignored") << constant(639, 0.01f) << 16000 << qint64(320) << 0.02;
        QTest::newRow("shorter than one frame") << constant(319, 0.5f) << 16000 << qint64(0) << 0.0;
        // The frame threshold is inclusive: 0.003 counts as voiced and 0.0029 does not.
        QTest::newRow("constant 0.003 is voiced") << constant(16000, 0.003f) << 16000 << qint64(16000) << 1.0;
        QTest::newRow("constant 0.0029 is not") << constant(16000, 0.0029f) << 16000 << qint64(0) << 0.0;
        // 40 / 50 is 0 in integers, so the frame length is raised to one sample. Three of the four
        // samples are loud enough, and 3 / 40 = 0.075 s.
        QTest::newRow("rate below 50 uses one-sample frames")
            << std::vector<float>{0.01f, 0, 0.01f, 0.01f} << 40 << qint64(3) << 0.075;
        QTest::newRow("rate 49 is integer-divided") << constant(10, 0.01f) << 49 << qint64(10) << 10.0 / 49;
        // A rate of zero or less must be caught before it is used as a divisor.
        QTest::newRow("rate of 0 measures nothing") << constant(100, 0.5f) << 0 << qint64(0) << 0.0;
        QTest::newRow("negative rate measures nothing") << constant(100, 0.5f) << -16000 << qint64(0) << 0.0;
        QTest::newRow("empty") << std::vector<float>{} << 16000 << qint64(0) << 0.0;

        // A frame's sum is divided by the whole frame length, so NaN makes it quieter.
        auto halfNaN = constant(320, 0.004f);
        // 160 samples of 0.004 averaged over 320 give an RMS of about 0.0028, just under 0.003.
        // Divided by the 160 finite ones it would be 0.004 and voiced. rootMeanSquare() does leave
        // such samples out of its divisor.
        std::fill(halfNaN.begin(), halfNaN.begin() + 160, kNaN);
        QTest::newRow("non-finite samples count as silence") << halfNaN << 16000 << qint64(0) << 0.0;
        auto mixed = constant(320, 0.0f);
        // resize() keeps the first 320 zeros and appends 640 samples of 0.01, which makes two
        // voiced frames: 640 / 16000 = 0.04 s.
        mixed.resize(960, 0.01f);
        QTest::newRow("silent frame then two voiced") << mixed << 16000 << qint64(640) << 0.04;
        // 44100 / 50 = 882. Three frames make 2646 samples or 0.06 s, and the last 10 samples are
        // dropped.
        QTest::newRow("44.1 kHz frames of 882") << constant(882 * 3 + 10, 0.01f) << 44100 << qint64(2646) << 0.06;
    }

    void voicedDuration()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(int, rate);
        QFETCH(qint64, voicedSamples);
        QFETCH(double, voicedSeconds);
        const VoicedDuration voiced = ::voicedDuration(samples, rate);
        QCOMPARE(voiced.samples, voicedSamples);
        QCOMPARE(voiced.seconds, voicedSeconds);
        QVERIFY(std::isfinite(voiced.seconds));
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("punctuation dropped") << "Thanks for watching!" << "thanks for watching";
        QTest::newRow("hyphen leaves no space") << "Bye-bye" << "byebye";
        // Nothing but punctuation leaves an empty text, which isHallucination() treats as stock.
        QTest::newRow("punctuation only") << "?!…" << "";
        QTest::newRow("runs of blanks and ends") << "  Thank   you  " << "thank you";
        // Only the ordinary space survives as a separator. Other white space is dropped like
        // punctuation, so the words on either side run together.
        QTest::newRow("tab and line break vanish") << "thank\tyou\nall" << "thankyouall";
        QTest::newRow("no-break space vanishes") << "thank\u00a0you" << "thankyou";
        QTest::newRow("digits and marks stay") << "Cafe\u0301 42" << "cafe\u0301 42";
        // Under Turkish rules "I" would become a dotless i and the stock phrases would no longer
        // match. The dotted capital becomes i plus a combining dot.
        QTest::newRow("locale-independent lower case") << "TITLE İ" << "title i\u0307";
        // Dropping the notes leaves blanks at both ends, so trimming has to take effect after the
        // symbols are gone.
        QTest::newRow("symbols dropped") << "♪ you ♪" << "you";
    }

    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QCOMPARE(normalizeForHallucinationCheck(text), normalized);
    }

    void isHallucination_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stock");
        QTest::newRow("thank you.") << "Thank you." << true;
        QTest::newRow("YOU with blanks") << "  YOU  " << true;
        QTest::newRow("bye!") << "Bye!" << true;
        QTest::newRow("thanks for watching") << "Thanks for watching." << true;
        QTest::newRow("thank you for watching") << "Thank you for watching!" << true;
        QTest::newRow("subtitles by prefix") << "Subtitles by the community" << true;
        // Normalizes to the empty text, as the next row has from the start; both count as stock.
        QTest::newRow("three full stops") << "..." << true;
        QTest::newRow("empty") << "" << true;
        // Apart from the subtitles prefix, the whole normalized text has to equal a stock phrase;
        // beginning with one is not enough.
        QTest::newRow("more than a stock phrase") << "Thank you very much" << false;
        QTest::newRow("byebye") << "byebye" << false;
        QTest::newRow("prefix must start the text") << "The subtitles by me" << false;
        QTest::newRow("prefix alone") << "Subtitles by" << true;
        // The prefix is compared without asking for a word boundary after it.
        QTest::newRow("prefix runs into a longer word") << "Subtitles bymark" << true;
        // The accent joins the "y" into one character, so the text no longer begins with the
        // prefix, although its code units do.
        QTest::newRow("accent on the last letter of the prefix") << "Subtitles by\u0301 the community" << false;
        QTest::newRow("ordinary speech") << "Send the report tomorrow" << false;
    }

    void isHallucination()
    {
        QFETCH(QString, text);
        QFETCH(bool, stock);
        QCOMPARE(::isHallucination(text), stock);
    }

    // Summed piece by piece as a take arrives, the checks are those of the whole take, bit for
    // bit, whatever the pieces.
    void runningChecksAreThoseOfTheWholeTake_data()
    {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("largestPiece");
        QTest::newRow("16 kHz, small pieces") << 16000 << 7;
        QTest::newRow("16 kHz, audio buffers") << 16000 << 2048;
        // 0 stands for the whole take in a single piece.
        QTest::newRow("16 kHz, one piece") << 16000 << 0;
        QTest::newRow("40 Hz, frames of one sample") << 40 << 5;
    }

    void runningChecksAreThoseOfTheWholeTake()
    {
        QFETCH(int, sampleRate);
        QFETCH(int, largestPiece);
        // A fixed seed gives the same samples and pieces on each run, so a failure can be
        // repeated.
        std::mt19937 random(109);
        // From silence, through a level below both signal thresholds and one with an RMS of about
        // 0.0023, which is a signal but too quiet for voiced 320-sample frames, up to clearly
        // loud.
        for (const float level : {0.0f, 0.0009f, 0.004f, 0.2f}) {
            // At 16 kHz this is 150 frames of 320 and 11 samples over, so the running checks also
            // meet an unfinished frame at the end.
            std::vector<float> take(48'011);
            for (float& sample : take) {
                // The remainder lies in 0 to 2000 and becomes -1000 to 1000, so samples range from
                // -level to level. The conversion to int comes before the subtraction because the
                // generator's values are unsigned and would wrap.
                sample = level * float(int(random() % 2001) - 1000) / 1000.0f;
            }
            take[17] = std::numeric_limits<float>::quiet_NaN();
            take[40'000] = std::numeric_limits<float>::infinity();
            // Made anew for each level, as it carries its sums from one add() to the next.
            RunningSpeechChecks running(sampleRate);
            for (size_t at = 0; at < take.size();) {
                // At least one sample per piece, so the loop moves forward; the next line cuts the
                // last piece to what remains.
                const size_t piece = largestPiece == 0 ? take.size() : 1 + random() % size_t(largestPiece);
                const size_t n = std::min(piece, take.size() - at);
                running.add(std::span<const float>(take).subspan(at, n));
                at += n;
            }
            // QCOMPARE allows a small difference between floating-point values, so plain == is
            // used here and for the seconds.
            QVERIFY(running.rootMeanSquare() == ::rootMeanSquare(take));  // exactly, not nearly
            QCOMPARE(running.hasSignal(), ::hasSignal(take));
            QCOMPARE(running.voicedDuration().samples, ::voicedDuration(take, sampleRate).samples);
            QVERIFY(running.voicedDuration().seconds == ::voicedDuration(take, sampleRate).seconds);
        }
        // Asked before any sample has arrived, the checks must give the same answers as for an
        // empty take.
        QCOMPARE(RunningSpeechChecks(sampleRate).hasSignal(), false);
        QCOMPARE(RunningSpeechChecks(sampleRate).rootMeanSquare(), 0.0f);
    }
};

// Needs no application object, since the tested functions work on plain samples and strings.
QTEST_APPLESS_MAIN(TestSpeechChecks)
#include "test_speech_checks.moc"
