/*
 * Checks that audio converted to 16 kHz mono comes out the same however the input is cut into
 * buffers, and that its length and loudness are right. A generated tone goes through
 * convertInPieces once whole and once in uneven pieces, each time with a new converter, since a
 * converter carries state from one buffer to the next. Formats that cannot be converted are tried
 * separately.
 */
#include "speech/SampleConverter.h"

#include <QtTest>

#include <cmath>

namespace {

// Feeds one converter piece after piece, repeating the list of sizes until the input is used up.
// Sizes must be above zero, or the loop would never advance.
std::vector<float> convertInPieces(const platform::AudioFormat& format, const std::vector<float>& interleaved,
                                   const std::vector<int>& pieceFrames)
{
    auto converter = SampleConverter::make(format);
    std::vector<float> all;
    std::vector<float> out;
    size_t frame = 0;
    const auto channels = static_cast<size_t>(format.channels);
    const size_t frames = interleaved.size() / channels;
    for (size_t i = 0; frame < frames; ++i) {
        // Sizes count frames, not samples, and the last piece is cut to what remains. The offset
        // below is therefore multiplied by the channels: frame 1024 in stereo starts at sample
        // 2048.
        const size_t piece = std::min(frames - frame, static_cast<size_t>(pieceFrames[i % pieceFrames.size()]));
        converter->convert({interleaved.data() + frame * channels, static_cast<qsizetype>(piece), format}, out);
        // Each call replaces the contents of out, so the result has to be collected here.
        all.insert(all.end(), out.begin(), out.end());
        frame += piece;
    }
    return all;
}

}  // namespace

class TestSampleConverter : public QObject {
    Q_OBJECT

private slots:
    void bufferBoundariesDoNotChangeTheResult_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("16 kHz mono passes through") << 16000.0 << 1;
        QTest::newRow("16 kHz stereo") << 16000.0 << 2;
        QTest::newRow("44.1 kHz mono") << 44100.0 << 1;
        QTest::newRow("48 kHz stereo") << 48000.0 << 2;
        QTest::newRow("8 kHz mono, upsampled") << 8000.0 << 1;
    }

    void bufferBoundariesDoNotChangeTheResult()
    {
        QFETCH(double, rate);
        QFETCH(int, channels);
        const platform::AudioFormat format{rate, channels};
        const size_t frames = static_cast<size_t>(rate / 2);  // half a second of a 440 Hz tone
        std::vector<float> interleaved;
        for (size_t f = 0; f < frames; ++f) {
            const auto x = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(f) / rate));
            for (int c = 0; c < channels; ++c) {
                interleaved.push_back(c == 0 ? x : -x * 0.5f);
            }
        }
        const std::vector<float> whole = convertInPieces(format, interleaved, {static_cast<int>(frames)});
        // A single frame and seven frames are less than some resampling steps need, so they test
        // what is kept between calls.
        const std::vector<float> pieces = convertInPieces(format, interleaved, {1024, 441, 1, 7, 333});
        QCOMPARE(pieces.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            QVERIFY2(std::abs(pieces[i] - whole[i]) < 1e-5f, qPrintable(QString::number(i)));
        }
        // Half a second at 16 kHz is 8000 samples whatever the input rate; one sample is allowed
        // for rounding at the ends.
        QVERIFY(std::abs(static_cast<double>(whole.size()) - 8000.0) <= 1.0);

        // The tone survives: the mono mix of (x, -x/2) is x/4 for stereo.
        const double amplitude = channels == 2 ? 0.125 : 0.5;
        double sum = 0;
        for (const float x : whole) {
            sum += static_cast<double>(x) * x;
        }
        // The root mean square of a sine is its amplitude divided by the square root of two: about
        // 0.354 for mono and 0.088 for stereo.
        QVERIFY(std::abs(std::sqrt(sum / static_cast<double>(whole.size())) - amplitude / std::sqrt(2.0)) < 0.01);
    }

    void unusableFormatsAreRefused()
    {
        QVERIFY(!SampleConverter::make({0, 1}));
        QVERIFY(!SampleConverter::make({16000, 0}));
        QVERIFY(!SampleConverter::make({std::nan(""), 1}));
        auto converter = SampleConverter::make({16000, 1});
        // Starts with a stale sample, so the check for emptiness proves that a refused buffer
        // clears the output.
        std::vector<float> out{1.0f};
        const float x = 0.5f;
        // The converter was made for 16000 Hz and must refuse a buffer that says 48000.
        QVERIFY(!converter->convert({&x, 1, {48000, 1}}, out));
        QVERIFY(out.empty());
    }
};

QTEST_GUILESS_MAIN(TestSampleConverter)
#include "test_sample_converter.moc"
