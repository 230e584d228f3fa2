/*
 * Drives MicrophoneCapture through whole takes without audio hardware. init() builds fake devices,
 * a fake input and a capture on a virtual clock; the tests then start the capture, push buffers
 * into the current fake stream and check the samples, levels, readings and recorded order of
 * stream calls. The fakes supply the failures too: a script set before start() decides how opening
 * goes, and a configuration change fired later may end the take. Each start() makes a new stream,
 * so stream() has to be asked again after it.
 */
#include "core/KibError.h"
#include "RecordingAudioDevices.h"
#include "RecordingAudioInput.h"
#include "speech/MicrophoneCapture.h"
#include "VirtualClock.h"

#include <QtTest>

#include <cmath>

using OpenResult = platform::AudioInputStream::OpenResult;

namespace {

std::vector<float> constant(size_t count, float value)
{
    return std::vector<float>(count, value);
}

// Truncates to whole nanoseconds, so 2.5 s gives 2500000000. The tests compare timestamps for
// equality, which holds only while the capture converts clock seconds in the same way.
quint64 nanoseconds(double seconds)
{
    return static_cast<quint64>(seconds * 1e9);
}

}  // namespace

class TestMicrophoneCapture : public QObject {
    Q_OBJECT

private:
    // Not rebuilt by init(), so time runs on from test to test and row to row. Expected timestamps
    // are therefore read from the clock and never written as fixed numbers.
    VirtualClock clock_;
    std::unique_ptr<RecordingAudioDevices> devicesOwner_;
    std::unique_ptr<RecordingAudioInput> inputOwner_;
    // Declared after the clock and both owners because it is constructed from references to them:
    // members are destroyed in reverse order, so the capture goes first.
    std::unique_ptr<MicrophoneCapture> capture_;
    int lost_ = 0;

    // Names the newest stream only. After another start() the same call yields a different object,
    // so older streams have to be fetched by index.
    RecordingAudioInput::Stream& stream() { return inputOwner_->lastStream(); }

private slots:
    // Qt Test runs this before every test slot, and the table tests call it again for each row so
    // that call lists, scripts and the loss count start fresh.
    void init()
    {
        // The old capture has to go before the fakes it refers to are replaced in the next two
        // statements.
        capture_.reset();
        devicesOwner_ = std::make_unique<RecordingAudioDevices>();
        inputOwner_ = std::make_unique<RecordingAudioInput>();
        devicesOwner_->addInput(5, "usb", "USB Headset");
        devicesOwner_->addInput(6, "builtin", "Built-in Microphone");
        capture_ = std::make_unique<MicrophoneCapture>(*inputOwner_, *devicesOwner_, clock_);
        lost_ = 0;
        capture_->onInputLost = [this] { ++lost_; };
    }

    void cleanup() { capture_.reset(); }

    void failedStartsLeaveTheCaptureIdle()
    {
        struct Row {
            const char* name;
            std::optional<AudioDeviceID> device;
            RecordingAudioInput::Script script;
            KibError error;
            QStringList calls;
        };
        // Changes one thing in a default script, so each row fails for exactly the reason it
        // names.
        const auto script = [](auto change) {
            RecordingAudioInput::Script s;
            change(s);
            return s;
        };
        // Even when opening itself is refused, the capture is expected to stop the stream. Only
        // the row that fails in start gets as far as installing a tap, and there the tap is
        // removed before the stop.
        const QStringList pinnedOpen{"open 5", "stop"};
        const std::vector<Row> rows = {
            {"device cannot be set", 5, script([](auto& s) { s.openResult = OpenResult::deviceRefused; }),
             KibError::captureFailed("Could not use that microphone."), pinnedOpen},
            {"no server to pin on", 5, script([](auto& s) { s.openResult = OpenResult::noInput; }),
             KibError::noInputDevice(), pinnedOpen},
            {"read back names another device", 5, script([](auto& s) { s.readBackDevice = 6; }),
             KibError::captureFailed("The microphone did not switch."), pinnedOpen},
            {"read back fails", 5, script([](auto& s) { s.readBackFails = true; }),
             KibError::captureFailed("The microphone did not switch."), pinnedOpen},
            {"no default input", std::nullopt, script([](auto& s) { s.openResult = OpenResult::noInput; }),
             KibError::noInputDevice(), {"open default", "stop"}},
            {"no channels", std::nullopt, script([](auto& s) { s.format = {16000, 0}; }), KibError::noInputDevice(),
             {"open default", "stop"}},
            {"no sample rate", 5, script([](auto& s) { s.format = {0, 1}; }), KibError::noInputDevice(), pinnedOpen},
            {"stream does not start", 5, script([](auto& s) { s.startError = QStringLiteral("Connection refused"); }),
             KibError::captureFailed("Connection refused"),
             {"open 5", "installTap", "start", "removeTap", "stop"}},
        };
        for (const Row& row : rows) {
            init();
            inputOwner_->script = row.script;
            try {
                capture_->start(row.device);
                // QFAIL returns from the test function, so a start() that throws nothing ends the
                // test under this row's name.
                QFAIL(row.name);
            } catch (const KibError& error) {
                QVERIFY2(error == row.error, qPrintable(QString("%1: %2").arg(row.name, error.errorDescription())));
            }
            QVERIFY2(!capture_->isCapturing() && !capture_->isTapInstalled(), row.name);
            QVERIFY2(!stream().hasTap() && !stream().hasConfigurationHandler(), row.name);
            QVERIFY2(stream().calls() == row.calls, qPrintable(row.name + (": " + stream().calls().join(", "))));
            // With the tap gone the fake has nowhere to hand a buffer, so deliver() reports false.
            QVERIFY2(!stream().deliver(constant(320, 0.5f)), row.name);
        }
    }

    void startPinsTheDeviceThenStampsAndStartsTheStream()
    {
        struct Row {
            const char* name;
            std::optional<AudioDeviceID> device;
            const char* open;
        };
        for (const Row& row : std::vector<Row>{{"pinned", 5, "open 5"},
                                               {"system default", std::nullopt, "open default"},
                                               {"device 0 is the default", 0, "open default"}}) {
            init();
            clock_.advance(2.5);
            capture_->start(row.device);
            // The configuration handler comes last, after the stream has started, which is why a
            // failed start never shows a handler call in its list.
            QVERIFY2(stream().calls() == (QStringList{row.open, "installTap", "start", "handler set"}),
                     qPrintable(stream().calls().join(", ")));
            QVERIFY2(capture_->isCapturing() && capture_->isTapInstalled(), row.name);
            // Device 0 counts as no choice: it opens the default input and leaves nothing pinned,
            // just like nullopt.
            QVERIFY2(capture_->pinnedDeviceID() == (row.device == AudioDeviceID{0} ? std::nullopt : row.device),
                     row.name);
            QVERIFY2(capture_->readings().engineStartedAt == nanoseconds(clock_.monotonicNow()), row.name);
            // Zero means that no audio has arrived yet; starting the stream alone must not stamp
            // it.
            QVERIFY2(capture_->readings().firstAudioAt == 0, row.name);
        }
    }

    // The first three buffers give 1024 + 1024 + 952 = 3000 samples of 0.5, so the fourth, of 2000
    // samples, has to be split: 1800 fill the window and 200 are left out. The sum of squares is
    // 3000 * 0.25 + 1800 * 1 = 2550, and the RMS is sqrt(2550 / 4800), about 0.729.
    void leadStatisticsCoverExactlyTheFirst4800Samples()
    {
        capture_->start(5);
        clock_.advance(0.04);
        // Taken between the two clock steps, so a capture that stamped a later buffer instead of
        // the first would differ by 0.04 s.
        const quint64 firstAt = nanoseconds(clock_.monotonicNow());
        stream().deliver(constant(1024, 0.5f));
        clock_.advance(0.04);
        stream().deliver(constant(1024, 0.5f));
        stream().deliver(constant(952, 0.5f));   // 3000 samples of 0.5
        stream().deliver(constant(2000, 1.0f));  // 1800 of them count
        QCOMPARE(capture_->readings().leadCount, 4800);
        const float sum = capture_->readings().leadSumSquares;
        // Exact comparison of floats works here because 0.25, 1 and all their partial sums up to
        // 2550 are representable without rounding.
        QVERIFY2(sum == 3000 * 0.25f + 1800 * 1.0f, qPrintable(QString::number(sum)));

        stream().deliver(constant(1024, 0.75f));
        const MicrophoneCapture::Readings readings = capture_->readings();
        QCOMPARE(readings.leadCount, 4800);
        QCOMPARE(readings.leadSumSquares, sum);
        QCOMPARE(readings.firstAudioAt, firstAt);
        QVERIFY(std::abs(readings.leadRMS() - std::sqrt(sum / 4800.0)) < 1e-6);
        // With no samples counted the result is 0, not the NaN that 0 / 0 would give.
        QCOMPARE(MicrophoneCapture::Readings{}.leadRMS(), 0.0);

        // The window limits the statistics and not the recording: all 6024 samples come back.
        QCOMPARE(capture_->stop().size(), size_t(1024 * 2 + 952 + 2000 + 1024));
        // Stop leaves the readings for the caller; the next start resets them.
        QCOMPARE(capture_->readings().leadCount, 4800);
        QCOMPARE(capture_->readings().firstAudioAt, firstAt);
        capture_->start(5);
        QCOMPARE(capture_->readings().leadCount, 0);
        QCOMPARE(capture_->readings().leadSumSquares, 0.0f);
        QCOMPARE(capture_->readings().firstAudioAt, quint64(0));
    }

    void emptyOrForeignBuffersAreDropped()
    {
        capture_->start(5);
        stream().deliver({});
        // This buffer is not empty, but its format differs from the one the stream was opened
        // with. It must leave no trace in the timestamp, the levels or the take.
        stream().deliver(constant(640, 0.5f), platform::AudioFormat{44100, 2});
        QCOMPARE(capture_->readings().firstAudioAt, quint64(0));
        QVERIFY(capture_->levels().isEmpty());
        QVERIFY(capture_->stop().empty());
    }

    // One level per buffer, in order of arrival: sqrt(12 * RMS), at most 1. An amplitude of 1/48
    // gives sqrt(0.25) = 0.5 and 1/192 gives sqrt(1/16) = 0.25, while 0.5 would give sqrt(6) and
    // is capped.
    void levelsAreRootsOfTwelveTimesTheBufferRMSCappedAtOne()
    {
        struct Row {
            float amplitude;  // of a constant buffer, so it is also the RMS
            float level;
        };
        const std::vector<Row> rows = {
            {0.0f, 0.0f}, {1.0f / 48, 0.5f}, {1.0f / 12, 1.0f}, {0.5f, 1.0f}, {1.0f / 192, 0.25f}};
        capture_->start(std::nullopt);
        for (const Row& row : rows) {
            stream().deliver(constant(320, row.amplitude));
        }
        const QList<float> levels = capture_->levels();
        QCOMPARE(levels.size(), qsizetype(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            QVERIFY2(std::abs(levels[qsizetype(i)] - rows[i].level) < 1e-5f,
                     qPrintable(QString("%1: %2").arg(rows[i].amplitude).arg(levels[qsizetype(i)])));
        }
    }

    void levelsKeepTheNewestForty()
    {
        capture_->start(std::nullopt);
        // Buffer i has the level sqrt(12 * i / 12000) = sqrt(i / 1000), so each value tells which
        // buffer it came from. Of 45 buffers the oldest five drop out, which makes number 6 the
        // first one left.
        for (int i = 1; i <= 45; ++i) {
            stream().deliver(constant(160, static_cast<float>(i) / 12000.0f));
        }
        const QList<float> levels = capture_->levels();
        QCOMPARE(levels.size(), qsizetype(MicrophoneCapture::maxLevels));
        QVERIFY(std::abs(levels.first() - std::sqrt(6.0f / 1000.0f)) < 1e-5f);
        QVERIFY(std::abs(levels.last() - std::sqrt(45.0f / 1000.0f)) < 1e-5f);
    }

    void stopReturnsTheTakeOnceAndTearsTheStreamDown()
    {
        QVERIFY(capture_->stop().empty());
        capture_->start(5);
        stream().deliver({0.1f, 0.2f});
        stream().deliver({0.3f});
        const std::vector<float> samples = capture_->stop();
        QCOMPARE(samples, (std::vector<float>{0.1f, 0.2f, 0.3f}));
        QVERIFY(capture_->levels().isEmpty());
        QVERIFY(!capture_->isCapturing() && !capture_->isTapInstalled());
        // The first four calls belong to the start. The handler is cleared before the tap and
        // stream go, so the teardown cannot be taken for a lost input.
        QCOMPARE(stream().calls().mid(4), (QStringList{"handler cleared", "removeTap", "stop"}));
        QVERIFY(!stream().deliver({0.4f}));
        QVERIFY(capture_->stop().empty());
    }

    // The second start() comes without a stop() in between. It must discard the first take, so 0.1
    // never reaches the result, and replacing a stream must not count as losing the input.
    void everyStartUsesANewStreamAndForgetsTheOld()
    {
        capture_->start(5);
        stream().deliver({0.1f});
        capture_->start(6);
        QCOMPARE(inputOwner_->streamCount(), 3);  // one made with the capture, one per start
        // Index 0 is the stream made along with the capture, so index 1 is the one the first
        // start() used.
        RecordingAudioInput::Stream& first = inputOwner_->stream(1);
        QVERIFY(first.isDestroyed());
        QVERIFY(!first.fireConfigurationChange());
        stream().deliver({0.7f});
        QCOMPARE(capture_->stop(), std::vector<float>{0.7f});
        QCOMPARE(lost_, 0);
    }

    // The input counts as lost when the stream no longer runs, or when a pinned device is not
    // known to be alive. An unknown state (nullopt) is treated like a dead device, but only if
    // that device was pinned.
    void configurationChangeEndsTheTakeOnlyWhenTheInputIsGone()
    {
        struct Row {
            const char* name;
            std::optional<AudioDeviceID> device;
            std::optional<bool> alive;
            bool running;
            bool lost;
        };
        const std::vector<Row> rows = {
            {"nothing pinned, stream runs", std::nullopt, true, true, false},
            {"nothing pinned, stream stopped", std::nullopt, true, false, true},
            {"nothing pinned, a device went away", std::nullopt, false, true, false},
            {"pinned device alive, stream runs", 5, true, true, false},
            {"pinned device gone", 5, false, true, true},
            {"pinned device cannot tell", 5, std::nullopt, true, true},
            {"pinned device alive, stream stopped", 5, true, false, true},
        };
        for (const Row& row : rows) {
            init();
            capture_->start(row.device);
            stream().deliver({0.25f, 0.5f});
            // Entry 0 is device 5, the first one init() adds and the one the pinned rows use.
            devicesOwner_->devices[0].alive = row.alive;
            stream().setRunning(row.running);
            QVERIFY2(stream().fireConfigurationChange(), row.name);
            QVERIFY2(lost_ == (row.lost ? 1 : 0), row.name);
            QVERIFY2(capture_->isCapturing() == !row.lost, row.name);
            // A lost input leaves the tap for the stop that follows, which returns what was recorded.
            QVERIFY2(capture_->isTapInstalled(), row.name);
            // A second change must not report the same loss twice, and must still report nothing
            // in the rows that survived the first.
            stream().fireConfigurationChange();
            QVERIFY2(lost_ == (row.lost ? 1 : 0), row.name);
            QVERIFY2(capture_->stop() == (std::vector<float>{0.25f, 0.5f}), row.name);
        }
    }

    // Clearing isCapturing() may not depend on the callback, and an empty callback must not be
    // called.
    void changeWithoutAnOwnerCallbackOnlyEndsTheTake()
    {
        capture_->onInputLost = nullptr;
        capture_->start(5);
        stream().setRunning(false);
        stream().fireConfigurationChange();
        QVERIFY(!capture_->isCapturing());
    }

    void otherFormatsAreConvertedTo16kMono()
    {
        // Set before start(), because the format is read when the stream is opened.
        inputOwner_->script.format = {48000, 2};
        capture_->start(std::nullopt);
        std::vector<float> stereo;
        // Writes 4800 interleaved stereo frames, 0.1 s at 48 kHz, which makes 1600 samples at 16
        // kHz. Each becomes the channel mean (0.6 + 0.2) / 2 = 0.4, and as the signal is constant,
        // resampling must not alter it even at the ends.
        for (int i = 0; i < 4800; ++i) {
            stereo.push_back(0.6f);
            stereo.push_back(0.2f);
        }
        stream().deliver(stereo);
        const std::vector<float> samples = capture_->stop();
        QCOMPARE(samples.size(), size_t(1600));
        for (const float x : samples) {
            QVERIFY(std::abs(x - 0.4f) < 1e-6f);
        }
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it; without
// that the meta-object code is missing at link time.
QTEST_GUILESS_MAIN(TestMicrophoneCapture)
#include "test_microphone_capture.moc"
