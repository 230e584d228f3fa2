// SORBELIN_DESKTOP_TEST: drives the real sound server of the headless test desktop.
#include "core/KibError.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/UserDefaults.h"
#include "speech/AudioInputMonitor.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/MicrophoneCapture.h"
#include "TestDesktop.h"
#include "VirtualClock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using platform::linux_::PulseAudioDevices;
using platform::linux_::PulseAudioInput;
using platform::linux_::PulseConnection;

namespace {

const QString kSpeechFile = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// Runs pactl to its end and returns its trimmed standard output. An empty result stands for
// failure, but a command that succeeds and prints nothing looks the same. Callers can take
// emptiness as failure only for commands that print something, such as load-module, which prints
// the index of the new module.
QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // The wait is tested first, so the exit code is read only from a process that has ended. A
    // pactl that could not be started also lands here, because waitForFinished() then returns
    // false. After a timeout, the destructor of QProcess kills the process that is still running.
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        qWarning() << "pactl" << arguments << "failed:" << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A module loaded for one test and unloaded at its end, whatever happens.
class LoadedModule {
public:
    // The first argument is the module's name, since load-module is put in front of the list. The
    // printed index is kept, because unload() needs it to remove exactly this module and no other
    // of the same kind.
    explicit LoadedModule(const QStringList& arguments)
        : index_(pactl(QStringList{QStringLiteral("load-module")} + arguments))
    {
    }
    ~LoadedModule() { unload(); }
    bool loaded() const { return !index_.isEmpty(); }
    // A test may unload in the middle to make a source vanish. Clearing the index turns the
    // destructor's later call into a no-op, so the same index is not unloaded twice. It is cleared
    // even when pactl fails, so there is no second attempt.
    void unload()
    {
        if (!index_.isEmpty()) {
            pactl({QStringLiteral("unload-module"), index_});
            index_.clear();
        }
    }

private:
    QString index_;
};

std::vector<float> readSpeech()
{
    QFile file(kSpeechFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // Two bytes make one sample, so the division drops an odd last byte. The file is headerless,
    // and its samples are read in the host's byte order.
    std::vector<float> samples(static_cast<size_t>(bytes.size() / 2));
    const auto* raw = reinterpret_cast<const qint16*>(bytes.constData());
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(raw[i]) / 32768.0f;
    }
    return samples;
}

// Root mean square, the measure of loudness used to compare a capture with the recording: the
// samples 0.5 and -0.5 give 0.5. An empty vector gives 0 instead of a division by zero.
double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (const float x : samples) {
        // The cast makes the product a double, so a long sum of small squares does not lose them
        // to float rounding.
        sum += static_cast<double>(x) * x;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Writes the file into the fake microphone's FIFO without ever blocking past the deadline.
void feedMicrophone(const QString& fifo, const QString& path, std::atomic<bool>& done)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        done = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open for
    // reading, instead of waiting for a reader. A negative descriptor then skips the loop, and
    // done is still set at the end.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    qsizetype written = 0;
    while (fd >= 0 && written < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        // A pipe may take only part of the data, so the next write starts after the bytes already
        // accepted.
        if (n > 0) {
            written += n;
            continue;
        }
        // Nothing was taken, usually because the pipe is full. The wait for room is limited to 50
        // ms so that the loop gets back to its deadline check.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    // Set after a failure or a timeout too, so it means that the writer has finished, not that the
    // whole file went through. The test therefore also counts frames.
    done = true;
}

// Counts what the real streams hand to their taps, so the test knows when the feed is through.
class CountingInput final : public platform::AudioInput {
public:
    // Only a reference is kept, so the real input must outlive this wrapper.
    explicit CountingInput(platform::AudioInput& real) : real_(real) {}
    // Atomic because the tap adds to it on the audio thread while the test polls it on the main
    // thread.
    std::atomic<qint64> frames{0};
    int configurationChanges = 0;  // main thread

    std::unique_ptr<platform::AudioInputStream> makeStream() override
    {
        // The stream gets a reference to this object, so the counts of all streams made here add
        // up in the same two fields.
        return std::make_unique<Stream>(real_.makeStream(), *this);
    }

private:
    // Passes each call on to the real stream and steps in at two places: the tap, to count frames,
    // and the configuration change handler, to count changes.
    class Stream final : public platform::AudioInputStream {
    public:
        Stream(std::unique_ptr<platform::AudioInputStream> real, CountingInput& owner)
            : real_(std::move(real)), owner_(owner)
        {
        }
        OpenResult open(std::optional<platform::AudioDeviceID> device) override { return real_->open(device); }
        std::optional<platform::AudioDeviceID> currentDevice() const override { return real_->currentDevice(); }
        platform::AudioFormat format() const override { return real_->format(); }
        void installTap(Tap tap) override
        {
            // Frames are added before the buffer is passed on, so when the total is reached the
            // last buffer may still be on its way through the caller's tap. The lambda holds this,
            // so the real stream must not call it once this Stream is gone.
            real_->installTap([this, tap = std::move(tap)](const platform::AudioBufferView& buffer) {
                owner_.frames += buffer.frames;
                tap(buffer);
            });
        }
        void removeTap() override { real_->removeTap(); }
        std::optional<QString> start() override { return real_->start(); }
        bool isRunning() const override { return real_->isRunning(); }
        void stop() override { real_->stop(); }
        void setConfigurationChangeHandler(std::function<void()> onChange) override
        {
            // An empty handler has to stay empty on its way through. Wrapped in the lambda below,
            // it would look like a set handler to the real stream, and calling it would throw
            // std::bad_function_call.
            if (!onChange) {
                real_->setConfigurationChangeHandler({});
                return;
            }
            real_->setConfigurationChangeHandler([this, onChange = std::move(onChange)] {
                ++owner_.configurationChanges;
                onChange();
            });
        }

    private:
        std::unique_ptr<platform::AudioInputStream> real_;
        CountingInput& owner_;
    };

    platform::AudioInput& real_;
};

// A sound server of the test's own, so that it can have no microphone at all without taking
// the shared one's away from the tests that run beside it. Its sources are what the script
// loads: always one output (whose monitor the server offers as a source) and, when asked, a
// silent microphone "mic" as the default.
class PrivateSoundServer {
public:
    // Writes the startup script and launches the server as a child process, but does not wait for
    // it. Call waitReady() before connecting anything to address().
    explicit PrivateSoundServer(bool withMicrophone)
    {
        const QString socket = dir_.filePath(QStringLiteral("native"));
        // The anonymous setting lets clients connect without an authentication cookie shared with
        // this server. The socket path lies in the temporary directory, so each instance has its
        // own address.
        QString script = QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                        "load-module module-null-sink sink_name=speakers\n"
                                        "set-default-sink speakers\n")
                             .arg(socket);
        // Without this part the server falls back to speakers.monitor as its default source, which
        // is the situation that aMonitorIsNeverAMicrophone needs.
        if (withMicrophone) {
            script += QStringLiteral("load-module module-null-source source_name=mic\nset-default-source mic\n");
        }
        QFile config(dir_.filePath(QStringLiteral("server.pa")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(script.toUtf8());
            // Closing flushes the script, so the server finds it complete when it starts.
            config.close();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Off the session bus, whose server name the desktop's own sound server holds already.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("no-bus")));
        environment.remove(QStringLiteral("DISPLAY"));
        // The runtime and state paths point into the temporary directory, so this server's files
        // stay apart from those of the desktop's server and are removed together with dir_.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.path());
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.path());
        server_.setProcessEnvironment(environment);
        // -n leaves out the default startup script, so only the file given with -F decides which
        // modules exist. The idle time of -1 keeps the server running while no client is
        // connected, and --daemonize=no keeps it a direct child that the destructor can end.
        server_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                       QStringLiteral("-F"), config.fileName(), QStringLiteral("--disallow-exit"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr")});
        address_ = QStringLiteral("unix:") + socket;
    }
    // Asks the server to end, gives it 5 seconds and then kills it. This runs before the members
    // are destroyed, so no running server is left using dir_ when the directory is removed.
    ~PrivateSoundServer()
    {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(2000);
        }
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool waitReady()
    {
        // Runs pactl info until it prints something, which takes a server that accepts and
        // answers. The 15 seconds are checked between attempts, and a single attempt may itself
        // take up to 10. Each failed attempt logs a warning, which is normal during startup.
        return QTest::qWaitFor([this] { return !control({QStringLiteral("info")}).isEmpty(); }, 15000);
    }
    const QString& address() const { return address_; }
    // pactl against this server; its output, empty when it failed.
    QString control(const QStringList& arguments)
    {
        // The option has to name this server, or pactl would talk to the desktop's shared one and
        // change it for other tests.
        return pactl(QStringList{QStringLiteral("--server=") + address_} + arguments);
    }

private:
    // Declared first and so destroyed last, after the process object that uses the directory.
    QTemporaryDir dir_;
    QProcess server_;
    QString address_;
};

// Compares the uid, which for these sources is the PulseAudio source name, such as extra, and not
// the description that appears as the device name, such as Extra-Source.
bool hasDevice(const InputDeviceSnapshot& snapshot, const QString& uid)
{
    return std::any_of(snapshot.devices.begin(), snapshot.devices.end(),
                       [&](const InputDevice& d) { return d.uid == uid; });
}

}  // namespace

// The tests change a server through pactl and then wait on clock_ until the news has arrived over
// the connection, because pactl returning does not mean that the client side knows. init() builds
// one connection shared by the device list and the input. Tests that need another server, or none,
// build their own connection and leave these members alone.
class TestPulseAudio : public QObject {
    Q_OBJECT

private:
    VirtualClock clock_;
    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<PulseAudioDevices> devices_;
    std::unique_ptr<PulseAudioInput> input_;

    // Built anew at each call, so two calls in one test can differ. A test that compares states
    // keeps its snapshot in a variable.
    InputDeviceSnapshot snapshot() const { return InputDeviceSnapshot::current(*devices_); }

    bool waitForSnapshot(const std::function<bool(const InputDeviceSnapshot&)>& predicate)
    {
        // The predicate sees a new snapshot at each evaluation. The result is false when the limit
        // of 10.0 passes first, so callers wrap it in QVERIFY.
        return clock_.runUntil([&] { return predicate(snapshot()); }, 10.0);
    }

private slots:
    void init()
    {
        SORBELIN_REQUIRE_DESKTOP();
        connection_ = std::make_shared<PulseConnection>(clock_);
        devices_ = std::make_unique<PulseAudioDevices>(connection_);
        input_ = std::make_unique<PulseAudioInput>(connection_);
    }

    void cleanup()
    {
        // The two users of the connection go before the test's own reference to it. The clock is
        // shared by all tests of this class, so its pending work is run here and not carried into
        // the next one.
        input_.reset();
        devices_.reset();
        connection_.reset();
        clock_.runPending();
    }

    void listsSourcesButNotMonitorsOfOutputs()
    {
        // The reference for the last check: a new output adds a source on the server, yet the list
        // of microphones must come out equal to this.
        const InputDeviceSnapshot before = snapshot();
        QVERIFY(hasDevice(before, testdesktop::micSource()));
        QCOMPARE(before.defaultDeviceName, QStringLiteral("Test-Microphone"));
        QCOMPARE(before.deviceName(testdesktop::micSource(), QString()), QStringLiteral("Test-Microphone"));
        for (const InputDevice& device : before.devices) {
            QVERIFY2(!device.uid.endsWith(QStringLiteral(".monitor")), qPrintable(device.uid));
        }

        LoadedModule sink({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=second_sink")});
        QVERIFY(sink.loaded());
        // Waits on the connection's raw list, where the monitor does appear. Without this wait,
        // the comparison below could pass merely because the new sink had not been noticed yet.
        QVERIFY(clock_.runUntil(
            [&] {
                const auto all = connection_->sources();
                return std::any_of(all.sources.begin(), all.sources.end(),
                                   [](const auto& s) { return s.name == QStringLiteral("second_sink.monitor"); });
            },
            10.0));
        QCOMPARE(snapshot(), before);
    }

    void monitorReportsASourceComingAndGoing()
    {
        AudioInputMonitor monitor(*devices_);
        int changes = 0;
        monitor.start([&] { ++changes; });
        QCOMPARE(monitor.listeners().size(), size_t(2));

        LoadedModule extra({QStringLiteral("module-null-source"), QStringLiteral("source_name=extra"),
                            QStringLiteral("description=Extra-Source")});
        QVERIFY(extra.loaded());
        // Asks for at least one call, not an exact number, since one change on the server may lead
        // to several notifications.
        QVERIFY(clock_.runUntil([&] { return changes > 0; }, 10.0));
        QVERIFY(hasDevice(snapshot(), QStringLiteral("extra")));

        // The baseline for the second half, as only a further call can end the next wait.
        const int beforeUnload = changes;
        extra.unload();
        QVERIFY(clock_.runUntil([&] { return changes > beforeUnload; }, 10.0));
        QVERIFY(!hasDevice(snapshot(), QStringLiteral("extra")));

        // After stop() the server changes once more. The wait for extra2 shows that the news has
        // arrived, and runPending() gives a queued notification its chance to run, so an unchanged
        // count means that the monitor really is silent.
        monitor.stop();
        const int afterStop = changes;
        LoadedModule again({QStringLiteral("module-null-source"), QStringLiteral("source_name=extra2")});
        QVERIFY(waitForSnapshot([](const auto& s) { return hasDevice(s, QStringLiteral("extra2")); }));
        clock_.runPending();
        QCOMPARE(changes, afterStop);
    }

    // Follows one saved choice through two states. While the source exists, the choice resolves to
    // it. Once the source is gone, the choice resolves to nothing and the capture ID falls back to
    // the default, but the saved setting itself stays as it was.
    void savedDeviceThatDisappearsFallsBackToTheDefault()
    {
        platform::MemoryUserDefaults defaults;
        LoadedModule extra({QStringLiteral("module-null-source"), QStringLiteral("source_name=extra"),
                            QStringLiteral("description=Extra-Source")});
        QVERIFY(waitForSnapshot([](const auto& s) { return hasDevice(s, QStringLiteral("extra")); }));
        defaults.setString(InputDevice::savedUIDKey(), QStringLiteral("extra"));
        const auto saved = InputDevice::savedUID(defaults);

        const InputDeviceSnapshot present = snapshot();
        QCOMPARE(present.resolvedSavedUID(saved), std::optional<QString>(QStringLiteral("extra")));
        QCOMPARE(present.menuLabel(saved), QStringLiteral("Extra-Source"));
        const auto extraID = present.captureDeviceID(saved);
        // The ID must differ from the default, or the fallback checked after the unload would
        // prove nothing.
        QVERIFY(extraID && *extraID != present.defaultDeviceID);

        extra.unload();
        QVERIFY(waitForSnapshot([](const auto& s) { return !hasDevice(s, QStringLiteral("extra")); }));
        const InputDeviceSnapshot gone = snapshot();
        QCOMPARE(gone.resolvedSavedUID(saved), std::nullopt);
        QCOMPARE(gone.captureDeviceID(saved), std::optional<AudioDeviceID>(gone.defaultDeviceID));
        // With nothing resolved, deviceName() returns the fallback text it is given, while
        // menuLabel() names the actual default source and adds the marker.
        QCOMPARE(gone.deviceName(gone.resolvedSavedUID(saved), QStringLiteral("Default")), QStringLiteral("Default"));
        QCOMPARE(gone.menuLabel(saved), QStringLiteral("Test-Microphone") + InputDeviceSnapshot::defaultMarker());
        QCOMPARE(InputDevice::savedUID(defaults), saved);

        // A take that still asks for the vanished device is refused with the pinning text.
        MicrophoneCapture capture(*input_, *devices_, clock_);
        try {
            capture.start(extraID);
            QFAIL("started on a device that is gone");
        } catch (const KibError& error) {
            QCOMPARE(error, KibError::captureFailed(QStringLiteral("Could not use that microphone.")));
        }
        // A start that throws must leave the capture idle.
        QVERIFY(!capture.isCapturing());
    }

    void capturesSpeechFedThroughTheMicrophone()
    {
        const std::vector<float> expected = readSpeech();
        QVERIFY(!expected.empty());
        // Sits between the capture and the real input, so its frame count tells when the whole
        // recording has come through the server.
        CountingInput counting(*input_);
        MicrophoneCapture capture(counting, *devices_, clock_);
        const InputDeviceSnapshot devices = snapshot();
        capture.start(devices.captureDeviceID(testdesktop::micSource()));
        QCOMPARE(capture.pinnedDeviceID(), devices.captureDeviceID(testdesktop::micSource()));

        // The writer starts only after the capture, so the first sample already has a stream to go
        // to. The sample-by-sample check of the beginning depends on this order.
        std::atomic<bool> fed{false};
        std::thread writer(feedMicrophone, testdesktop::micFifo(), kSpeechFile, std::ref(fed));
        // Both conditions are needed: fed alone is also true when the writer gave up, and the
        // frame count shows that the samples came out at the other end. One frame is counted for
        // one sample, as the recording has a single channel.
        const bool through = clock_.runUntil(
            [&] { return fed && counting.frames >= static_cast<qint64>(expected.size()); }, 20.0);
        // Joined before the check, because a failing QVERIFY returns from the function, and
        // destroying a thread that is still joinable ends the program. The writer's own deadline
        // keeps this wait short.
        writer.join();
        QVERIFY(through);

        const MicrophoneCapture::Readings readings = capture.readings();
        const std::vector<float> captured = capture.stop();
        // The stop does not fall exactly on the last sample, so the length may be off by up to
        // tapFrames in either direction. The signed casts matter when the capture is shorter: 9 -
        // 10 gives -1, where unsigned sizes would wrap round to a huge number.
        QVERIFY(std::abs(static_cast<qint64>(captured.size()) - static_cast<qint64>(expected.size())) <=
                PulseAudioInput::tapFrames);
        // Allows 5 percent either way: for an expected value of 0.10, anything from 0.095 to 0.105
        // passes. Silence or a wrong sample scale does not.
        QVERIFY2(std::abs(rms(captured) - rms(expected)) <= 0.05 * rms(expected),
                 qPrintable(QStringLiteral("%1 vs %2").arg(rms(captured)).arg(rms(expected))));
        QCOMPARE(readings.leadCount, MicrophoneCapture::leadSampleLimit);
        // A time of 0 means that the event has not happened, so this checks both that the times
        // were set and that their order is right.
        QVERIFY(readings.engineStartedAt > 0 && readings.firstAudioAt >= readings.engineStartedAt);
        // Nothing of the beginning is lost: the take starts with the recording's first samples.
        const size_t head = std::min<size_t>(captured.size(), MicrophoneCapture::leadSampleLimit);
        // The tolerance is far below one 16-bit step, which is 1/32768 or about 0.00003, so each
        // sample has to come back as the same 16-bit value.
        for (size_t i = 0; i < head; ++i) {
            QVERIFY2(std::abs(captured[i] - expected[i]) < 1e-6f, qPrintable(QString::number(i)));
        }
        QVERIFY(capture.levels().isEmpty());
    }

    void takesStartAndStopWhileAudioFlows()
    {
        // The audio thread keeps delivering while the main thread tears the stream down; every
        // stop must leave nothing it could still touch (the sanitizers watch this).
        LoadedModule extra({QStringLiteral("module-null-source"), QStringLiteral("source_name=extra")});
        QVERIFY(waitForSnapshot([](const auto& s) { return hasDevice(s, QStringLiteral("extra")); }));
        const auto device = snapshot().captureDeviceID(QStringLiteral("extra"));
        // Held through a pointer so that the last take can be ended by destroying the capture
        // instead of calling stop().
        auto capture = std::make_unique<MicrophoneCapture>(*input_, *devices_, clock_);
        for (int take = 0; take < 40; ++take) {
            capture->start(device);
            // Even takes are stopped while buffers are arriving. Odd ones are stopped right after
            // the start, possibly before the first buffer. The 40 rounds give 20 of each.
            if (take % 2 == 0) {
                QVERIFY(clock_.runUntil([&] { return capture->readings().firstAudioAt != 0; }, 10.0));
            }
            capture->stop();
        }
        // This take is never stopped. The capture is destroyed while it records, once levels have
        // come in, so work for the main thread may still be queued. runPending() then runs what is
        // left after the object is gone.
        capture->start(device);
        QVERIFY(clock_.runUntil([&] { return !capture->levels().isEmpty(); }, 10.0));
        capture.reset();
        clock_.runPending();
    }

    void pinnedSourceThatVanishesLosesTheInput()
    {
        LoadedModule extra({QStringLiteral("module-null-source"), QStringLiteral("source_name=extra")});
        QVERIFY(waitForSnapshot([](const auto& s) { return hasDevice(s, QStringLiteral("extra")); }));
        MicrophoneCapture capture(*input_, *devices_, clock_);
        int lost = 0;
        capture.onInputLost = [&] { ++lost; };
        capture.start(snapshot().captureDeviceID(QStringLiteral("extra")));
        // Waiting for audio makes sure that the take holds samples, which the check on the result
        // of stop() relies on.
        QVERIFY(clock_.runUntil([&] { return capture.readings().firstAudioAt != 0; }, 10.0));

        extra.unload();
        QVERIFY(clock_.runUntil([&] { return lost > 0; }, 10.0));
        QVERIFY(!capture.isCapturing());
        // The loss has already ended the capture, but stop() still hands over what was recorded
        // before it. The count after that shows that the loss was reported once and that stop()
        // did not report it again.
        QVERIFY(!capture.stop().empty());
        QCOMPARE(lost, 1);
    }

    void pinnedTakeStaysOnItsSourceWhenTheDefaultChanges()
    {
        LoadedModule extra({QStringLiteral("module-null-source"), QStringLiteral("source_name=extra"),
                            QStringLiteral("description=Extra-Source")});
        LoadedModule other({QStringLiteral("module-null-source"), QStringLiteral("source_name=other"),
                            QStringLiteral("description=Other-Source")});
        QVERIFY(waitForSnapshot([](const auto& s) {
            return hasDevice(s, QStringLiteral("extra")) && hasDevice(s, QStringLiteral("other"));
        }));
        // The chosen microphone is also the default, as it is when nothing was chosen.
        pactl({QStringLiteral("set-default-source"), QStringLiteral("extra")});
        QVERIFY(waitForSnapshot([](const auto& s) { return s.defaultDeviceName == QStringLiteral("Extra-Source"); }));
        const auto device = snapshot().captureDeviceID(QStringLiteral("extra"));
        // Makes sure of the starting point: the pinned device and the default are the same source,
        // so a take that followed the default would be caught below.
        QCOMPARE(device, std::optional<AudioDeviceID>(snapshot().defaultDeviceID));
        CountingInput counting(*input_);
        MicrophoneCapture capture(counting, *devices_, clock_);
        capture.start(device);
        QVERIFY(clock_.runUntil([&] { return capture.readings().firstAudioAt != 0; }, 10.0));

        // The take keeps recording from the device it was started on, not from the new default.
        pactl({QStringLiteral("set-default-source"), QStringLiteral("other")});
        // Waits until the client side knows the new default, so that a stream wrongly following it
        // would have had its reason to move.
        QVERIFY(waitForSnapshot([](const auto& s) { return s.defaultDeviceName == QStringLiteral("Other-Source"); }));
        // Asks the server which source the stream records from, independently of what the capture
        // believes.
        const QString outputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        // Put back before the checks, since a failing check returns at once and would leave the
        // shared server with the wrong default for later tests.
        pactl({QStringLiteral("set-default-source"), testdesktop::micSource()});
        // The fields are separated by tabs, and the second one of the first listed stream is the
        // index of its source. A device ID is that index plus 1, so index 4 belongs to ID 5. This
        // leaves ID 0 free to mean no device.
        QCOMPARE(outputs.section(QLatin1Char('\t'), 1, 1).toUInt() + 1, *device);
        QVERIFY(capture.isCapturing());
        capture.stop();
    }

    void unpinnedTakeGoesOnWhenTheDefaultSourceChanges()
    {
        LoadedModule extra({QStringLiteral("module-null-source"), QStringLiteral("source_name=extra"),
                            QStringLiteral("description=Extra-Source")});
        QVERIFY(waitForSnapshot([](const auto& s) { return hasDevice(s, QStringLiteral("extra")); }));
        // Makes extra the default, so that the unload below takes away the very source that the
        // unpinned stream records from.
        pactl({QStringLiteral("set-default-source"), QStringLiteral("extra")});
        QVERIFY(waitForSnapshot([](const auto& s) { return s.defaultDeviceName == QStringLiteral("Extra-Source"); }));

        CountingInput counting(*input_);
        MicrophoneCapture capture(counting, *devices_, clock_);
        int lost = 0;
        capture.onInputLost = [&] { ++lost; };
        // No device is given, which is the one difference in the take from
        // pinnedSourceThatVanishesLosesTheInput, where the same loss ends it.
        capture.start(std::nullopt);
        QVERIFY(clock_.runUntil([&] { return capture.readings().firstAudioAt != 0; }, 10.0));

        // The server moves the stream to the next source; nothing was pinned, so the take goes on.
        extra.unload();
        // The change count proves that the move has reached the stream. Without this wait, lost
        // could be 0 only because nothing had happened yet.
        QVERIFY(clock_.runUntil([&] { return counting.configurationChanges > 0; }, 10.0));
        QCOMPARE(lost, 0);
        QVERIFY(capture.isCapturing());
        capture.stop();
    }

    // With no microphone the server makes the output's monitor its default source: what the
    // speakers play is no microphone, not as the default and not asked for by its name.
    void aMonitorIsNeverAMicrophone()
    {
        PrivateSoundServer server(false);
        QVERIFY(server.waitReady());
        // A second connection to the private server's address. The one from init() stays with the
        // desktop's server.
        auto connection = std::make_shared<PulseConnection>(clock_, server.address());
        PulseAudioDevices devices(connection);
        PulseAudioInput input(connection);
        const PulseConnection::Sources all = connection->sources();
        // The raw list shows that the server does offer the monitor, even as its default, so the
        // empty snapshot below is the result of filtering and not of a failed listing.
        QVERIFY(all.listed);
        QCOMPARE(all.defaultSourceName, QStringLiteral("speakers.monitor"));
        const auto monitor = std::find_if(all.sources.begin(), all.sources.end(),
                                          [](const auto& s) { return s.name == QStringLiteral("speakers.monitor"); });
        QVERIFY(monitor != all.sources.end());

        const InputDeviceSnapshot snapshot = InputDeviceSnapshot::current(devices);
        QVERIFY(snapshot.devices.isEmpty());
        QCOMPARE(snapshot.defaultDeviceID, AudioDeviceID{0});
        // A name that is not in the list falls back to the default device. Here there is no
        // default either, so no ID comes back.
        QCOMPARE(snapshot.captureDeviceID(QStringLiteral("speakers.monitor")), std::nullopt);

        MicrophoneCapture capture(input, devices, clock_);
        // Tries both ways to reach the monitor: no device, which means the server's default, and
        // the ID computed from its index, which goes past the lookup by name.
        for (const auto device : {std::optional<AudioDeviceID>{}, std::optional(PulseConnection::deviceID(monitor->index))}) {
            try {
                capture.start(device);
                capture.stop();
                QFAIL("recorded from a monitor");
            } catch (const KibError& error) {
                QCOMPARE(error.kind(), KibError::Kind::noInputDevice);
            }
            QVERIFY(!capture.isCapturing());
        }
    }

    // The microphone goes away during a take (a USB microphone unplugged): the server moves the
    // take to its new default, the monitor. The take loses its input instead of recording the
    // speakers.
    void aTakeMovedOntoAMonitorLosesTheInput()
    {
        PrivateSoundServer server(true);
        QVERIFY(server.waitReady());
        auto connection = std::make_shared<PulseConnection>(clock_, server.address());
        PulseAudioDevices devices(connection);
        PulseAudioInput input(connection);
        CountingInput counting(input);
        MicrophoneCapture capture(counting, devices, clock_);
        int lost = 0;
        capture.onInputLost = [&] { ++lost; };
        // Nothing is pinned, so a move alone would not end the take, as
        // unpinnedTakeGoesOnWhenTheDefaultSourceChanges shows. Here it ends because the new source
        // is a monitor.
        capture.start(std::nullopt);
        QVERIFY(clock_.runUntil([&] { return capture.readings().firstAudioAt != 0; }, 10.0));

        // Unloaded by the module's name, because the startup script loaded it and its index is not
        // known here.
        server.control({QStringLiteral("unload-module"), QStringLiteral("module-null-source")});
        QVERIFY(clock_.runUntil([&] { return lost > 0; }, 10.0));
        QCOMPARE(lost, 1);
        QVERIFY(!capture.isCapturing());
        // Two equal counts 300 ms apart show that no buffer of the monitor's sound is delivered
        // after the loss.
        const qint64 framesWhenLost = counting.frames.load();
        QTest::qWait(300);
        QCOMPARE(counting.frames.load(), framesWhenLost);
        capture.stop();
    }

    void aServerThatNeverAnswersHoldsNothingUp()
    {
        // A socket that takes connections but never says a word: the client waits for its
        // greeting forever unless every wait is bounded.
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("hung")));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        // Zeroed first, and strncpy below copies at most one byte less than the field holds, so
        // the path is terminated even when it is cut.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
        // accept() is never called. The kernel completes connections into the backlog on its own,
        // so the client's connect succeeds and only the answer is missing.
        QVERIFY(::listen(listener, 8) == 0);

        // Atomic because the loop below polls it while the thread runs. The two results after it
        // are plain variables, since they are read only after join().
        std::atomic<bool> finished{false};
        std::optional<KibError::Kind> kind;
        bool emptySnapshot = false;
        // The calls get a thread, a clock and a connection of their own, so this thread can still
        // watch the deadline if one of them blocks.
        std::thread caller([&] {
            VirtualClock clock;
            auto connection = std::make_shared<PulseConnection>(clock, QStringLiteral("unix:") + QString::fromUtf8(path));
            PulseAudioDevices devices(connection);
            PulseAudioInput input(connection);
            emptySnapshot = InputDeviceSnapshot::current(devices).devices.isEmpty();
            MicrophoneCapture capture(input, devices, clock);
            try {
                capture.start(std::nullopt);
            } catch (const KibError& error) {
                kind = error.kind();
            }
            finished = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!finished) {
            // Ends the whole process on purpose: join() would wait for a call that may never
            // return, and leaving the function with a joinable thread would terminate the program
            // without this message.
            qFatal("a call into a silent sound server did not return");
        }
        caller.join();
        ::close(listener);
        QVERIFY(emptySnapshot);
        // kind stays empty when start() does not throw, so that case fails here too.
        QCOMPARE(kind, std::optional(KibError::Kind::noInputDevice));
    }

    void withoutAServerThereIsNoDeviceAndNoCapture()
    {
        VirtualClock clock;
        QTemporaryDir dir;
        // The directory exists but is empty, so there is no socket at this path to connect to.
        auto connection = std::make_shared<PulseConnection>(clock, QStringLiteral("unix:") + dir.filePath("none"));
        PulseAudioDevices devices(connection);
        PulseAudioInput input(connection);

        const InputDeviceSnapshot empty = InputDeviceSnapshot::current(devices);
        QVERIFY(empty.devices.isEmpty());
        QCOMPARE(empty.defaultDeviceID, AudioDeviceID{0});
        QCOMPARE(empty.systemDefaultLabel(), QStringLiteral("System Default"));

        MicrophoneCapture capture(input, devices, clock);
        // Tries the default and an explicit ID. With no server, both give noInputDevice, whereas a
        // vanished device on a working server gives captureFailed.
        for (const auto device : {std::optional<AudioDeviceID>{}, std::optional<AudioDeviceID>{7}}) {
            try {
                capture.start(device);
                QFAIL("started without a server");
            } catch (const KibError& error) {
                QCOMPARE(error.kind(), KibError::Kind::noInputDevice);
            }
            QVERIFY(!capture.isCapturing());
        }
    }
};

QTEST_GUILESS_MAIN(TestPulseAudio)
#include "test_pulse_audio.moc"
