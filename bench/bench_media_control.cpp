// Media control at a take's start and end, with the real session-bus, sound-server and key
// layer and five pretend players (Spotify and four browser processes) that play a tone: the
// main thread's time in pauseIfPlaying and resumeIfWePaused (which must not delay a take), the
// time from the take's start until all five are paused, and from the resume call until they
// play again (the resume's 0.2 s settle left out). Needs the test desktop
// (scripts/test-desktop -- build/bench/bench/bench_media_control).

#include "media/MediaTargets.h"
#include "media/SessionMediaControl.h"
#include "platform/Log.h"
#include "platform/QtClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxMediaProbes.h"
#include "platform/linux/MprisPlayers.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the pause job reports its end, and keeps the media lines of the take under way,
// so that a take that fails can say what media control saw.
class DoneSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord& record) override
    {
        if (record.category == QLatin1String("media")) {
            std::lock_guard guard(lock_);
            lines_.append(record.message);
        }
        if (record.message.startsWith(QLatin1String("pause: done"))) {
            doneAt = Clock::now().time_since_epoch().count();
            ++dones;
        }
    }
    QStringList takeLines()
    {
        std::lock_guard guard(lock_);
        QStringList lines;
        lines.swap(lines_);
        return lines;
    }
    std::atomic<Clock::rep> doneAt{0};
    std::atomic<int> dones{0};

private:
    std::mutex lock_;
    QStringList lines_;
};

struct Player {
    std::unique_ptr<QProcess> process;
    QString busName;
};

QString status(const QString& busName)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 2000);
    return reply.arguments().isEmpty() ? QString() : reply.arguments().first().value<QDBusVariant>().variant().toString();
}

class Fixture {
public:
    Fixture()
    {
        for (const auto& [name, args] :
             {std::pair{QStringLiteral("spotify"), QStringList{QStringLiteral("--name"), QStringLiteral("spotify")}},
              std::pair{QStringLiteral("chrome"), QStringList{QStringLiteral("--chromium")}},
              std::pair{QStringLiteral("chrome"), QStringList{QStringLiteral("--chromium")}},
              std::pair{QStringLiteral("brave"), QStringList{QStringLiteral("--chromium")}},
              std::pair{QStringLiteral("msedge"), QStringList{QStringLiteral("--chromium")}}}) {
            const QString path = QDir(folder_.path()).filePath(name);
            QFile::copy(QStringLiteral(SORBELIN_PRETEND_PLAYER), path);
            Player player{std::make_unique<QProcess>(), {}};
            player.process->start(path, args);
            player.process->waitForStarted(10000);
            QByteArray out;
            while (!out.contains('\n') && player.process->waitForReadyRead(10000)) {
                out += player.process->readAllStandardOutput();
            }
            player.busName = QString::fromUtf8(out).section(u' ', 1).trimmed();
            players_.push_back(std::move(player));
        }
        media_ = makeSessionMediaControl(defaults_, clock_, calls_,
                                         std::make_shared<platform::linux_::SessionBusAutomationConsent>(calls_),
                                         std::make_shared<platform::linux_::PulseAudioOutputProbe>(),
                                         std::make_shared<platform::linux_::XTestMediaKey>(), players(),
                                         static_cast<qint32>(getpid()));
    }
    ~Fixture()
    {
        media_.reset();
        for (Player& player : players_) {
            player.process->kill();
            player.process->waitForFinished(5000);
        }
    }
    // The players whose status is not the wanted one, with their status.
    QStringList notIn(const QString& wanted) const
    {
        QStringList others;
        for (const Player& player : players_) {
            const QString now = status(player.busName);
            if (now != wanted) {
                others.append(QStringLiteral("%1 (pid %2) %3")
                                  .arg(player.busName)
                                  .arg(player.process->processId())
                                  .arg(now.isEmpty() ? QStringLiteral("no answer") : now));
            }
        }
        return others;
    }
    // Whether the sound server lists a stream of every player within the limit. A pretend
    // player opens its stream anew each time it plays, which takes a while on a busy machine:
    // until then media control rightly sees nothing to pause in it.
    bool waitUntilAudible(int limitMs = 10000)
    {
        const auto giveUpAt = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            QSet<qint64> outputting;
            for (const platform::AudioOutputProcess& process : probe_.outputtingProcesses()) {
                outputting.insert(process.pid);
            }
            bool all = true;
            for (const Player& player : players_) {
                all = all && outputting.contains(player.process->processId());
            }
            if (all) {
                return true;
            }
            if (Clock::now() > giveUpAt) {
                return false;
            }
            QThread::msleep(10);
        }
    }
    SessionMediaControl& media() { return *media_; }

private:
    std::shared_ptr<platform::linux_::MprisPlayers> players()
    {
        return std::shared_ptr<platform::linux_::MprisPlayers>(std::shared_ptr<void>(), &calls_);
    }

    QTemporaryDir folder_;
    std::vector<Player> players_;
    platform::QtClock clock_;
    platform::MemoryUserDefaults defaults_;
    platform::linux_::MprisPlayers calls_;
    platform::linux_::PulseAudioOutputProbe probe_;
    std::unique_ptr<SessionMediaControl> media_;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture) {
        g_fixture = std::make_unique<Fixture>();
    }
    return *g_fixture;
}

QCoro::Task<> resume(SessionMediaControl& media, std::atomic<Clock::rep>* endedAt)
{
    co_await media.resumeIfWePaused(false);
    *endedAt = Clock::now().time_since_epoch().count();
}

void spinUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

double seconds(Clock::rep from, Clock::rep to)
{
    return std::chrono::duration<double>(Clock::duration(to - from)).count();
}

void report(const char* what, int take, const QStringList& players, const QStringList& lines)
{
    std::fprintf(stderr, "take %d, %s: %s\n", take + 1, what, qPrintable(players.join(QStringLiteral(", "))));
    for (const QString& line : lines) {
        std::fprintf(stderr, "  %s\n", qPrintable(line));
    }
}

void BM_TakeStartAndEnd(benchmark::State& state)
{
    Fixture& f = fixture();
    auto sink = std::make_shared<DoneSink>();
    platform::installLogSink(sink);
    double pauseCall = 0, resumeCall = 0, paused = 0, played = 0;
    int n = 0;
    for (auto _ : state) {
        // A take starts while what it should pause plays: not a few milliseconds after the
        // last resume, before the players are heard again.
        if (!f.waitUntilAudible()) {
            state.SkipWithError("a player's sound did not reach the sound server");
            break;
        }
        const int before = sink->dones;
        const auto start = Clock::now();
        f.media().pauseIfPlaying();
        const auto returned = Clock::now();
        spinUntil([&] { return sink->dones > before; });
        paused += seconds(start.time_since_epoch().count(), sink->doneAt);
        pauseCall += std::chrono::duration<double>(returned - start).count();
        if (const QStringList left = f.notIn(QStringLiteral("Paused")); !left.isEmpty()) {
            report("not every player was paused", n, left, sink->takeLines());
            state.SkipWithError("not every player was paused");
            break;
        }
        (void)sink->takeLines();

        std::atomic<Clock::rep> endedAt{0};
        const auto resumeStart = Clock::now();
        resume(f.media(), &endedAt);
        const auto resumeReturned = Clock::now();
        spinUntil([&] { return endedAt != 0; });
        resumeCall += std::chrono::duration<double>(resumeReturned - resumeStart).count();
        played += seconds(resumeStart.time_since_epoch().count(), endedAt);
        if (const QStringList left = f.notIn(QStringLiteral("Playing")); !left.isEmpty()) {
            report("not every player plays again", n, left, sink->takeLines());
            state.SkipWithError("not every player plays again");
            break;
        }
        (void)sink->takeLines();
        ++n;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    platform::installLogSink(std::make_shared<platform::StderrLogSink>());
    if (n > 0) {
        state.counters["pauseIfPlaying_main_ms"] = 1000 * pauseCall / n;
        state.counters["resumeIfWePaused_main_ms"] = 1000 * resumeCall / n;
        state.counters["start_to_paused_ms"] = 1000 * paused / n;
        state.counters["resume_to_playing_ms"] = 1000 * played / n;
    }
}
BENCHMARK(BM_TakeStartAndEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();  // the pretend players end with it
    return 0;
}
