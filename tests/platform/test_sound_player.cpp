// SORBELIN_DESKTOP_TEST: plays on the sound server of the headless test desktop and records
// its null sink.
#include "hud/CueChoice.h"
#include "hud/CueSoundLibrary.h"
#include "platform/FileSystem.h"
#include "platform/linux/MemorySoundFile.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/SoundTheme.h"
#include "platform/UserDefaults.h"
#include "TestDesktop.h"
#include "VirtualClock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <thread>

using platform::linux_::MemorySoundFile;
using platform::linux_::PulseConnection;
using platform::linux_::PulseSoundPlayer;

namespace {

// Passed to parec as the output rate and used as the divisor when a recording is measured. The two
// uses must agree, or each recorded duration comes out wrong.
constexpr int kRecordRate = 44100;

QString resourceFolder()
{
    return qEnvironmentVariable("SORBELIN_SOURCE_DIR") + QStringLiteral("/resources");
}

// Gives empty bytes both for a file that cannot be opened and for one that holds nothing, so
// callers test isEmpty() to cover both.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The audible part of a signal: from the first to the last sample above the threshold, and the
// energy of the whole signal (the recording's silence adds nothing to it).
struct Span {
    double seconds = 0;
    double energy = 0;
};

// Searches from both ends. With ten samples of which numbers 3 to 6 are audible, the forward
// search gives begin 3, the reverse search skips 3 and gives end 7, and the span is 4 samples
// long.
Span audibleSpan(const std::vector<float>& mono, int rate, float threshold)
{
    const auto above = [&](float v) { return std::abs(v) > threshold; };
    const auto first = std::find_if(mono.begin(), mono.end(), above);
    const auto last = std::find_if(mono.rbegin(), mono.rend(), above);
    // A signal with nothing above the threshold has to leave here: begin would be the size and end
    // 0, and the unsigned subtraction below would wrap to a huge length.
    if (first == mono.end()) {
        return {};
    }
    const auto begin = static_cast<size_t>(first - mono.begin());
    const auto end = mono.size() - static_cast<size_t>(last - mono.rbegin());
    double energy = 0;
    for (const float v : mono) {
        energy += double(v) * v;
    }
    // Dividing the sum of squares by the rate turns it into energy over time, so a file and a
    // recording with different sample rates can be compared.
    return {double(end - begin) / rate, energy / rate};
}

// Returns an empty vector for bytes that cannot be opened, and then leaves *rate as the caller set
// it.
std::vector<float> monoOf(const QByteArray& bytes, int* rate)
{
    auto file = MemorySoundFile::open(bytes);
    if (!file) {
        return {};
    }
    *rate = file->sampleRate();
    const std::vector<float> all = file->readAll();
    const int channels = file->channels();
    std::vector<float> mono(all.size() / size_t(channels));
    for (size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            // Samples are interleaved by frame: with two channels, frame 3 is all[6] and all[7].
            // The sum is then averaged, so equal channels keep their level.
            sum += all[i * size_t(channels) + size_t(c)];
        }
        mono[i] = sum / float(channels);
    }
    return mono;
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0;
    for (const float v : samples) {
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

// Records the default sink's monitor as mono floats. The first buffer of a monitor arrives
// late, so play() waits for it before the sound starts.
class SinkRecorder {
public:
    SinkRecorder()
    {
        // The raw stream has no header, so this format is the only agreement about its layout:
        // recordFor() copies the bytes straight into floats and counts one sample per frame.
        process_.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=test_sink.monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(kRecordRate),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    ~SinkRecorder()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }

    // 4096 bytes are 1024 floats, about 23 ms of sound. Returns false if that much has not arrived
    // within five seconds, for instance because parec did not start.
    bool waitUntilRecording()
    {
        QElapsedTimer timer;
        timer.start();
        while (bytes_.size() < 4096 && timer.elapsed() < 5000) {
            process_.waitForReadyRead(100);
            bytes_ += process_.readAllStandardOutput();
        }
        return bytes_.size() >= 4096;
    }

    // Returns everything captured since the recorder started, including what waitUntilRecording()
    // collected. The result therefore opens with silence, which audibleSpan() trims from the
    // length.
    std::vector<float> recordFor(double seconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < seconds * 1000) {
            process_.waitForReadyRead(50);
            bytes_ += process_.readAllStandardOutput();
        }
        // The division drops a float whose bytes have only partly arrived.
        std::vector<float> samples(size_t(bytes_.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes_.constData(), samples.size() * sizeof(float));
        return samples;
    }

private:
    QProcess process_;
    QByteArray bytes_;
};

}  // namespace

// The sound server plays in real time, so these tests wait on QElapsedTimer, sleeps and the event
// loop; the VirtualClock is only handed to the connection.
class TestSoundPlayer : public QObject {
    Q_OBJECT

private slots:
    void init() { SORBELIN_REQUIRE_DESKTOP(); }

    // The recorded sound lasts as long as the file's and is as loud as the file times the
    // cue's volume.
    void playsTheSoundAtItsVolume_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("file");
        QTest::addColumn<float>("volume");
        // The volume column is only the expected level. The test never hands it to the library,
        // which gets nothing but the choice.
        QTest::newRow("own start cue") << "kib:deep" << resourceFolder() + "/Sounds/deep-start.wav" << 0.7f;
        QTest::newRow("system sound") << "system:bell" << platform::linux_::soundThemeFolder() + "/bell.oga" << 0.8f;
    }

    void playsTheSoundAtItsVolume()
    {
        QFETCH(QString, choice);
        QFETCH(QString, file);
        QFETCH(float, volume);
        const QByteArray bytes = readAll(file);
        if (bytes.isEmpty()) {
            QSKIP(qPrintable(file + " is not installed"));
        }
        int fileRate = 0;
        const std::vector<float> expected = monoOf(bytes, &fileRate);
        QVERIFY(!expected.empty());
        // The cut is at 5% of the peak, lowered for the recording by the volume so that both
        // signals are cut at the same point of the waveform. With a peak of 0.5 and volume 0.7 the
        // recording is cut at 0.0175 and the file at 0.025.
        const float threshold = 0.05f * peakOf(expected) * volume;
        const Span want = audibleSpan(expected, fileRate, threshold / volume);

        VirtualClock clock;
        auto connection = std::make_shared<PulseConnection>(clock);
        PulseSoundPlayer player(connection);
        platform::MemoryUserDefaults defaults;
        platform::LocalFileSystem files;
        CueSoundLibrary cues({defaults, files, player, resourceFolder(), platform::linux_::soundThemeFolder()});
        defaults.setString("kib.cueStart", choice);
        cues.preloadCues();

        SinkRecorder recorder;
        QVERIFY(recorder.waitUntilRecording());
        cues.playStartCue();
        // The extra second leaves room for the delay before the sound starts; without it the tail
        // could be missing and the span too short.
        const std::vector<float> recorded = recorder.recordFor(want.seconds + 1.0);
        const Span got = audibleSpan(recorded, kRecordRate, threshold);
        QVERIFY2(std::abs(got.seconds - want.seconds) < 0.05,
                 qPrintable(QStringLiteral("recorded %1 s, file %2 s").arg(got.seconds).arg(want.seconds)));
        // Energy grows with the square of the amplitude, so the root gives back the volume: at 0.7
        // the energy ratio is 0.49, and 0.665 to 0.735 passes.
        const double ratio = std::sqrt(got.energy / want.energy);
        QVERIFY2(std::abs(ratio - volume) < 0.05 * volume,
                 qPrintable(QStringLiteral("level ratio %1 for volume %2").arg(ratio).arg(volume)));
        QTRY_COMPARE(player.playingCount(), 0);
    }

    // A second sound does not cut the first: both play to their ends.
    void soundsOverlap()
    {
        const QByteArray bytes = readAll(resourceFolder() + "/Sounds/deep-start.wav");
        QVERIFY(!bytes.isEmpty());
        int rate = 0;
        const std::vector<float> expected = monoOf(bytes, &rate);
        const float threshold = 0.05f * peakOf(expected);
        const Span one = audibleSpan(expected, rate, threshold);

        VirtualClock clock;
        PulseSoundPlayer player(std::make_shared<PulseConnection>(clock));
        SinkRecorder recorder;
        QVERIFY(recorder.waitUntilRecording());
        QVERIFY(player.play(bytes, 1.0f));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QVERIFY(player.play(bytes, 1.0f));
        // The length check below would also pass if the second sound replaced the first, so this
        // count is what shows both alive at once.
        QTRY_COMPARE(player.playingCount(), 2);
        const Span got = audibleSpan(recorder.recordFor(one.seconds + 1.2), kRecordRate, threshold);
        // The second sound starts 200 ms after the first, so the whole should last about 0.2 s
        // longer than one; 0.15 leaves 50 ms for jitter.
        QVERIFY2(got.seconds > one.seconds + 0.15,
                 qPrintable(QStringLiteral("recorded %1 s for two sounds of %2 s").arg(got.seconds).arg(one.seconds)));
    }

    void bytesThatAreNoSoundPlayNothing()
    {
        VirtualClock clock;
        PulseSoundPlayer player(std::make_shared<PulseConnection>(clock));
        QVERIFY(!player.play(QByteArray(), 1.0f));
        // The explicit length is needed because the size field contains zero bytes, where a plain
        // C string would end.
        QVERIFY(!player.play(QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24), 1.0f));
        // Twenty bytes of a real WAV hold the 12-byte RIFF header and one 8-byte chunk header, so
        // no sample is reached.
        QVERIFY(!player.play(readAll(resourceFolder() + "/Sounds/deep-start.wav").left(20), 1.0f));
        QCOMPARE(player.playingCount(), 0);
    }

    // Without a sound server a play returns at once and nothing is left behind.
    void noServerBlocksNothing()
    {
        const QByteArray bytes = readAll(resourceFolder() + "/Sounds/tick-start.wav");
        QVERIFY(!bytes.isEmpty());
        VirtualClock clock;
        auto connection = std::make_shared<PulseConnection>(clock, QStringLiteral("unix:/nonexistent/pulse/native"));
        {
            // The inner scope destroys the player while the test still holds the connection.
            PulseSoundPlayer player(connection);
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < 20; ++i) {
                // The result is true even with no server to play on: it does not tell whether
                // anything is heard.
                QVERIFY(player.play(bytes, 0.5f));
            }
            QVERIFY2(timer.elapsed() < 200, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
            QTRY_COMPARE(player.playingCount(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "test_sound_player.moc"
