// The real application on the test desktop with a long vocabulary (LongVocabulary.h): how long
// its main loop can keep a request waiting, from the toggle chord to the transcript of the first
// take after the start, and from the menu's "Transcribe File…" to the transcript of the first
// file after the start. The main loop is asked every 20 ms on its single-instance socket with a
// message it refuses at once; the longest wait for that refusal is the longest stretch the main
// thread spent without turning, give or take a ping; each wait over a frame is printed with
// when it came. Beside it the take's pressToEngineMs from the log, and whether each transcript
// holds the words the speech says. Each road runs without custom words too, for what the rest
// of the road (the pill, the menu, the panel) takes.
//
// Runs under scripts/test-desktop. The application is the one of SORBELIN_BUILD_DIR when it is
// set, else the one of this build folder.

#include "AppMenu.h"
#include "LongVocabulary.h"
#include "SorbelinProcess.h"
#include "SpeechRecordings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The main thread's time on a processor and its time waiting for one, in seconds, from the
// scheduler's figures: a long wait for an answer with little time on a processor is the
// machine's load, not the application's work.
struct SchedulerTimes {
    double running = 0;
    double waiting = 0;
};

SchedulerTimes mainThreadTimes(qint64 pid)
{
    SchedulerTimes times;
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
        if (fields.size() >= 2) {
            times.running = fields[0].toDouble() / 1e9;
            times.waiting = fields[1].toDouble() / 1e9;
        }
    }
    return times;
}

// Asks the main loop every 20 ms and keeps how long each answer took.
class MainLoopProbe {
public:
    MainLoopProbe(QString socketPath, qint64 pid) : path_(socketPath.toStdString()), pid_(pid)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~MainLoopProbe()
    {
        stop_ = true;
        thread_.join();
    }
    MainLoopProbe(const MainLoopProbe&) = delete;
    MainLoopProbe& operator=(const MainLoopProbe&) = delete;

    // The longest wait of a ping sent between the two instants (now() seconds); -1 when none.
    // Waits over a frame are printed, with when they were sent.
    double longestBetween(double from, double to) const
    {
        const std::lock_guard lock(mutex_);
        double longest = -1;
        for (const Ping& ping : pings_) {
            if (ping.sent >= from && ping.sent <= to) {
                longest = std::max(longest, ping.waited);
                if (ping.waited > 0.016) {
                    std::fprintf(stderr,
                                 "  a wait of %.1f ms, sent %.2f s after the start; meanwhile the main thread ran "
                                 "%.1f ms and waited %.1f ms for a processor\n",
                                 ping.waited * 1000.0, ping.sent - from, ping.ran * 1000.0, ping.queued * 1000.0);
                }
            }
        }
        return longest;
    }

private:
    struct Ping {
        double sent = 0;
        double waited = 0;
        double ran = 0;
        double queued = 0;
    };

    // Sends a byte the application refuses and waits for it to close the connection.
    std::optional<Ping> ping() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return std::nullopt;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        std::optional<Ping> done;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const SchedulerTimes before = mainThreadTimes(pid_);
            const double sent = now();
            if (::send(fd, "x", 1, MSG_NOSIGNAL) == 1) {
                pollfd polled{fd, POLLIN, 0};
                char byte = 0;
                while (::poll(&polled, 1, 60'000) > 0 && ::recv(fd, &byte, 1, 0) > 0) {
                }
                const double waited = now() - sent;
                const SchedulerTimes after = mainThreadTimes(pid_);
                done = Ping{sent, waited, after.running - before.running, after.waiting - before.waiting};
            }
        }
        ::close(fd);
        return done;
    }

    void run()
    {
        while (!stop_) {
            const double start = now();
            if (const std::optional<Ping> answered = ping()) {
                const std::lock_guard lock(mutex_);
                pings_.push_back(*answered);
            }
            const double next = start + 0.020;
            if (now() < next) {
                std::this_thread::sleep_for(std::chrono::duration<double>(next - now()));
            }
        }
    }

    std::string path_;
    qint64 pid_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Ping> pings_;
};

template <typename Done>
bool waitFor(const Done& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) {
            return false;
        }
        waitAWhile(50);
    }
    return true;
}

constexpr const char* setUp = R"({"kib.setupComplete": true, "kib.mainWindowIntroduced": true})";

// The application with the long vocabulary, started, with its model loaded.
struct LongVocabularyApp {
    SorbelinProcess app;
    QString tray;

    // withWords: the long vocabulary, else none.
    bool start(const QString& fileToChoose, bool withWords)
    {
        app.writeSettings(setUp);
        QDir().mkpath(app.dataFolder());
        QFile vocabulary(QDir(app.dataFolder()).filePath(QStringLiteral("vocabulary.json")));
        const QByteArray document =
            withWords ? longVocabularyDocument() : QByteArray(R"({"replacements":[],"words":[]})");
        if (!vocabulary.open(QIODevice::WriteOnly) || vocabulary.write(document) != document.size()) {
            return false;
        }
        vocabulary.close();
        if (!fileToChoose.isEmpty()) {
            app.environment().insert(QStringLiteral("SORBELIN_TEST_OPEN_PANEL_FILE"), fileToChoose);
        }
        if (!app.start()) {
            return false;
        }
        const std::optional<QString> window = app.waitForTrayWindow(30000);
        if (!window) {
            return false;
        }
        tray = *window;
        return waitUntilIdle(app, tray, 180000);
    }
    QString socketPath()
    {
        return QDir(app.environment().value(QStringLiteral("XDG_RUNTIME_DIR")))
            .filePath(QStringLiteral("com.orvendale.kib.instance"));
    }
    QString transcript() const
    {
        const QJsonArray history = storedHistory(app);
        return history.isEmpty() ? QString() : history.first().toObject().value(QStringLiteral("text")).toString();
    }
};

bool onDesktop(benchmark::State& state)
{
    if (qEnvironmentVariable("SORBELIN_TEST_DESKTOP") != QLatin1String("1") ||
        qEnvironmentVariable("SORBELIN_TEST_MIC_FIFO").isEmpty()) {
        state.SkipWithError("needs the headless test desktop (scripts/test-desktop)");
        return false;
    }
    if (!QFile::exists(SorbelinProcess::programPath())) {
        state.SkipWithError("the application is not built");
        return false;
    }
    return true;
}

// The spoken sentence as a WAV file (for the file) and as raw 16-bit samples with silence around
// them (for the microphone's FIFO).
struct Speech {
    QTemporaryDir folder;
    QString wav;
    QString raw;

    bool make()
    {
        const std::optional<std::vector<float>> samples = spokenByFlite(longVocabularySentence, folder.path());
        const QStringList wavs = QDir(folder.path()).entryList({QStringLiteral("*.wav")});
        if (!samples || wavs.isEmpty()) {
            return false;
        }
        wav = QDir(folder.path()).filePath(wavs.first());
        raw = QDir(folder.path()).filePath(QStringLiteral("take.raw"));
        QFile out(raw);
        if (!out.open(QIODevice::WriteOnly)) {
            return false;
        }
        out.write(QByteArray(16000, '\0'));
        for (const float sample : *samples) {
            const auto value = static_cast<qint16>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
            out.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
        out.write(QByteArray(32000, '\0'));
        return true;
    }
};

// The words the speech says, the custom word written as it is when the vocabulary holds it.
bool isRight(const QString& transcript, bool withWords)
{
    return transcript.contains(QStringLiteral("types")) && transcript.contains(QStringLiteral("window")) &&
           (!withWords || transcript.contains(QStringLiteral("Sorbelin")));
}

void key(const char* chord)
{
    SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(chord)});
}

void firstTakeAfterTheStart(benchmark::State& state)
{
    Speech speech;
    if (!onDesktop(state) || !speech.make()) {
        state.SkipWithError("needs the desktop and flite");
        return;
    }
    double longest = 0;
    double pressToEngine = -1;
    bool right = false;
    for (auto _ : state) {
        LongVocabularyApp a;
        if (!a.start(QString(), state.range(0) != 0)) {
            state.SkipWithError("the application did not start with its model");
            return;
        }
        MainLoopProbe probe(a.socketPath(), a.app.pid());
        waitAWhile(1000);
        const double pressed = now();
        key("ctrl+alt+space");
        if (!waitFor([&] { return a.app.log().contains(QStringLiteral("toggle press: start")); }, 20000)) {
            state.SkipWithError("the take did not start");
            return;
        }
        // The pipe source reads the FIFO whether anybody records or not: the speech goes in once
        // the capture surely runs.
        waitAWhile(2000);
        QProcess microphone;
        microphone.start(QStringLiteral("timeout"), {QStringLiteral("20"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                     QStringLiteral("cat \"$0\" > \"$1\""), speech.raw,
                                                     qEnvironmentVariable("SORBELIN_TEST_MIC_FIFO")});
        microphone.waitForFinished(25000);
        waitAWhile(1500);
        key("ctrl+alt+space");
        if (!waitFor([&] { return !a.transcript().isEmpty(); }, 120000)) {
            state.SkipWithError("no transcript");
            return;
        }
        longest = probe.longestBetween(pressed, now());
        static const QRegularExpression engine(QStringLiteral("pressToEngineMs=(-?\\d+)"));
        const QRegularExpressionMatch match = engine.match(a.app.log());
        pressToEngine = match.hasMatch() ? match.captured(1).toDouble() : -1;
        right = isRight(a.transcript(), state.range(0) != 0);
        a.app.terminate(10000);
    }
    state.counters["longest_main_loop_wait_ms"] = longest * 1000.0;
    state.counters["press_to_engine_ms"] = pressToEngine;
    state.counters["text_right"] = right ? 1 : 0;
}

void firstFileAfterTheStart(benchmark::State& state)
{
    Speech speech;
    if (!onDesktop(state) || !speech.make()) {
        state.SkipWithError("needs the desktop and flite");
        return;
    }
    double longest = 0;
    bool right = false;
    for (auto _ : state) {
        LongVocabularyApp a;
        if (!a.start(speech.wav, state.range(0) != 0)) {
            state.SkipWithError("the application did not start with its model");
            return;
        }
        MainLoopProbe probe(a.socketPath(), a.app.pid());
        waitAWhile(1000);
        const double chosen = now();
        if (!chooseMenuRow(a.app, a.tray, QStringLiteral("Transcribe File…"), 90000) ||
            !waitFor([&] { return !a.transcript().isEmpty(); }, 120000)) {
            state.SkipWithError("no transcript of the file");
            return;
        }
        longest = probe.longestBetween(chosen, now());
        right = isRight(a.transcript(), state.range(0) != 0);
        a.app.terminate(10000);
    }
    state.counters["longest_main_loop_wait_ms"] = longest * 1000.0;
    state.counters["text_right"] = right ? 1 : 0;
}

}  // namespace

// Without custom words (0), for what the rest of the road takes, and with the long vocabulary (1).
BENCHMARK(firstTakeAfterTheStart)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(firstFileAfterTheStart)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("SORBELIN_BUILD_DIR")) {
        const QString buildFolder =
            QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
        qputenv("SORBELIN_BUILD_DIR", buildFolder.toUtf8());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
