// Microphone capture: what a second of audio costs the audio thread, and how soon after the
// start of a take its first samples arrive from the sound server. The second group needs a
// running PulseAudio server (run under scripts/test-desktop) and skips itself without one.

#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/QtClock.h"
#include "RecordingAudioDevices.h"
#include "RecordingAudioInput.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/MicrophoneCapture.h"
#include "VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QProcess>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// One second of speech-like audio in the stream's format, cut into the server's buffers.
std::vector<std::vector<float>> secondOfBuffers(const platform::AudioFormat& format, int bufferFrames)
{
    std::vector<std::vector<float>> buffers;
    const int total = static_cast<int>(format.sampleRate);
    for (int start = 0; start < total; start += bufferFrames) {
        std::vector<float> buffer;
        for (int f = start; f < std::min(total, start + bufferFrames); ++f) {
            const auto x = static_cast<float>(0.3 * std::sin(f * 0.05) * std::sin(f * 0.0007));
            for (int c = 0; c < format.channels; ++c) {
                buffer.push_back(x);
            }
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// The audio thread's work for one second of audio: conversion, energy, levels, hand-over.
void callbackPerSecondOfAudio(benchmark::State& state)
{
    const platform::AudioFormat format{static_cast<double>(state.range(0)), static_cast<int>(state.range(1))};
    const int bufferFrames = static_cast<int>(state.range(2));
    VirtualClock clock;
    RecordingAudioDevices devices;
    RecordingAudioInput input;
    input.script.format = format;
    MicrophoneCapture capture(input, devices, clock);
    const auto buffers = secondOfBuffers(format, bufferFrames);

    int seconds = 0;
    double busy = 0;
    capture.start(std::nullopt);
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (const auto& buffer : buffers) {
            input.lastStream().deliver(buffer);
        }
        busy += std::chrono::duration<double>(Clock::now() - begin).count();
        // A long take is ten minutes; start over before the take outgrows that.
        if (++seconds == 600) {
            state.PauseTiming();
            capture.stop();
            capture.start(std::nullopt);
            seconds = 0;
            state.ResumeTiming();
        }
    }
    capture.stop();
    // One iteration is one second of audio, so its time is the share of a core it takes.
    state.counters["core_percent"] = benchmark::Counter(100.0 * busy / static_cast<double>(state.iterations()));
}
BENCHMARK(callbackPerSecondOfAudio)
    ->ArgNames({"rate", "channels", "frames"})
    ->Args({16000, 1, 320})
    ->Args({16000, 1, 1024})
    ->Args({48000, 2, 1024})
    ->Unit(benchmark::kMicrosecond);

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The fake microphone of the test desktop, fed in real time as a microphone would be.
class PacedFeeder {
public:
    explicit PacedFeeder(const QByteArray& fifo)
    {
        fd_ = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd_ >= 0) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~PacedFeeder()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool running() const { return fd_ >= 0; }

private:
    void run()
    {
        std::vector<qint16> chunk(160);  // 10 ms
        int n = 0;
        auto next = Clock::now();
        while (!stop_) {
            for (auto& s : chunk) {
                s = static_cast<qint16>(3000 * std::sin(++n * 0.05));
            }
            [[maybe_unused]] const ssize_t written = ::write(fd_, chunk.data(), chunk.size() * sizeof(qint16));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Server {
    platform::QtClock clock;
    std::shared_ptr<platform::linux_::PulseConnection> connection =
        std::make_shared<platform::linux_::PulseConnection>(clock);
    platform::linux_::PulseAudioDevices devices{connection};
    platform::linux_::PulseAudioInput input{connection};

    std::optional<AudioDeviceID> device(const QString& uid)
    {
        for (int i = 0; i < 200; ++i) {
            const auto snapshot = InputDeviceSnapshot::current(devices);
            if (snapshot.resolvedSavedUID(uid)) {
                return snapshot.captureDeviceID(uid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
};

// From the call of start() to the arrival of the first captured sample, in wall time; the
// counter start_call_ms is how long start() itself held the calling (main) thread.
void startToFirstSample(benchmark::State& state)
{
    const bool pipeSource = state.range(0) == 1;
    Server server;
    std::unique_ptr<PacedFeeder> feeder;
    QString module;
    QString uid = qEnvironmentVariable("SORBELIN_TEST_MIC_SOURCE");
    if (pipeSource) {
        feeder = std::make_unique<PacedFeeder>(qgetenv("SORBELIN_TEST_MIC_FIFO"));
    } else {
        module = pactl({"load-module", "module-null-source", "source_name=bench_null"});
        uid = QStringLiteral("bench_null");
    }
    const auto device = (pipeSource && !feeder->running()) || (!pipeSource && module.isEmpty())
                            ? std::nullopt
                            : server.device(uid);
    if (!device) {
        state.SkipWithError("no sound server with the test sources (run under scripts/test-desktop)");
        return;
    }
    MicrophoneCapture capture(server.input, server.devices, server.clock);
    double startCallSeconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        capture.start(device);
        const auto started = Clock::now();
        while (capture.readings().firstAudioAt == 0 && Clock::now() - begin < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto arrived = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(arrived - begin).count());
        startCallSeconds += std::chrono::duration<double>(started - begin).count();
        capture.stop();
    }
    state.counters["start_call_ms"] = benchmark::Counter(startCallSeconds * 1000 / static_cast<double>(state.iterations()));
    if (!module.isEmpty()) {
        pactl({"unload-module", module});
    }
}
BENCHMARK(startToFirstSample)->ArgName("pipe")->Arg(0)->Arg(1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The whole client side of a real take (the sound server's loop thread, its reads and our
// callback) as a share of one core, over two seconds of real-time audio; with capture 0 the
// same process idles with its connection open, for comparison.
void liveCaptureCpu(benchmark::State& state)
{
    const bool capturing = state.range(0) == 1;
    Server server;
    const QString module = pactl({"load-module", "module-null-source", "source_name=bench_cpu"});
    const auto device = module.isEmpty() ? std::nullopt : server.device(QStringLiteral("bench_cpu"));
    if (!device) {
        state.SkipWithError("no sound server (run under scripts/test-desktop)");
        return;
    }
    MicrophoneCapture capture(server.input, server.devices, server.clock);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        if (capturing) {
            capture.start(device);
        }
        const double cpuBefore = processCpuSeconds();
        const auto begin = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += processCpuSeconds() - cpuBefore;
        wall += std::chrono::duration<double>(Clock::now() - begin).count();
        capture.stop();
    }
    state.counters["core_percent"] = benchmark::Counter(100.0 * cpu / wall);
    pactl({"unload-module", module});
}
BENCHMARK(liveCaptureCpu)->ArgName("capture")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
